// session.h -- one librarian session: the library and the user's files it
// is connected to, and whether any command has failed.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace host {

// Unit numbers.  5 and 6 are standard input and output; 19 and 20 are the
// library pair, fixed by the system.
constexpr int64_t kTerminalIn = 5;
constexpr int64_t kTerminalOut = 6;
constexpr int64_t kLibraryUnits[2] = {19, 20};
constexpr int64_t kOutputUnit = 7;  // LUU when GET writes to a file
constexpr int64_t kSourceUnit = 8;  // LUV
constexpr int64_t kScriptUnit = 9;  // LUI and the command lines given with -c

struct Session {
  Settings settings;
  // The library's file name: LIBRARY, or the file it links to.
  std::string library_file;
  // The library file and its sibling, which keeps the library as it was
  // before the last pack.  After every pack the current library unit's
  // file is the one named library_file.
  std::string names[2];
  std::string source;        // the file LUV reads; empty while there is none
  std::string output;        // the file LUU writes; empty for standard output
  bool has_library = false;  // the header record was read, or INI made one
  bool failed = false;       // some command failed
  bool interactive = false;  // commands come from a terminal
  bool locks = true;         // false on a file system that keeps no locks
  bool timed_out = false;    // a command waited for all of --wait in vain
};

// The file that keeps the library as it was before the last pack.
std::string sibling_name(const std::string &library);

// The start-up sequence: blocks, units, library unit, header record.  The
// system ends the process itself when the library cannot be connected (not
// a library).  Returns false with error set when one of the user's files
// cannot be used, or with timed_out set (and the message given) when
// another process held the library for all of --wait.  The command script
// and the insert source are tried before the library is connected, so
// nothing has been written when one of them fails; the output file (-o) is
// tried after it, so by then the library file has been connected, and made
// when it did not exist.
bool start(Session &s, std::string &error);

// Reads and carries out commands from LUI until EX or the end of input.  Returns
// the exit status: 0 when every command succeeded, kExitTimedOut when one
// waited in vain for its lock, else 1.  A time-out ends a session that
// does not read from a terminal: the commands after it may rely on it.
int run(Session &s);

// Assigns the library units their names (the library, its sibling), asks
// for shared access on both and connects the current one (VELK_DEFFLE).
void connect_library_units(Session &s);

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

// Writes one message line to the terminal, after whatever the system wrote
// there.  A failed write ends the process with status 2.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes one of the host's own messages to standard error, as
// "velk: MESSAGE", after whatever the system wrote on the terminal.
void tell(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Whether paths a and b name the same existing file.
bool same_file(const std::string &a, const std::string &b);

}  // namespace host
