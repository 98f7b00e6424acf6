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
  // The file names of units 19 and 20.  After every successful pack the
  // current library unit's file is the one named library_file.
  std::string names[2];
  std::string source;        // the file LUV reads; empty while there is none
  std::string output;        // the file LUU writes; empty for standard output
  bool has_library = false;  // the header record was read, or INI made one
  bool failed = false;       // some command failed
};

// The file that keeps the library as it was before the last pack.
std::string sibling_name(const std::string &library);

// The start-up sequence: blocks, units, library unit, header record.  The
// system ends the process itself when the library cannot be connected (in
// use, not a library).  Returns false with error set when one of the user's
// files cannot be used.  The command script and the insert source are
// tried before the library is connected, so nothing has been written when
// one of them fails; the output file (-o) is tried after it, so by then the
// library file has been connected, and made when it did not exist.
bool start(Session &s, std::string &error);

// Reads and carries out commands from LUI until EX or the end of input.  Returns
// the exit status: 0 when every command succeeded, else 1.
int run(Session &s);

// Writes one message line to the terminal, after whatever the system wrote
// there.  A failed write ends the process with status 2.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Whether paths a and b name the same existing file.
bool same_file(const std::string &a, const std::string &b);

}  // namespace host
