// file_commands.cpp -- the commands that read or write a user's file: ADD
// and REP read an insert from LUV, GET writes one to LUU.  Each takes an
// optional file word, the third word of the line as typed, which connects
// its unit first; the connection stays for the next commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "commands.h"
#include "velk.h"

namespace host {
namespace {

// Why file cannot serve as an insert source, or nullptr when it can be
// tried.  A directory would open and then fail at the first read.
const char *unreadable(const std::string &file) {
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || access(file.c_str(), R_OK) != 0) return strerror(errno);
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
  if (stat(file.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return true;
  std::atomic<int> opened{-2};
  std::atomic<int> open_error{0};
  std::thread opener([&] {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    open_error = fd < 0 ? errno : 0;
    opened = fd;
  });
  const int64_t seconds = s.settings.wait_seconds;
  auto wait_ms = [&](int64_t ms) {
    for (int64_t t = 0; t < ms && opened == -2; t += 10) usleep(10 * 1000);
  };
  wait_ms(50);
  if (opened == -2 && seconds > 0) {
    tell("%s: waiting up to %lld second%s for a process to write to this FIFO", file.c_str(),
         static_cast<long long>(seconds), seconds == 1 ? "" : "s");
    wait_ms(seconds * 1000);
  }
  if (opened == -2) {
    // No writer came: the host's own writer lets the waiting open end.
    int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    opener.join();
    if (opened >= 0) close(opened);
    if (writer >= 0) close(writer);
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

// Makes sure LUV has a source for ADD or REP: the file word, unless it is
// the source already (reading then goes on after its last END line), or
// the source connected before.  Says why not and returns false when there
// is none.
bool take_source(Session &s, const Line &line, const char *command) {
  if (line.typed.size() > 2) {
    const std::string &file = line.typed[2];
    const bool connected = !s.source.empty() && same_file(file, s.source);
    std::string error;
    if (!connected && !connect_source(s, file, error)) {
      say(" CANNOT READ INSERT SOURCE %s: %s", file.c_str(), upper(error).c_str());
      return false;
    }
  }
  if (!s.source.empty()) return true;
  const std::string name = line.words.size() > 1 ? line.words[1] : "<INSERT NAME>";
  say(" NO INSERT SOURCE FOR %s: TYPE %s %s <FILE>, OR START VELK WITH -s <FILE>",
      line.words.size() > 1 ? ("INSERT " + name).c_str() : command, command, name.c_str());
  return false;
}

// Connects LUU to the file word, if there is one.
bool take_output(Session &s, const Line &line) {
  if (line.typed.size() < 3) return true;
  const std::string &file = line.typed[2];
  if (same_file(file, s.names[0]) || same_file(file, s.names[1])) {
    say(" %s IS A LIBRARY FILE: GET DOES NOT WRITE OVER IT", file.c_str());
    return false;
  }
  errno = 0;
  int rc = velk_unit_open_write(kOutputUnit, file.c_str(), 0);
  if (rc != VELK_UNIT_OK) {
    // errno still holds why the file could not be opened.
    const char *why = errno == ENXIO ? "no process reads from this FIFO"
                      : errno     ? strerror(errno)
                                  : velk_unit_strerror(rc);
    say(" CANNOT WRITE %s: %s", file.c_str(), upper(why).c_str());
    return false;
  }
  VELK_LUNITS.LUU = kOutputUnit;
  s.output = file;
  return true;
}

// The messages of the statuses that ADD and REP share.  verb is "ADDED" or
// "REPLACED"; not_done what the failure left undone ("NOT ADDED").
Outcome report_filing(const Session &s, int64_t status, const std::string &insert,
                      const char *verb, const char *not_done, const char *command) {
  switch (status) {
    case 1:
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
  int rc = velk_unit_open_read(kSourceUnit, file.c_str());
  if (held >= 0) close(held);
  if (rc != VELK_UNIT_OK) {
    error = velk_unit_strerror(rc);
    return false;
  }
  s.source = file;
  return true;
}

Outcome run_add(Session &s, const Line &line) {
  if (!take_source(s, line, "ADD")) return Outcome::kFailed;
  int64_t name[kLineWords];
  blank_name(name);
  int64_t status = 0;
  VELK_IFADD(line.cmd, name, &status, &s.settings.maxrec);
  return report_filing(s, status, insert_name(name), "ADDED", "NOT ADDED", "ADD");
}

Outcome run_rep(Session &s, const Line &line) {
  if (!take_source(s, line, "REP")) return Outcome::kFailed;
  // Looked up first only to tell a replacement from a first filing.
  std::string looked_up;
  const bool existed = call_with_name(VELK_CHE, line, looked_up) == 0;

  int64_t name[kLineWords];
  blank_name(name);
  int64_t status = 0;
  VELK_REP(line.cmd, name, &status, &s.settings.maxrec);
  if (status == 0) status = 1;  // filed; REP's 0 is ADD's 1
  return report_filing(s, status, insert_name(name), existed ? "REPLACED" : "ADDED",
                       existed ? "NOT REPLACED" : "NOT ADDED", "REP");
}

Outcome run_get(Session &s, const Line &line) {
  if (!take_output(s, line)) return Outcome::kFailed;
  std::string insert;
  switch (call_with_name(VELK_GET, line, insert)) {
    case 0: {
      const std::string lines = count_of(VELK_IFCHEK.INSLEN, "LINE", "LINES");
      if (s.output.empty()) {
        say(" INSERT %s COPIED: %s", insert.c_str(), lines.c_str());
      } else {
        say(" INSERT %s COPIED TO %s: %s", insert.c_str(), s.output.c_str(), lines.c_str());
      }
      return Outcome::kDone;
    }
    case 1:
      say(" INSERT %s NOT FOUND: NOTHING COPIED", insert.c_str());
      return Outcome::kFailed;
    default:
      return want_name("GET", true);
  }
}

}  // namespace host
