// options.h -- the command-line options of velk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/lock.h"
#include "shared/opt.h"

namespace host {

// What the options ask for.
struct Settings {
  std::string library = "inserts.lib";  // the library file
  std::string source;                   // -s: insert source for ADD and REP
  std::string output;                   // -o: where GET writes (empty: standard output)
  int64_t maxrec = 999999;              // limit on library record numbers
  std::vector<std::string> commands;    // -c: commands to run instead of standard input
  bool from_arguments = false;          // at least one -c was given
  std::string script;                   // -f: the file of commands ("-": standard input)
  bool quiet = false;                   // -q: only what a command exists to print
  bool json = false;                    // --json: one JSON object per command
  bool json_array = false;              // --json-array: the objects as one JSON array
  bool bail = false;                    // -e: the session ends at the first command that fails
  bool cut_long_lines = false;          // --cut-long-lines: ADD and REP file 80 columns of longer lines
  bool yes = false;                     // -y: INI's question answered yes
  bool history = true;                  // false under --no-history: no history file
  std::string check;                    // --check: the library to check instead
  int sync = 1;                         // --sync: a velk_sync_policy (1: full)
  int64_t wait_seconds = kDefaultWaitSeconds;  // --wait: how long a command waits for its lock
};

// kCompletion: print the bash completion script (the hidden
// --bash-completion).
enum class Parsed { kRun, kCheck, kHelp, kVersion, kCompletion, kError };

// Reads argv into settings.  On kError, error says what was wrong.
Parsed parse_options(int argc, char **argv, Settings &settings, std::string &error);

// The text of --help; tools is the part that lists the tools.
std::string usage_text(const std::string &tools);

// The librarian's option table, for the completion script.
const opt::Command &librarian_options();

}  // namespace host
