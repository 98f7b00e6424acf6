// pending.h -- the one registry of the files that the host is writing
// under a hidden name and has not given their names yet.
//
// Each such file is registered the moment it exists, and forgotten once it
// has its name or has been removed.  Whatever ends the process first -- an
// interrupt (^C), SIGTERM or SIGHUP, a return from main, or exit() from
// the system's own ends (a failed write, STOP) -- removes every file still
// registered.  A signal that the process was started ignoring (nohup, a
// background job) stays ignored.  The registry is a fixed table that the
// signal handler may read at any instant: a slot's name is written before
// the slot is marked in use, and unmarked before it is used again.
// (A process killed by SIGKILL leaves its files: the pack sweeps those.)
#pragma once

#include <signal.h>

#include <string>

namespace host::pending {

// Holds the ending signals back while a file is created and registered,
// so that none can come between the two: one that comes meanwhile is
// taken when the hold ends, with the file registered.  Each hold puts the
// handlers in place on the signals whose action is the default.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;

 private:
  sigset_t before_;
  bool holding_ = false;
};

// Registers path (made just now, under a Hold); returns its slot, or -1
// when the table is full or the name too long (the file is then not
// removed for the process: the caller goes on all the same).
int add(const std::string &path);

// Forgets slot (the file has its name now, or is gone); -1 is ignored.
void forget(int slot);

// Removes every registered file and forgets it: what the handlers do.
void remove_all();

}  // namespace host::pending
