// tools.h -- the tools of velk beyond the librarian's session, chosen by
// the first argument: `velk TOOL ARGUMENTS...`.
//
// Any other first argument keeps its meaning (options and a LIBRARY), so a
// library file named like a tool is given with a path (`./check`).  Each
// tool parses its arguments by its option table (shared/opt.h), answers
// --help, and returns the exit status of the process, following the
// statuses of the session: 0 success, 1 a negative answer or a failed
// item, 2 a usage error or a failure that ends the tool, 75 the library
// held by another process for all of --wait.  The check is also what the
// librarian's --check runs (check_when_unlocked).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shared/opt.h"

namespace host {

// argv[0] is the tool word; argc counts it.
using ToolMain = int (*)(int argc, char **argv);

struct Tool {
  const char *word;             // the first argument that chooses the tool
  const opt::Command *options;  // its option table, usage line and --help
  const char *summary;          // one line of what it does
  ToolMain run;
};

// The tool that word names, or nullptr.
const Tool *find_tool(const char *word);

// The lines of velk --help that list the tools.
std::string tools_help();

// The option tables of the tools, in the order of velk --help.
std::vector<const opt::Command *> tool_options();

// The option table of each tool, in its own file.
extern const opt::Command check_options;
extern const opt::Command expand_options;
extern const opt::Command export_options;
extern const opt::Command import_options;
extern const opt::Command grep_options;
extern const opt::Command snapshot_options;

// The tools.  Each lives in a file of its own.
int run_check_tool(int argc, char **argv);
int run_expand_tool(int argc, char **argv);  // expand_tool.cpp
int run_export_tool(int argc, char **argv);  // export_tool.cpp
int run_import_tool(int argc, char **argv);  // import_tool.cpp
int run_grep_tool(int argc, char **argv);    // grep_tool.cpp
int run_snapshot_tool(int argc, char **argv);  // snapshot_tool.cpp

// The integrity check of the library at path (check_library), under a
// shared lock taken first, waiting up to wait_seconds for a command that
// writes; kExitTimedOut when the wait ran out (said through the voice,
// and under json in an object with ok false and the message in errors).
int check_when_unlocked(const char *path, int64_t wait_seconds, bool json = false);

// velk check --json: the check of path as one JSON object on out.  Returns
// the exit status: 0 sound, 1 not.
int check_library_json(const char *path, std::FILE *out);

}  // namespace host
