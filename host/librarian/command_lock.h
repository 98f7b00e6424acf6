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

// The start of a command that uses the library: takes the lock of mode
// (VELK_LOCK_SHARED or VELK_LOCK_EXCLUSIVE), waiting up to --wait, follows
// the library name to another file if another process packed, and reads
// the header record again (quiet: without the notice of a library that has
// none).  When the wait runs out, says so on standard error naming the
// command what that was not carried out (nullptr: the start), sets
// timed_out and returns false.
bool begin_command(Session &s, int mode, const char *what, bool quiet = true);

// The end of a command: its output has been handed over; lets go of the lock.
void end_command(Session &s);

}  // namespace host
