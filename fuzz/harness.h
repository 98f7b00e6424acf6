// harness.h -- what the fuzz targets share: a scratch directory, a fresh
// system for every input, and the ends of the process turned into a
// return to the target.
//
// The fuzz build links end_process.cpp in place of the system's own: every
// end of the process (an I/O failure, a stop code) hands its output over as
// usual and then throws Ended, which run() catches.  Between inputs every
// unit the targets use is closed and the data blocks are set up anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace fuzz {

// Thrown by end_process: the process would have ended with status.
struct Ended {
  int status;
};

// Units the targets use.
constexpr int64_t kLibrary = 19, kPair = 20;  // the library units, fixed by the system
constexpr int64_t kOutput = 30;               // LUO and LUU: /dev/null
constexpr int64_t kCommands = 31;             // LUI: the command lines (the answer to INI too)
constexpr int64_t kSource = 32;               // LUV

// An absolute path in the target's scratch directory (made once).
std::string scratch(const char *name);

// Writes bytes to a file, replacing it.
void write_file(const std::string &path, const uint8_t *data, size_t size);
std::string read_file(const std::string &path);

// Closes every unit of a previous input, clears the data blocks, runs
// VELK_VELKBK and sets the units: library units 19 and 20 assigned to the
// files "lib" and "lib2" of the scratch directory, output to /dev/null.
void reset();

// Runs body; returns -1 when it returned, else the status it ended with.
int run(const std::function<void()> &body);

// The 20-column command line of text (cut or blank-filled), as character
// words.
void command_line(const std::string &text, int64_t *cmd);

// Stops the fuzzer with a message when a property fails.
[[noreturn]] void fail(const std::string &what);

}  // namespace fuzz
