// library_commands.cpp -- the commands that work on the library alone:
// CHE, DEL, NUM, DIR, DUM and INI.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check/check.h"
#include "librarian/command_lock.h"
#include "librarian/commands.h"
#include "shared/chars.h"
#include "shared/filing.h"
#include "shared/fs.h"
#include "shared/json.h"
#include "shared/text_unit.h"
#include "shared/whole_file.h"
#include "velk.h"

namespace host {
namespace {

// INI was not carried out: its question got no answer.
constexpr int64_t kNoAnswer = -1;
// What call_ini_beside gives when the new file could not be made or installed.
constexpr int64_t kNotMade = -2;

// The whole library file as it stands, read through a descriptor of its
// own (the unit's lock is not this descriptor's, so nothing is released
// when it closes).
std::string library_image(const Session &s) {
  std::string data;
  const int fd = fs::open(s.library_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  (void)fs::read_rest(fd, data);  // what was read before a failure
  fs::close(fd);
  return data;
}

// DIR's object, read from the library itself: the live inserts and what a
// pack would recover (the deleted entries and their lines) from its
// directory, with the check's own parser, and the lines and records used
// from its header.
void describe_directory(Session &s) {
  const std::string image = library_image(s);
  const Report r = check_image(image.data(), image.size());
  JsonList inserts;
  for (const Entry &e : r.live) {
    std::string name = e.name;
    name.erase(name.find_last_not_of(' ') + 1);
    inserts.object(JsonObject().text("name", name).number("lines", e.count).number("record", e.record));
  }
  // The header's figures as the system read them under this command's
  // lock, as DIR's report gives them.
  s.answer.fields.list("inserts", inserts)
      .number("directory_used", VELK_IFHEAD.NXTDIR - 2)
      .number("directory_size", VELK_IFHEAD.NDIRSZ)
      .number("records_used", VELK_IFHEAD.NXTREC - 1)
      .number("records_limit", s.settings.maxrec)
      .number("recoverable_records", r.deleted_lines > 0 ? r.deleted_lines : 0)
      .number("recoverable_directory", r.deleted);
  if (r.keeps_case) s.answer.fields.boolean("keeps_case", true);
}

constexpr const char *kKeepsCaseLine = " THE LIBRARY KEEPS THE CASE OF ITS TEXT";

// Whether the library's header holds the case mark.
bool keeps_case(const Session &s) {
  char header[kColumns];
  const int fd = fs::open(s.library_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read_whole = fs::pread_full(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
  fs::close(fd);
  return read_whole && host::keeps_case(header);
}

// INI with LUI reading answer and its question going to unit luo.
int64_t ini_answered(Session &s, const Line &line, const std::string &answer, int64_t luo) {
  std::string error;
  if (!connect_text(kAnswerUnit, answer + "\n", "INI's answer", error)) {
    complain("INI: cannot pass its answer to the library: %s; nothing changed", error.c_str());
    return kNoAnswer;
  }
  VELK_LUNITS.LUI = kAnswerUnit;
  VELK_LUNITS.LUO = luo;
  int64_t status = 0;
  VELK_INI(line.cmd, &status, &s.settings.maxrec);
  return status;
}

// INI asks its question only for a size it takes, and reads the answer
// from LUI: the next line of a script, or the user's at the terminal.  It
// is first asked with the answer N, which changes nothing, the library file
// not even read (status 2 when it asked); the host then reads the answer
// itself, so that input that ends there is said as such.  That is done
// before INI takes its lock (ask_ini): a question left open keeps no one
// from the library.  Under the lock INI is asked again with that answer,
// the question unseen this time.  With -y the answer is Y and the question
// goes to the report unit, unseen; without it the question is shown on
// the terminal, or under --json on standard error, which keeps standard
// output for the objects.  Returns INI's status, or kNoAnswer (said).
bool asked_and_answered(Session &s, const Line &line) {
  const int64_t lui = VELK_LUNITS.LUI, luo = VELK_LUNITS.LUO;
  const int64_t shown = s.settings.yes ? kReportUnit : voice() == Voice::kJson ? kErrorUnit : kTerminalOut;
  if (s.settings.yes) hold_reports();
  const int64_t status = ini_answered(s, line, "N", shown);
  bool answered = status != kNoAnswer;
  s.ini_asked = status == 2;
  s.ini_answer = "N";
  if (s.ini_asked) {
    char answer[1024] = "Y";
    errno = 0;
    const int rc = s.settings.yes ? VELK_UNIT_OK : read_answer(lui, answer, sizeof answer);
    if (rc == VELK_UNIT_OK) {
      s.ini_answer = answer;
    } else {
      const char *why = rc == VELK_UNIT_EOF ? "the input ended" : errno ? strerror(errno) : velk_unit_strerror(rc);
      complain("INI: its question got no answer (%s); nothing changed", why);
      answered = false;
    }
  }
  if (s.settings.yes) drop_reports();
  VELK_LUNITS.LUI = lui;
  VELK_LUNITS.LUO = luo;
  return answered;
}

int64_t call_ini(Session &s, const Line &line) {
  if (!s.ini_ready && ask_ini(s, line) != Outcome::kDone) return kNoAnswer;
  s.ini_ready = false;
  const int64_t lui = VELK_LUNITS.LUI, luo = VELK_LUNITS.LUO;
  const int64_t status = ini_answered(s, line, s.ini_answer, quiet_unit());
  VELK_LUNITS.LUI = lui;
  VELK_LUNITS.LUO = luo;
  return status;
}

// Whether the library file holds no library: its header did not read (an
// empty file, the one a session makes for the INI of a missing library
// among them), or its fields contradict each other, as a blank or zeroed
// header's do.
bool holds_no_library(const Session &s) {
  if (!s.has_library) return true;
  const velk_ifhead &h = VELK_IFHEAD;
  return h.NLINES != h.NXTDIR - 2 || h.NXTDIR < 2 || h.NXTDIR > h.NDIRSZ + 2 || h.NXTREC < h.NDIRSZ + 2;
}

// The new library while an INI writes it beside the file it replaces.
// It is a pending file: removed if the process ends before it is installed
// (the system ends the process on a failed write, or when the answer to
// its question is not there).
NewFile g_new_library;

// INI where the file holds no library: a new library appears whole or not
// at all.  The system initialises a new file created beside the library
// (on the other unit of the pair, marked as staging: no process reads it
// before it has the library's name, so it is synced once, at the end);
// once INI confirmed, the file is synced and takes the library's name in
// one rename, and the library units connect to it afresh.  A kill or a
// power cut on the way leaves the name as it was, the empty file or the
// leftover; INI not confirmed leaves it too.  kNotMade when the new file
// cannot be made or installed (error says why), else INI's status (or
// kNoAnswer).
int64_t call_ini_beside(Session &s, const Line &line, std::string &error) {
  // The new file is pending from its first instant: an ending signal or an
  // exit of the system's own before it is installed removes it.
  if (!create_beside(s.library_file, g_new_library, error, true, Group::kKept)) return kNotMade;
  const int64_t lul = VELK_LUNITS.LUL, luidx = VELK_LUNITS.LUIDX;
  const int other_index = lul == kLibraryUnits[1] ? 0 : 1;
  const int64_t other = kLibraryUnits[other_index];
  velk_unit_close(other);  // the file of an earlier pack, or nothing
  int rc = velk_unit_open_direct_fd(other, g_new_library.fd, s.settings.library.c_str());
  if (rc != VELK_UNIT_ECONN && rc != VELK_UNIT_EINVAL) g_new_library.fd = -1;  // the unit has it
  if (rc != VELK_UNIT_OK) {
    error = std::string("cannot connect the new file ") + g_new_library.path + ": " + velk_unit_strerror(rc);
    discard(g_new_library);
    return kNotMade;
  }
  velk_unit_lock(other, VELK_LOCK_EXCLUSIVE, 0);  // no one else knows the file: granted at once
  (void)velk_unit_set_staging(other, 1);
  VELK_LUNITS.LUL = other;
  VELK_LUNITS.LUIDX = other_index + 1;
  const velk_ifhead before = VELK_IFHEAD;  // the header of the file at the name, as read
  const int64_t status = call_ini(s, line);
  VELK_LUNITS.LUL = lul;
  VELK_LUNITS.LUIDX = luidx;
  const bool durable = velk_unit_get_sync() != VELK_SYNC_OFF;
  if (status == 0) {
    rc = durable ? velk_unit_sync(other) : velk_unit_flush(other);
    if (rc != VELK_UNIT_OK) error = std::string("cannot write the new library: ") + velk_unit_strerror(rc);
  }
  velk_unit_close(other);
  if (status != 0 || rc != VELK_UNIT_OK) {
    discard(g_new_library);
    VELK_IFHEAD = before;
    return rc != VELK_UNIT_OK ? kNotMade : status;
  }
  if (!install(g_new_library, "", error, durable)) {
    g_new_library = NewFile{};  // install removed it; the name is as it was
    VELK_IFHEAD = before;
    return kNotMade;
  }
  g_new_library = NewFile{};
  // The name is the new library's, whatever a directory sync that failed
  // may have left in error.  The units give up the file it named.
  if (!error.empty()) complain("%s", error.c_str());
  velk_unit_close(kLibraryUnits[0]);
  velk_unit_close(kLibraryUnits[1]);
  connect_library_units(s);  // the header in memory is the one INI wrote
  return 0;
}

}  // namespace

// INI <size> KEEPCASE makes a library that keeps case.  Any other word
// after the size is refused, where the system would not look at it: a
// mistyped KEEPCASE would otherwise make a library that upper-cases.  The
// system reads 20 columns: the line it gets is the words one blank apart.
// False (said) when typed is refused; else line is what the system gets.
static bool ini_line(const Line &typed, Line &line) {
  line = typed;
  if (line.words.size() <= 2) return true;
  const std::string canonical = "INI " + line.words[1] + " KEEPCASE";
  if (line.words.size() > 3 || line.words[2] != "KEEPCASE" || canonical.size() > kLineWords) {
    say(" INI TAKES A DIRECTORY SIZE AND AT MOST THE WORD KEEPCASE: INI <DIRECTORY SIZE> [KEEPCASE]");
    return false;
  }
  to_words(canonical, line.cmd, kLineWords);
  return true;
}

Outcome ask_ini(Session &s, const Line &typed) {
  // A refused line is asked nothing: the question comes only for a line
  // that INI will carry out.
  Line line;
  if (!ini_line(typed, line)) return Outcome::kRefused;
  s.ini_ready = asked_and_answered(s, line);
  return s.ini_ready ? Outcome::kDone : Outcome::kFailed;
}

Outcome run_che(Session &s, const Line &line) {
  note_cut(line, "CHE");
  std::string insert;
  const int64_t status = call_with_name(VELK_CHE, line, insert);
  set_status(s, status);
  switch (status) {
    case 0:
      s.answer.fields.text("name", insert);
      s.answer.fields.number("lines", VELK_IFCHEK.INSLEN);
      say(" INSERT %s FOUND: %s", insert.c_str(),
          count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES").c_str());
      return Outcome::kDone;
    case 1:
      s.answer.fields.text("name", insert);
      say(" INSERT %s NOT FOUND", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("CHE", false);
  }
}

Outcome run_del(Session &s, const Line &line) {
  if (refuse_long_name(line, "DEL", "delete")) return Outcome::kRefused;
  std::string insert;
  const int64_t status = call_with_name(VELK_DEL, line, insert);
  set_status(s, status);
  switch (status) {
    case 0:
      s.answer.fields.text("name", insert);
      say(" INSERT %s DELETED", insert.c_str());
      return Outcome::kDone;
    case 1:
      s.answer.fields.text("name", insert);
      say(" INSERT %s NOT FOUND: NOTHING DELETED", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("DEL", false);
  }
}

Outcome run_num(Session &s, const Line &) {
  int64_t count = 0;
  VELK_NUM(&count);
  set_status(s, 0);
  s.answer.fields.number("inserts", count);
  // The count is what NUM exists to print: under -q it is printed alone.
  if (voice() == Voice::kQuiet) print_data(std::to_string(count));
  say(" THE LIBRARY HOLDS %s", count_of(count, "INSERT", "INSERTS").c_str());
  return Outcome::kDone;
}

// DIR and DUM have no status: their report is all there is to say.  A
// library that keeps case says so in a line of the host's after DIR's.
Outcome run_dir(Session &s, const Line &) {
  VELK_DIR(&s.settings.maxrec);
  // Under --json the object gives the report's figures; its lines are not
  // repeated.
  if (voice() == Voice::kJson) {
    take_reports();
    describe_directory(s);
  } else if (keeps_case(s)) {
    say(kKeepsCaseLine);
  }
  return Outcome::kDone;
}

Outcome run_dum(Session &, const Line &) {
  VELK_DUM();
  return Outcome::kDone;
}

Outcome run_ini(Session &s, const Line &typed) {
  Line line;
  if (!ini_line(typed, line)) return Outcome::kRefused;
  const bool keep_case = line.words.size() > 2;
  std::string error;
  const int64_t status = holds_no_library(s) ? call_ini_beside(s, line, error) : call_ini(s, line);
  if (status == kNoAnswer) return Outcome::kFailed;  // said
  if (status == kNotMade) {
    complain("%s: the library was not initialized", error.c_str());
    return Outcome::kFailed;
  }
  set_status(s, status);
  switch (status) {
    case 0:
      s.has_library = true;
      s.answer.fields.number("directory_size", VELK_IFHEAD.NDIRSZ);
      if (keep_case) s.answer.fields.boolean("keeps_case", true);
      say(" LIBRARY INITIALIZED WITH %s",
          count_of(VELK_IFHEAD.NDIRSZ, "DIRECTORY RECORD", "DIRECTORY RECORDS").c_str());
      if (keep_case) say(kKeepsCaseLine);
      return Outcome::kDone;
    case 1:
      say(" INI NEEDS A DIRECTORY SIZE: INI <DIRECTORY SIZE>");
      return Outcome::kRefused;
    case 2:
      say(" NOT CONFIRMED: THE LIBRARY WAS NOT INITIALIZED");
      return Outcome::kFailed;
    case 3:
      say(" DIRECTORY SIZE %s IS TOO SMALL: GIVE AT LEAST 1", line.words[1].c_str());
      return Outcome::kRefused;
    default:
      return refuse_size(line, status, s.settings.maxrec);
  }
}

}  // namespace host
