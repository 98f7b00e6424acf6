// session.cpp -- start-up and the command loop.
//
// Command lines are read through LUI, the unit from which INI reads its
// answer, so that in a script the line after an INI is its answer.  LUI is
// standard input (unit 5), or with -c a unit reading the commands given,
// which then answer INI as well.
#include "session.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "commands.h"
#include "lock.h"
#include "velk.h"

namespace host {
namespace {

// The library file's own name when LIBRARY is a symbolic link, so that the
// names exchanged after a pack are those of the file, and the link keeps
// naming the current library.
std::string resolve(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char *real = realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string resolved(real);
  free(real);
  return resolved;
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
  if (!begin_command(s, VELK_LOCK_SHARED, nullptr, false)) return false;
  // Status 1: the system has told the user to start with INI.  When the
  // file is not empty, it holds something that is not a library, or a
  // library whose header is damaged: an INI would wipe it, so say so.
  struct stat st;
  if (!s.has_library && stat(s.library_file.c_str(), &st) == 0 && st.st_size > 0) {
    say(" %s IS NOT EMPTY, BUT ITS HEADER CANNOT BE READ: AN INI WOULD WIPE IT.", s.library_file.c_str());
    say(" TO SEE WHAT IT HOLDS, RUN: velk --check %s", s.library_file.c_str());
  }
  end_command(s);
  return true;
}

bool connect_output(Session &s, std::string &error) {
  const std::string &file = s.settings.output;
  if (file.empty()) return true;
  if (same_file(file, s.names[0]) || same_file(file, s.names[1])) {
    error = "the output file " + file + " is a library file";
    return false;
  }
  errno = 0;
  int rc = velk_unit_open_write(kOutputUnit, file.c_str(), 0);
  if (rc != VELK_UNIT_OK) {
    error = "cannot write " + file + ": " +
            (errno == ENXIO ? "no process reads from this FIFO" : errno ? strerror(errno) : velk_unit_strerror(rc));
    return false;
  }
  VELK_LUNITS.LUU = kOutputUnit;
  s.output = file;
  return true;
}

// Connects LUI to the commands given with -c, one a line, through a
// temporary file that is gone as soon as the unit has it open.
bool connect_script(const Session &s, std::string &error) {
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-commands-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) {
    error = "cannot make a temporary file for the commands in " + path;
    return false;
  }
  std::string text;
  for (const std::string &command : s.settings.commands) text += command + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  ok = ok && velk_unit_open_read(kScriptUnit, path.c_str()) == VELK_UNIT_OK;
  unlink(path.c_str());
  if (!ok) {
    error = "cannot pass the commands through " + path;
    return false;
  }
  VELK_LUNITS.LUI = kScriptUnit;
  return true;
}

// One command line from LUI.  Returns false at the end of input.
bool next_line(bool prompt, std::string &line) {
  char buf[1024];
  for (;;) {
    if (prompt) (void)!write(STDOUT_FILENO, "velk> ", 6);
    int rc = velk_unit_read_line(VELK_LUNITS.LUI, buf, sizeof buf, nullptr);
    if (rc == VELK_UNIT_EOF) {
      if (prompt) (void)!write(STDOUT_FILENO, "\n", 1);
      return false;
    }
    if (rc != VELK_UNIT_OK) {
      fprintf(stderr, "velk: reading commands: %s\n", velk_unit_strerror(rc));
      exit(2);
    }
    line = buf;
    if (line.find_first_not_of(" \t") != std::string::npos) return true;
  }
}

}  // namespace

std::string sibling_name(const std::string &library) { return library + ".bak"; }

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void say(const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof line) n = sizeof line - 1;
  // The host's messages repeat words the user typed; control bytes among
  // them (an escape sequence, say) are shown as '?', not sent to the
  // terminal.
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 32 || c == 127) line[i] = '?';
  }
  int rc = velk_unit_write_line(kTerminalOut, line, static_cast<size_t>(n));
  if (rc != VELK_UNIT_OK) {
    fprintf(stderr, "velk: standard output: %s\n", velk_unit_strerror(rc));
    exit(2);
  }
}

void tell(const char *format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) >= sizeof line) n = sizeof line - 1;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c < 32 || c == 127) line[i] = '?';
  }
  // What the system wrote on the terminal goes out first.
  velk_unit_flush(kTerminalOut);
  fprintf(stderr, "velk: %.*s\n", n, line);
  fflush(stderr);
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
  velk_unit_set_sync(s.settings.sync);
  if (!connect_library(s)) return false;  // its message is out already
  return connect_output(s, error);
}

int run(Session &s) {
  const bool prompt = !s.settings.from_arguments && isatty(STDIN_FILENO) != 0;
  s.interactive = prompt;
  std::string line;
  while (next_line(prompt, line)) {
    if (carry_out(s, line) == Outcome::kEnd) break;
  }
  // Under the ordered policy the last command's last write is not synced
  // by the command: the end of the session makes it durable.
  if (s.settings.sync == VELK_SYNC_ORDERED && velk_unit_connected(VELK_LUNITS.LUL, nullptr, 0) == VELK_UNIT_DIRECT) {
    int rc = velk_unit_sync(VELK_LUNITS.LUL);
    if (rc != VELK_UNIT_OK) {
      fprintf(stderr, "velk: cannot sync the library: %s\n", velk_unit_strerror(rc));
      return 2;
    }
  }
  if (s.timed_out) return kExitTimedOut;
  return s.failed ? 1 : 0;
}

}  // namespace host
