// file_commands.cpp -- the commands that read or write a user's file: ADD
// and REP read an insert from LUV, GET writes one to LUU.  Each takes an
// optional file word, the third word of the line as typed, which connects
// its unit first; the connection stays for the next commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "librarian/commands.h"
#include "shared/filing.h"
#include "shared/fs.h"
#include "shared/text_unit.h"
#include "shared/whole_file.h"
#include "velk.h"
#include "shared/json.h"

namespace host {
namespace {

// Why file cannot serve as an insert source, or nullptr when it can be
// tried.  A directory would open and then fail at the first read.
const char *unreadable(const std::string &file) {
  struct stat st;
  if (fs::stat(file.c_str(), &st) != 0 || fs::access(file.c_str(), R_OK) != 0) return strerror(errno);
  if (S_ISDIR(st.st_mode)) return strerror(EISDIR);
  return nullptr;
}

// When file is a FIFO, waits until a process opens it for writing, for
// --wait at most (saying so on standard error when it has to wait); held
// is then left open on it, so that what the writer writes is kept until
// the unit has the FIFO open too.  False with error set when no process
// came.  The open that waits runs in a thread of its own: when the time is
// up, the host opens the FIFO for writing itself, which ends that open.
bool wait_for_writer(const Session &s, const std::string &file, int &held, std::string &error) {
  struct stat st;
  if (fs::stat(file.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return true;
  std::atomic<int> opened{-2};
  std::atomic<int> open_error{0};
  std::thread opener([&] {
    int fd = fs::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    open_error = fd < 0 ? errno : 0;
    opened = fd;
  });
  const int64_t seconds = s.settings.wait_seconds;
  auto wait_ms = [&](int64_t ms) {
    for (int64_t t = 0; t < ms && opened == -2; t += 10) usleep(10 * 1000);
  };
  wait_ms(50);
  if (opened == -2 && seconds > 0) {
    complain("%s: waiting up to %lld second%s for a process to write to this FIFO", file.c_str(),
         static_cast<long long>(seconds), seconds == 1 ? "" : "s");
    wait_ms(seconds * 1000);
  }
  if (opened == -2) {
    // No writer came: the host's own writer lets the waiting open end.
    int writer = fs::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    opener.join();
    if (opened >= 0) fs::close(opened);
    if (writer >= 0) fs::close(writer);
    error = "no process writes to this FIFO";
    if (seconds > 0) error += " (waited " + std::to_string(seconds) + (seconds == 1 ? " second)" : " seconds)");
    return false;
  }
  opener.join();
  if (opened < 0) {
    error = strerror(open_error);
    return false;
  }
  held = opened;
  return true;
}

// ADD, REP and GET take one file word.  More words are most often a file
// name with blanks typed without its quotes: taken alone, the first word
// would name another file, which GET would replace.  Says so and returns
// true when the line has more.
bool refuse_extra_words(const Line &line, const char *command) {
  if (line.typed.size() <= 3) return false;
  std::string rest = line.typed[2];
  for (size_t i = 3; i < line.typed.size(); ++i) rest += " " + line.typed[i];
  complain("%s %s: one file word only, so nothing is done; a file name with blanks goes in double quotes: "
           "%s %s \"%s\"", command, line.typed[1].c_str(), command, line.typed[1].c_str(), rest.c_str());
  return true;
}

// A file word of nothing ("") names no file, for ADD, REP and GET alike.
// Says so and returns true when the line's is one.
bool refuse_empty_file_word(const Line &line, const char *command) {
  if (line.typed.size() <= 2 || !line.typed[2].empty()) return false;
  complain("%s: the file word \"\" names no file", command);
  return true;
}

// Makes sure LUV has a source for ADD or REP: the file word, unless it is
// the source already (reading then goes on after its last END line), or
// the source connected before.  Says why not and returns false when there
// is none.
bool take_source(Session &s, const Line &line, const char *command) {
  if (line.typed.size() > 2) {
    const std::string &file = line.typed[2];
    const bool connected = !s.source.empty() && same_file(file, s.source);
    if (!s.output.empty() && same_file(file, s.output)) {
      complain("%s is the file GET writes: %s does not read it as an insert source", file.c_str(),
               command);
      return false;
    }
    std::string error;
    if (!connected && !connect_source(s, file, error)) {
      complain("cannot read insert source %s: %s", file.c_str(), error.c_str());
      return false;
    }
  }
  if (!s.source.empty()) return true;
  if (line.words.size() > 1) {
    const char *name = line.words[1].c_str();
    complain("no insert source for insert %s: type %s %s FILE, or start velk with -s FILE", name,
             command, name);
  } else {
    complain("no insert source for %s: type %s NAME FILE, or start velk with -s FILE", command,
             command);
  }
  return false;
}

// Why GET must not write to file, said; false when it may.
bool refuses_output(const Session &s, const std::string &file) {
  struct stat st;
  if (same_file(file, s.names[0]) || same_file(file, s.names[1])) {
    complain("%s is a library file: GET does not write over it", file.c_str());
  } else if (!s.source.empty() && same_file(file, s.source)) {
    complain("%s is the insert source: GET does not write over the file ADD and REP read",
             file.c_str());
  } else if (fs::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    complain("cannot write %s: %s", file.c_str(), strerror(EISDIR));
  } else {
    return false;
  }
  return true;
}

// Calls GET with LUU on unit, then puts LUU back on the terminal.
int64_t get_to(int64_t unit, const Line &line, std::string &insert) {
  VELK_LUNITS.LUU = unit;
  const int64_t status = call_with_name(VELK_GET, line, insert);
  VELK_LUNITS.LUU = kTerminalOut;
  return status;
}

// GET to file through a new file beside it, installed when the copy is
// complete.  After the first GET of a file, a GET without a file word adds
// to what the session wrote there, so the new file starts with that.
// Returns the status of GET, or -1 when the file could not be written.
int64_t get_replacing(Session &s, const Line &line, const std::string &file, bool fresh,
                      std::string &insert) {
  std::string error;
  NewFile pending;
  if (!create_beside(file, pending, error)) {
    complain("%s", error.c_str());
    return -1;
  }
  if (fresh) s.output_data.clear();
  struct stat held, named;
  const bool ok = fs::write_all(pending.fd, s.output_data.data(), s.output_data.size()) &&
                  fs::fstat(pending.fd, &held) == 0 && fs::lstat(pending.path.c_str(), &named) == 0 &&
                  held.st_ino == named.st_ino && held.st_dev == named.st_dev &&
                  velk_unit_open_write(kOutputUnit, pending.path.c_str(), 1) == VELK_UNIT_OK;
  if (!ok) {
    complain("cannot write %s: %s", file.c_str(), strerror(errno ? errno : EIO));
    discard(pending);
    return -1;
  }
  const int64_t status = get_to(kOutputUnit, line, insert);
  int rc = velk_unit_close(kOutputUnit);
  if (status != 0 || rc != VELK_UNIT_OK) {
    if (rc != VELK_UNIT_OK) complain("cannot write %s: %s", file.c_str(), velk_unit_strerror(rc));
    discard(pending);
    return rc != VELK_UNIT_OK ? -1 : status;
  }
  // What the file holds now is where the next GET without a file word
  // goes on.
  std::string data;
  bool read_back = fs::fstat(pending.fd, &held) == 0;
  if (read_back) {
    data.resize(static_cast<size_t>(held.st_size));
    read_back = fs::pread_full(pending.fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
  }
  if (!read_back) {
    complain("cannot write %s: %s", file.c_str(), strerror(errno));
    discard(pending);
    return -1;
  }
  const bool installed = install(pending, "", error, s.settings.sync != VELK_SYNC_OFF);
  if (installed) s.output_data = std::move(data);
  if (!installed || !error.empty()) {
    // A directory sync that failed leaves the file in place, but the GET
    // is not confirmed: its name may be lost in a power cut.
    complain("cannot write %s: %s", file.c_str(), error.c_str());
    return -1;
  }
  return status;
}

// GET to a FIFO or device, connected to the output unit until another file
// is named.
int64_t get_direct(Session &s, const Line &line, const std::string &file, bool fresh,
                   std::string &insert) {
  if (fresh || !s.output_direct) {
    errno = 0;
    int rc = velk_unit_open_write(kOutputUnit, file.c_str(), 0);
    if (rc != VELK_UNIT_OK) {
      // errno still holds why the file could not be opened.
      const char *why = errno == ENXIO ? "no process reads from this FIFO"
                        : errno     ? strerror(errno)
                                    : velk_unit_strerror(rc);
      complain("cannot write %s: %s", file.c_str(), why);
      return -1;
    }
    s.output_direct = true;
  }
  return get_to(kOutputUnit, line, insert);
}

// GET to standard output: the insert's lines are all it prints there; its
// status line goes to standard error.  Under --json the lines are kept in
// text, for the object.
int64_t get_to_stdout(const Line &line, std::string &insert, std::vector<std::string> &text) {
  if (voice() == Voice::kJson) {
    take_reports();
    const int64_t status = get_to(kReportUnit, line, insert);
    text = take_reports();
    return status;
  }
  return get_to(kTerminalOut, line, insert);
}

// The messages of the statuses that ADD and REP share.  verb is "ADDED" or
// "REPLACED"; not_done what the failure left undone ("NOT ADDED").
Outcome report_filing(Session &s, int64_t status, const std::string &insert,
                      const char *verb, const char *not_done, const char *command) {
  switch (status) {
    case 1:
      s.answer.fields.text("name", insert);
      s.answer.fields.number("lines", VELK_IFCHEK.INSLEN);
      say(" INSERT %s %s: %s", insert.c_str(), verb,
          count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES").c_str());
      return Outcome::kDone;
    case 2:
      return want_name(command, true);
    case 3:
      say(" LIBRARY FULL AT MAXREC %lld: INSERT %s %s", static_cast<long long>(s.settings.maxrec),
          insert.c_str(), not_done);
      return Outcome::kFailed;
    case 4:
      say(" DIRECTORY FULL: INSERT %s %s; PAC <LARGER SIZE> MAKES ROOM", insert.c_str(), not_done);
      return Outcome::kFailed;
    default:
      say(" INSERT %s IS ALREADY IN THE LIBRARY: USE REP TO REPLACE IT", insert.c_str());
      return Outcome::kFailed;
  }
}

}  // namespace

bool connect_source(Session &s, const std::string &file, std::string &error) {
  if (const char *why = unreadable(file)) {
    error = why;
    return false;
  }
  // Read as a source, the library would feed ADD the records it appends,
  // until the library is full.
  if (same_file(file, s.names[0]) || same_file(file, s.names[1])) {
    error = "it is a library file, which ADD and REP do not read as a source";
    return false;
  }
  // A FIFO is read once a process writes to it: opened without waiting,
  // and waited for here, for --wait at most, saying so first.  The
  // descriptor held meanwhile keeps what the writer wrote until the unit
  // has the FIFO open too.
  int held = -1;
  if (!wait_for_writer(s, file, held, error)) return false;
  errno = 0;
  int rc = velk_unit_open_read(kSourceUnit, file.c_str());
  const int open_error = errno;
  if (held >= 0) fs::close(held);
  if (rc != VELK_UNIT_OK) {
    // errno holds why the file could not be opened (EMFILE: too many open files).
    error = open_error ? strerror(open_error) : velk_unit_strerror(rc);
    return false;
  }
  s.source = file;
  return true;
}

namespace {

// The insert read before the lock.  Up to kInMemory bytes it is kept in
// memory; past that in a temporary file in TMPDIR, unlinked once the unit
// has it open (or at once where /proc can open it by its descriptor).
constexpr size_t kInMemory = 1 << 20;

class InsertCopy {
 public:
  ~InsertCopy() { drop(); }

  bool append(const char *text, size_t n, std::string &error) {
    text_.append(text, n);
    text_ += '\n';
    if (fd_ < 0 && text_.size() <= kInMemory) return true;
    if (fd_ < 0 && !spill(error)) return false;
    if (!fs::write_all(fd_, text_.data(), text_.size())) {
      error = std::string("cannot keep the insert in ") + path_ + ": " + strerror(errno ? errno : EIO);
      return false;
    }
    text_.clear();
    return true;
  }

  // Connects unit to what was read, named name in the unit service's reports.
  bool connect(int64_t unit, const std::string &name, std::string &error) {
    if (fd_ < 0) {
      if (connect_text(unit, text_, name, error)) return true;
      // A file size limit (ulimit -f) below the insert's size: a pipe
      // holds it instead, which the limit does not bound.
      return piped(unit, name, error);
    }
    errno = 0;
    const int rc = velk_unit_open_read(unit, path_.c_str());
    const int open_error = errno;
    drop();
    if (rc != VELK_UNIT_OK) {
      error = open_error ? strerror(open_error) : velk_unit_strerror(rc);
      return false;
    }
    velk_unit_rename(unit, name.c_str());
    return true;
  }

 private:
  bool spill(std::string &error) {
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-insert-XXXXXX";
    fd_ = fs::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot keep the insert in " + path + ": " + strerror(errno);
      return false;
    }
    const std::string by_fd = "/proc/self/fd/" + std::to_string(fd_);
    if (fs::access(by_fd.c_str(), R_OK) == 0) {
      fs::unlink(path.c_str());
      path_ = by_fd;
      named_ = false;
    } else {
      path_ = path;
      named_ = true;
    }
    return true;
  }

  // The text in a pipe that holds all of it, read through its name in /proc.
  bool piped(int64_t unit, const std::string &name, std::string &error) {
    int ends[2];
    if (fs::pipe2(ends, O_CLOEXEC) != 0) return false;
    if (fs::fcntl(ends[1], F_GETPIPE_SZ, 0) < static_cast<int>(text_.size())) {
      fs::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(text_.size()));
    }
    const bool held = fs::fcntl(ends[1], F_GETPIPE_SZ, 0) >= static_cast<int>(text_.size()) &&
                      fs::write_all(ends[1], text_.data(), text_.size());
    fs::close(ends[1]);
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    const int rc = held ? velk_unit_open_read(unit, path.c_str()) : VELK_UNIT_OK;
    fs::close(ends[0]);
    if (!held || rc != VELK_UNIT_OK) return false;  // error holds why the file failed
    velk_unit_rename(unit, name.c_str());
    error.clear();
    return true;
  }

  void drop() {
    if (named_) fs::unlink(path_.c_str());
    named_ = false;
    if (fd_ >= 0) fs::close(fd_);
    fd_ = -1;
    text_.clear();
  }

  std::string text_;
  int fd_ = -1;
  std::string path_;
  bool named_ = false;
};

const char *filing_command(const Line &line) { return line.words[0][0] == 'A' ? "ADD" : "REP"; }

// The insert's name word, for the messages.
std::string named_insert(const Line &line) {
  return line.words.size() > 1 ? line.words[1].substr(0, kNameWords) : std::string();
}

// Calls the system's ADD or REP on the insert read, then lets go of it.
// A full library rewinds the source, as the system does to the unit it
// reads.
template <typename Routine>
int64_t file_read_insert(Session &s, Routine routine, const Line &line, int64_t *name) {
  const int64_t luv = VELK_LUNITS.LUV;
  if (!s.insert_direct) VELK_LUNITS.LUV = kCopyUnit;
  int64_t status = 0;
  routine(line.cmd, name, &status, &s.settings.maxrec);
  VELK_LUNITS.LUV = luv;
  drop_insert(s);
  if (status == 3) velk_unit_rewind(kSourceUnit);
  return status;
}

}  // namespace

void drop_insert(Session &s) {
  if (s.insert_ready && !s.insert_direct) velk_unit_close(kCopyUnit);
  s.insert_ready = s.insert_direct = false;
}

// The source is read line by line up to the insert's END line (by the
// filing rule's case rule and END line) or its end, before any lock is
// taken: a slow pipe keeps no one from the library.  A line longer than
// a record refuses the insert, read to its END all the same, so that the
// next ADD reads the next insert; --cut-long-lines files its first 80
// columns instead.  A source that ends before the END line is handed over
// as far as it goes, and one that fails a read is read by the system
// itself: either way the system then says so and ends the session, as
// before.
Outcome read_insert(Session &s, const Line &line) {
  if (s.insert_ready) return Outcome::kDone;
  const char *command = filing_command(line);
  if (strcmp(command, "REP") == 0 && refuse_long_name(line, "REP", "replace")) return Outcome::kRefused;
  if (refuse_extra_words(line, command) || refuse_empty_file_word(line, command)) return Outcome::kRefused;
  if (!take_source(s, line, command)) return Outcome::kFailed;
  // The system's own warning comes when it files, after the source is read.
  if (strcmp(command, "ADD") == 0 && voice() == Voice::kNormal) note_cut(line, "ADD");
  InsertCopy copy;
  std::string error;
  std::string first_long;
  int64_t number = 0, cut = 0;
  bool script = false;
  for (;;) {
    char buf[kColumns + 2];
    size_t length = 0;
    errno = 0;
    const int rc = velk_unit_read_line(kSourceUnit, buf, sizeof buf, &length);
    if (rc == VELK_UNIT_EOF) break;
    if (rc != VELK_UNIT_OK) {
      // The system's ADD meets the failure again and ends the session
      // with its report of it.
      s.insert_ready = s.insert_direct = true;
      return Outcome::kDone;
    }
    ++number;
    if (length > kColumns) {
      if (first_long.empty()) first_long = long_line(number, length);
      ++cut;
      length = kColumns;
    }
    if (!copy.append(buf, length, error)) break;
    char filed[kColumns];
    memcpy(filed, buf, length);
    memset(filed + length, ' ', kColumns - length);
    apply_case_rule(filed, script);
    if (is_end_line(std::string_view(filed, kColumns))) break;
  }
  const std::string insert = named_insert(line);
  if (!error.empty()) {
    complain("%s: %s; insert %s not filed", s.source.c_str(), error.c_str(), insert.c_str());
    return Outcome::kFailed;
  }
  if (cut > 0 && !s.settings.cut_long_lines) {
    complain("%s: %s: insert %s not filed (--cut-long-lines files the first 80 columns)", s.source.c_str(),
             first_long.c_str(), insert.c_str());
    return Outcome::kFailed;
  }
  if (cut > 0) {
    complain("%s: %s cut to 80 columns in insert %s", s.source.c_str(),
             count_of(cut, "line", "lines").c_str(), insert.c_str());
  }
  if (!copy.connect(kCopyUnit, s.source, error)) {
    complain("cannot keep insert %s of %s: %s; nothing filed", insert.c_str(), s.source.c_str(), error.c_str());
    return Outcome::kFailed;
  }
  s.insert_ready = true;
  return Outcome::kDone;
}

Outcome run_add(Session &s, const Line &line) {
  const Outcome read = read_insert(s, line);
  if (read != Outcome::kDone) return read;
  int64_t name[kLineWords];
  blank_name(name);
  const int64_t status = file_read_insert(s, VELK_IFADD, line, name);
  set_status(s, status);
  return report_filing(s, status, insert_name(name), "ADDED", "NOT ADDED", "ADD");
}

Outcome run_rep(Session &s, const Line &line) {
  const Outcome read = read_insert(s, line);
  if (read != Outcome::kDone) return read;
  // Looked up first only to tell a replacement from a first filing.
  std::string looked_up;
  const bool existed = call_with_name(VELK_CHE, line, looked_up) == 0;

  int64_t name[kLineWords];
  blank_name(name);
  int64_t status = file_read_insert(s, VELK_REP, line, name);
  set_status(s, status);
  if (status == 0) status = 1;  // filed; REP's 0 is ADD's 1
  return report_filing(s, status, insert_name(name), existed ? "REPLACED" : "ADDED",
                       existed ? "NOT REPLACED" : "NOT ADDED", "REP");
}

Outcome run_get(Session &s, const Line &line) {
  // The file word names the file afresh (replaced by this insert) and stays
  // for the next GETs; "-" is standard output.  Without one, GET goes on
  // where the last went, or to -o, or to standard output.
  if (refuse_extra_words(line, "GET") || refuse_empty_file_word(line, "GET")) return Outcome::kRefused;
  const bool fresh = line.typed.size() > 2;
  std::string file = fresh ? line.typed[2] : s.output;
  // /dev/stdout is standard output itself: opened again it would start at
  // the beginning of a file that standard output is redirected to.
  if (file == "-" || file == "/dev/stdout") file.clear();
  if (!file.empty() && refuses_output(s, file)) return Outcome::kFailed;
  note_cut(line, "GET");
  std::string insert;
  std::vector<std::string> text;
  int64_t status;
  if (file.empty()) {
    status_to_stderr(true);
    status = get_to_stdout(line, insert, text);
  } else if (written_in_place(file)) {
    status = get_direct(s, line, file, fresh, insert);
  } else {
    if (s.output_direct) velk_unit_close(kOutputUnit);
    s.output_direct = false;
    status = get_replacing(s, line, file, fresh, insert);
  }
  if (fresh) s.output = file;
  if (status < 0) return Outcome::kFailed;
  set_status(s, status);
  Outcome outcome = Outcome::kDone;
  switch (status) {
    case 0: {
      s.answer.fields.text("name", insert);
      if (!file.empty()) s.answer.fields.text("file", file);
      s.answer.fields.number("lines", VELK_IFCHEK.INSLEN);
      if (voice() == Voice::kJson && file.empty()) s.answer.fields.list("text", JsonList(text));
      const std::string lines = count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES");
      if (file.empty()) {
        say(" INSERT %s COPIED: %s", insert.c_str(), lines.c_str());
      } else {
        say(" INSERT %s COPIED TO %s: %s", insert.c_str(), file.c_str(), lines.c_str());
      }
      break;
    }
    case 1:
      say(" INSERT %s NOT FOUND: NOTHING COPIED", insert.c_str());
      outcome = Outcome::kFailed;
      break;
    default:
      outcome = want_name("GET", true);
  }
  status_to_stderr(false);
  return outcome;
}

}  // namespace host
