// lock.h -- sharing a library with other processes: the lock each command
// takes on the library file, and waiting for it.
//
// Readers (CHE, NUM, DIR, DUM, GET and the tools that only read) take a
// shared lock, writers (ADD, REP, DEL, INI, PAC) an exclusive one, for one
// command at a time: a session at its prompt holds none.  The lock is
// flock(2) on the library file itself, so it goes with the process however
// the process ends, and there is no lock file to clean up.  A waiting
// writer marks the file with a lock of its own (see the gate in lock.cpp),
// which readers that come later wait behind: writers are not starved.
#pragma once

#include <cstdint>
#include <string>

#include "shared/opt.h"

namespace host {

// How long a command waits for its lock when --wait is not given.  Readers
// never wait for readers; a reader waits only for a command that writes,
// which takes milliseconds, and a pack of a large library seconds: a
// parallel build of many readers never notices another build or a writer.
constexpr int64_t kDefaultWaitSeconds = 60;
// The largest --wait: a day.
constexpr int64_t kMaxWaitSeconds = 86400;

// The exit status of a command that was not carried out because another
// process held the library for all of --wait.
constexpr int kExitTimedOut = 75;

// The --wait SECONDS row of a command's option table: a whole number from
// 0 to kMaxWaitSeconds; help says what the command waits for.
constexpr opt::Spec wait_option(int id, const char *help, bool in_usage = true) {
  return {.id = id, .long_name = "wait", .value_name = "SECONDS", .value = opt::Value::kNumber, .help = help,
          .min = 0, .max = kMaxWaitSeconds, .unit = "seconds", .in_usage = in_usage};
}

enum class Locked {
  kYes,       // the lock is held
  kTimedOut,  // another process held the file for all of the wait
  kNoLocks,   // the file system keeps no locks (nothing is held)
  kFailed,    // the lock call failed otherwise (error says why)
};

// A wait for one lock: its end, and what the line shown on a terminal after
// about a second says.  A writer's wait comes before the readers that come
// after it: while a writer waits for its exclusive lock, readers that come
// then wait behind it (for ten seconds at most) before they take their
// shared one, so that readers that follow one another closely cannot keep
// a writer out.  A process that holds a lock taken by lock_fd already does
// not wait behind a writer: it may be what the writer waits for.
class Wait {
 public:
  // file names the library: in the line on a terminal, and for the
  // writers' mark that lock_unit looks for or makes (opened by this name).
  Wait(int64_t seconds, std::string file);
  // Takes the lock of a library unit connected with shared access.
  Locked lock_unit(int64_t unit, int mode, std::string &error);
  // Takes a flock (LOCK_SH or LOCK_EX) on an open file.
  Locked lock_fd(int fd, int operation, std::string &error);

 private:
  template <typename Try>
  Locked wait_for(Try try_for_ms);
  int64_t deadline_ms_;
  std::string file_;
  bool told_ = false;
};

// "FILE: in use by another process for all of N seconds" (N 0: without
// "for all of ...").
std::string in_use_text(const std::string &file, int64_t seconds);

// The message of a wait of seconds that ran out, for the voice: "FILE: in
// use by another process ...; OUTCOME, nothing changed".  outcome says
// what was not done ("ADD not carried out").
std::string timed_out_message(const std::string &file, int64_t seconds, const std::string &outcome);

// For the tools that only read a library: opens path for reading under a
// shared lock, waiting up to seconds.  A library packed by another process
// while this one waited is followed to its new file.  Returns the open
// file, which holds the lock until it is closed, or -1 with error set
// (the reason, without the path; *timed_out true when the wait ran out:
// report it with timed_out_message or in_use_text and exit kExitTimedOut).
// A file that is not a regular file is returned open and unlocked, for the
// caller to refuse.  On a file system without
// locks the file is opened without one, after a warning (through the voice).
int open_for_reading(const std::string &path, int64_t seconds, std::string &error, bool *timed_out);

}  // namespace host
