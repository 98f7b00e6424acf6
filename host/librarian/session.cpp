// session.cpp -- start-up and the command loop.
//
// Command lines are read through LUI, the unit from which INI reads its
// answer, so that in a script the line after an INI is its answer.  LUI is
// standard input (unit 5), or with -c a unit reading the commands given,
// which then answer INI as well, or with -f the file given.  Typed at a
// terminal, the lines come through the line editor (prompt.h) instead,
// INI's answer as well (read_answer), so that one reader takes them all.
//
// What the session prints goes three ways: the status lines (say) to the
// terminal, the host's own messages (complain) to standard error as
// "velk: MESSAGE", and the system's reports to LUO, which is the terminal
// unless -q or --json keep them in a file of their own (take_reports).
#include "librarian/session.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "librarian/commands.h"
#include "shared/fs.h"
#include "librarian/history.h"
#include "librarian/prompt.h"
#include "shared/lock.h"
#include "shared/text_unit.h"
#include "velk.h"
#include "shared/whole_file.h"
#include "librarian/command_lock.h"
#include "shared/voice.h"

namespace host {
namespace {

// The library file's own name when LIBRARY is a symbolic link, so that the
// names exchanged after a pack are those of the file, and the link keeps
// naming the current library.
std::string resolve(const std::string &path) {
  struct stat st;
  if (fs::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string resolved;
  return fs::real_path(path, resolved) ? resolved : path;
}

void set_units() {
  VELK_LUNITS.LUI = kTerminalIn;
  VELK_LUNITS.LUO = kTerminalOut;
  VELK_LUNITS.LUL = kLibraryUnits[0];
  VELK_LUNITS.LUIDX = 1;
  VELK_LUNITS.LUU = kTerminalOut;
  VELK_LUNITS.LUV = kSourceUnit;
}

// Connects the library with shared access and reads its header under a
// shared lock, which the start lets go of again.  False when the wait for
// the lock ran out.
bool connect_library(Session &s) {
  connect_library_units(s);
  // A library that went away meanwhile leaves the session without one.
  if (begin_command(s, VELK_LOCK_SHARED, nullptr, false) != Begun::kYes) return !s.timed_out;
  // Status 1: the system has told the user to start with INI.  When the
  // file is not empty, it holds something that is not a library, or a
  // library whose header is damaged: an INI would wipe it, so say so.
  struct stat st;
  if (!s.has_library && fs::stat(s.library_file.c_str(), &st) == 0 && st.st_size > 0) {
    complain("%s is not empty, but its header cannot be read: an INI would wipe it; "
             "to see what it holds, run: velk check %s",
             s.settings.library.c_str(), s.settings.library.c_str());
  }
  end_command(s);
  return true;
}

// Whether path names nothing at all (a link to nothing counts as nothing:
// connecting would create the file it names).
bool missing(const std::string &path) {
  struct stat st;
  return fs::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// -o is opened by the first GET that writes; here it is only checked, so
// that a session that refuses it has written nothing.
bool check_output(Session &s, std::string &error) {
  const std::string &file = s.settings.output;
  if (file.empty()) return true;
  if (same_file(file, s.names[0]) || same_file(file, s.names[1])) {
    error = "the output file " + file + " is a library file: GET does not write over it";
    return false;
  }
  if (!s.settings.source.empty() && same_file(file, s.settings.source)) {
    error = "the output file " + file + " is the insert source " + s.settings.source +
            ": GET would write over what ADD and REP read";
    return false;
  }
  s.output = file;
  return true;
}

// Under -q and --json the system's reports go to a file of their own (and
// under -y INI's question), a scratch file (in memory), which take_reports
// reads back through the host's own descriptor.
int g_reports_fd = -1;
off_t g_reports_seen = 0;

bool connect_reports(bool as_luo, std::string &error) {
  std::string why, path;
  g_reports_fd = scratch_file("velk-reports", path, why);
  errno = 0;
  if (g_reports_fd >= 0 && velk_unit_open_write(kReportUnit, path.c_str(), 0) != VELK_UNIT_OK) {
    why = strerror(errno ? errno : EIO);
  }
  if (g_reports_fd >= 0) forget_name(path);
  if (!why.empty()) {
    error = "cannot keep the reports: " + why;
    return false;
  }
  velk_unit_rename(kReportUnit, "the reports");
  if (as_luo) VELK_LUNITS.LUO = kReportUnit;
  return true;
}

// Connects LUI to the commands given with -c, one a line, held in a
// scratch file in memory: no file is made for them.
bool connect_script(const Session &s, std::string &error) {
  std::string text;
  for (const std::string &command : s.settings.commands) text += command + "\n";
  std::string why;
  if (!connect_text(kScriptUnit, text, "the commands of -c", why)) {
    error = "cannot pass the commands of -c to the library: " + why;
    return false;
  }
  VELK_LUNITS.LUI = kScriptUnit;
  return true;
}

// Whether the file open on fd is one of the library's two files.
bool is_library_fd(const Session &s, int fd) {
  struct stat held, named;
  if (fs::fstat(fd, &held) != 0) return false;
  for (const std::string &name : s.names) {
    if (fs::stat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return true;
  }
  return false;
}

// Read as commands, the library's records would be carried out: an insert
// line "DEL KEEP" deletes KEEP.
const char *const kNotCommands = ": it is a library file, which velk does not run as commands";

// Connects LUI to the file of -f ("-": standard input, as without -f).
bool connect_script_file(const Session &s, std::string &error) {
  const std::string &file = s.settings.script;
  if (file == "-") return true;
  struct stat st;
  if (fs::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot read commands from " + file + ": " + strerror(EISDIR);
    return false;
  }
  if (same_file(file, s.names[0]) || same_file(file, s.names[1])) {
    error = "cannot read commands from " + file + kNotCommands;
    return false;
  }
  errno = 0;
  int rc = velk_unit_open_read(kScriptUnit, file.c_str());
  if (rc != VELK_UNIT_OK) {
    // errno still holds why the file could not be opened.
    error = "cannot read commands from " + file + ": " + (errno ? strerror(errno) : velk_unit_strerror(rc));
    return false;
  }
  VELK_LUNITS.LUI = kScriptUnit;
  return true;
}

// Without -c and -f (or with -f -) the commands are standard input, which
// must not be the library either (velk LIBRARY < LIBRARY).
bool check_standard_input(const Session &s, std::string &error) {
  if (s.settings.from_arguments || (!s.settings.script.empty() && s.settings.script != "-")) return true;
  if (!is_library_fd(s, STDIN_FILENO)) return true;
  error = "cannot read commands from standard input" + std::string(kNotCommands);
  return false;
}

// A line that is no command: all blank, or a comment (its first non-blank
// is '#').
bool skipped(const std::string &line) {
  const size_t first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

// Why the commands could not be read, for a failed read of LUI: the unit
// service reads lines of up to 1 MB, and a file with no line end in its
// first megabyte (/dev/zero, a binary file) is no file of command lines.
std::string unreadable_commands(int rc, int err) {
  if (rc == VELK_UNIT_EIO && err == 0) {
    return "it holds no command lines (more than 1 MB without a line end)";
  }
  return err ? strerror(err) : velk_unit_strerror(rc);
}

// Command lines are cut where the unit service cuts the lines it reads,
// so that a line typed at the editor is taken as the same line in a script.
constexpr size_t kLineBytes = 1024;

// The line editor of a session whose commands are typed at a terminal;
// nullptr when they come from anywhere else.
LineEditor *g_editor = nullptr;

// One line from the editor, cut as the unit service would cut it: VELK_UNIT_OK,
// VELK_UNIT_EOF, or VELK_UNIT_EIO with errno set.
int edited_line(const char *prompt, std::string &line) {
  // What the last command wrote stands before the prompt.
  velk_unit_flush(kTerminalOut);
  velk_unit_flush(kErrorUnit);
  int err = 0;
  if (!g_editor->read(prompt, line, err)) {
    errno = err;
    return err ? VELK_UNIT_EIO : VELK_UNIT_EOF;
  }
  if (line.size() >= kLineBytes) line.resize(kLineBytes - 1);
  return VELK_UNIT_OK;
}

// One command line from LUI (or the editor), which reads from (named in the
// message of a failed read).  Returns false at the end of input.
bool next_line(bool prompt, const std::string &from, std::string &line) {
  char buf[kLineBytes];
  for (;;) {
    int rc;
    if (g_editor) {
      rc = edited_line("velk> ", line);
    } else {
      if (prompt) (void)fs::write_all(STDOUT_FILENO, "velk> ", 6);
      errno = 0;
      rc = velk_unit_read_line(VELK_LUNITS.LUI, buf, sizeof buf, nullptr);
      if (rc == VELK_UNIT_OK) line = buf;
    }
    const int err = errno;
    if (rc == VELK_UNIT_EOF) {
      if (prompt) (void)fs::write_all(STDOUT_FILENO, "\n", 1);
      return false;
    }
    if (rc != VELK_UNIT_OK) {
      complain("cannot read the commands from %s: %s", from.c_str(), unreadable_commands(rc, err).c_str());
      exit(2);
    }
    if (skipped(line)) continue;
    std::string error;
    if (g_editor && !g_editor->remember(line, error)) complain("the history is no longer kept: %s", error.c_str());
    return true;
  }
}

// Opens the line editor when the commands are typed at a terminal and
// shown on one, with the history unless --no-history; when the editor
// cannot be had, says why and leaves the lines to be read as before.
void open_editor(const Session &s, LineEditor &editor, HistoryFile &history) {
  if (!s.interactive || isatty(STDOUT_FILENO) == 0) return;
  std::string error;
  if (!editor.open(command_words(), error)) {
    complain("%s; lines are read without editing", error.c_str());
    return;
  }
  g_editor = &editor;
  if (!s.settings.history) return;
  const std::string path = history_path(error);
  if (path.empty() || !history.open(path, error)) {
    complain("the history is not kept: %s", error.c_str());
    return;
  }
  editor.keep_history(&history);
}

}  // namespace

namespace {

Voice g_voice = Voice::kNormal;
int64_t g_status_unit = kTerminalOut;
Answer *g_answer = nullptr;  // the current command's, while one runs
// The status lines the current command said, with the unit each was for.
struct Said {
  int64_t unit;
  std::string line;
};
std::vector<Said> g_said;

// format and its arguments as one line, control bytes shown as '?': the
// host's lines repeat words the user typed, and an escape sequence among
// them must not reach the terminal.
std::string format_line(const char *format, va_list args) {
  char line[2048];
  int n = vsnprintf(line, sizeof line, format, args);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof line) n = sizeof line - 1;
  return shown(std::string_view(line, static_cast<size_t>(n)));
}

void write_or_end(int64_t unit, const std::string &line) {
  int rc = velk_unit_write_line(unit, line.data(), line.size());
  if (rc != VELK_UNIT_OK) {
    tellf("%s: %s", unit == kErrorUnit ? "standard error" : "standard output", velk_unit_strerror(rc));
    exit(2);
  }
}

// Before a message: what went to the terminal before stands before it.
void hand_over_terminal() {
  velk_unit_flush(kTerminalOut);
  velk_unit_flush(kErrorUnit);
}

}  // namespace

void set_voice(Voice voice) { g_voice = voice; }
Voice voice() { return g_voice; }
void set_answer(Answer *answer) {
  g_answer = answer;
  keep_messages(answer ? &answer->errors : nullptr);
  before_messages(hand_over_terminal);
}

void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  if (g_answer) {
    const size_t text = line.find_first_not_of(' ');
    g_answer->message = text == std::string::npos ? std::string() : line.substr(text);
  }
  if (g_voice != Voice::kNormal) return;
  if (g_answer) {
    g_said.push_back({g_status_unit, line});
  } else {
    write_or_end(g_status_unit, line);
  }
}

void end_status_lines(bool failed) {
  std::vector<Said> said = std::move(g_said);
  g_said.clear();
  for (const Said &s : said) write_or_end(failed ? kErrorUnit : s.unit, s.line);
}

void complain(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string line = format_line(format, args);
  va_end(args);
  if (!tell(line)) exit(2);
}

void print_data(const std::string &line) { write_or_end(kTerminalOut, line); }

void status_to_stderr(bool on) {
  velk_unit_flush(g_status_unit);
  g_status_unit = on ? kErrorUnit : kTerminalOut;
}

namespace {

// Report lines read by hold_reports, not yet taken.
std::vector<std::string> g_held;

// The report lines written since the last read.
std::vector<std::string> new_reports() {
  std::vector<std::string> lines;
  if (g_reports_fd < 0) return lines;
  velk_unit_flush(kReportUnit);
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = fs::pread_full(g_reports_fd, buf, sizeof buf, g_reports_seen)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    g_reports_seen += n;
  }
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> take_reports() {
  std::vector<std::string> lines = std::move(g_held);
  g_held.clear();
  for (std::string &line : new_reports()) lines.push_back(std::move(line));
  return lines;
}

void hold_reports() {
  for (std::string &line : new_reports()) g_held.push_back(std::move(line));
}

void drop_reports() { new_reports(); }

void set_status(Session &s, int64_t status) {
  s.answer.has_status = true;
  s.answer.status = status;
}

int read_answer(int64_t unit, char *buf, size_t size) {
  if (!g_editor || unit != kTerminalIn) return velk_unit_read_line(unit, buf, size, nullptr);
  std::string line;
  const int rc = edited_line("", line);
  if (rc == VELK_UNIT_OK && size > 0) {
    const size_t n = line.size() < size ? line.size() : size - 1;
    line.copy(buf, n);
    buf[n] = '\0';
  }
  return rc;
}

bool connect_missing_library(Session &s) {
  if (!s.library_missing) return true;
  s.library_missing = false;
  s.library_created = true;
  return connect_library(s);
}

void drop_missing_library(Session &s) {
  struct stat st;
  if (!s.library_created || s.has_library || fs::stat(s.library_file.c_str(), &st) != 0 || st.st_size != 0) return;
  velk_unit_close(kLibraryUnits[0]);
  velk_unit_close(kLibraryUnits[1]);
  fs::unlink(s.library_file.c_str());
  s.library_missing = true;
  s.library_created = false;
}

bool start(Session &s, std::string &error) {
  // A file-size limit then fails the write, which the unit service reports,
  // instead of killing the process half-way through a record.
  signal(SIGXFSZ, SIG_IGN);
  VELK_VELKBK();
  set_units();
  // The names come first: the insert source must not be one of them.
  s.library_file = resolve(s.settings.library);
  s.names[0] = s.library_file;
  s.names[1] = sibling_name(s.library_file);
  if (s.settings.from_arguments && !connect_script(s, error)) return false;
  if (!s.settings.source.empty() && !connect_source(s, s.settings.source, error)) {
    error = "cannot read insert source " + s.settings.source + ": " + error;
    return false;
  }
  if (!s.settings.script.empty() && !connect_script_file(s, error)) return false;
  if (!check_standard_input(s, error)) return false;
  s.library_file = resolve(s.settings.library);
  s.names[0] = s.library_file;
  s.names[1] = sibling_name(s.library_file);
  if (!check_output(s, error)) return false;
  // -y needs the report unit too: INI's question goes there unseen.
  const bool keep_reports = s.settings.quiet || s.settings.json;
  if ((keep_reports || s.settings.yes) && !connect_reports(keep_reports, error)) return false;
  set_voice(s.settings.json ? Voice::kJson : s.settings.quiet ? Voice::kQuiet : Voice::kNormal);
  velk_unit_set_sync(s.settings.sync);
  // A LIBRARY that is not there is made by INI alone: connecting now would
  // create it for any command, a mistyped name too.
  s.library_missing = missing(s.library_file);
  if (!s.library_missing && !connect_library(s)) return false;  // its message is out already
  return true;
}

int run(Session &s) {
  // The prompt is for a user typing commands: not for -c or a -f file, and
  // not among the objects of --json.
  const bool from_stdin = !s.settings.from_arguments && (s.settings.script.empty() || s.settings.script == "-");
  const bool prompt = from_stdin && !s.settings.json && fs::isatty(STDIN_FILENO) != 0;
  s.interactive = prompt;
  LineEditor editor;
  HistoryFile history;
  open_editor(s, editor, history);
  std::string line;
  const std::string from = s.settings.from_arguments ? "the arguments of -c"
                           : from_stdin                ? "standard input"
                                                       : s.settings.script;
  int bailed = 0;
  while (next_line(prompt, from, line)) {
    const Outcome outcome = carry_out(s, line);
    if (outcome == Outcome::kEnd) break;
    if (s.settings.bail && (outcome == Outcome::kFailed || outcome == Outcome::kRefused || s.timed_out)) {
      bailed = s.timed_out ? kExitTimedOut : outcome == Outcome::kRefused ? kExitRefused : kExitFailed;
      break;
    }
  }
  g_editor = nullptr;
  // Under the ordered policy the last command's last write is not synced
  // by the command: the end of the session makes it durable.
  if (s.settings.sync == VELK_SYNC_ORDERED && velk_unit_connected(VELK_LUNITS.LUL, nullptr, 0) == VELK_UNIT_DIRECT) {
    int rc = velk_unit_sync(VELK_LUNITS.LUL);
    if (rc != VELK_UNIT_OK) {
      tellf("cannot sync the library: %s", velk_unit_strerror(rc));
      return 2;
    }
  }
  if (bailed) return bailed;
  if (s.timed_out) return kExitTimedOut;
  if (s.refused) return kExitRefused;
  return s.failed ? kExitFailed : 0;
}

}  // namespace host
