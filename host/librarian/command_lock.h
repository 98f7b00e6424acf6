// command_lock.h -- the lock each command of a session takes on the library
// file (shared to read, exclusive to write), and the library units it is
// taken through.
#pragma once

#include "librarian/session.h"

namespace host {

// Assigns the library units their names (the library, its sibling), asks
// for shared access on both and connects the current one (VELK_DEFFLE).
void connect_library_units(Session &s);

// A unit whose output nobody sees (/dev/null), for what the system would
// say again; LUO itself when it cannot be connected.
int64_t quiet_unit();

enum class Begun {
  kYes,       // the lock is held and the header read
  kTimedOut,  // the wait ran out (said; timed_out set)
  kRefused,   // the library went away or was emptied under the session
              // (said): the command fails, the session goes on
};

// The start of a command that uses the library: takes the lock of mode
// (VELK_LOCK_SHARED or VELK_LOCK_EXCLUSIVE), waiting up to --wait, follows
// the library name to another file if another process packed, and reads
// the header record again (quiet: without the notice of a library that has
// none).  When the wait runs out, says so on standard error naming the
// command what that was not carried out (nullptr: the start) and sets
// timed_out.  A name that names nothing now is never connected (that
// would make an empty file): the session goes on as one without a
// library (library_missing), where only INI makes one.  A library that
// another process cut to nothing is refused once, then is a file without
// a library.  Nothing is held unless it returns kYes.
Begun begin_command(Session &s, int mode, const char *what, bool quiet = true);

// The end of a command: its output has been handed over; lets go of the lock.
void end_command(Session &s);

}  // namespace host
