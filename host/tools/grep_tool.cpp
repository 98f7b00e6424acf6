// grep_tool.cpp -- velk grep [-i] [-n] [-l] PATTERN LIBRARY: the lines of
// the live inserts that match a POSIX extended regular expression.
//
// Each line of an insert, without its trailing blanks, is matched on its
// own by the tool's own matcher (tools/grep_pattern.h), whose time grows
// with the text times the pattern and whose memory the pattern bounds; a
// pattern past its limits is refused before anything is read.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/grep_pattern.h"
#include "tools/library_view.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

enum { kIcase = 1, kRecord, kNames, kWait };

constexpr opt::Spec kOptions[] = {
    {.id = kIcase, .short_name = "i", .help = "ignore case", .in_usage = true},
    {.id = kRecord, .short_name = "n", .help = "add the line's record number: NAME:LINE:RECORD:text", .in_usage = true},
    {.id = kNames, .short_name = "l", .help = "print only the name of each insert with a matching line",
     .in_usage = true},
    wait_option(kWait, "wait so long for a command that writes (default 60)"),
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Print each line of the live inserts of LIBRARY that matches PATTERN, a\n"
    "POSIX extended regular expression, as NAME:LINE:text: the insert's name,\n"
    "the line's number in the insert (from 1), and the line without trailing\n"
    "blanks.\n";
const char kMore[] =
    "Exit status 0 when a line matched, 1 when none did, 2 on an error, 75 when\n"
    "a command that writes held LIBRARY for all of --wait.\n";

struct Flags {
  bool icase = false, record = false, names = false;
};

int fail(const std::string &message) {
  tell(message);
  return 2;
}

// Whether standard output is a terminal, asked once: there the lines are
// shown with their control bytes as '?', since an insert's text may hold
// an escape sequence that would work the terminal.  A file or a pipe gets
// the bytes as the library holds them.
bool g_terminal = false;

void print_line(const std::string &line) {
  put_text(stdout, line, g_terminal);
  putchar('\n');
}

// Searches one insert; returns whether a line matched.
bool search(const LibraryView &v, const Entry &e, Pattern &pattern, const Flags &f, const std::string &name) {
  bool any = false;
  for (int64_t i = 0; i < e.count; ++i) {
    const char *line = v.line(e, i);
    const size_t n = trimmed_length(line);
    if (!pattern.matches(std::string_view(line, n))) continue;
    any = true;
    if (f.names) {
      print_line(name);
      return true;
    }
    std::string where = name + ":" + std::to_string(i + 1) + ":";
    if (f.record) where += std::to_string(e.start + i) + ":";
    print_line(where + std::string(line, n));
  }
  return any;
}

}  // namespace

constinit const opt::Command grep_options = {
    .name = "velk grep", .operands = "PATTERN [LIBRARY]", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22, .environment = kToolEnvironment};

int run_grep_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(grep_options, argc, argv, args); done >= 0) return done;
  Flags f;
  int64_t wait = kDefaultWaitSeconds;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kIcase) f.icase = true;
    if (g.spec->id == kRecord) f.record = true;
    if (g.spec->id == kNames) f.names = true;
    if (g.spec->id == kWait) wait = g.number;
  }
  fill_in_library(args.operands, 2, 1);
  if (args.operands.size() != 2 || args.operands[1].empty()) {
    return opt::usage_error(grep_options, "give PATTERN and LIBRARY");
  }
  const std::string &pattern = args.operands[0], &library = args.operands[1];
  std::string error;
  Pattern matcher;
  if (!matcher.compile(pattern, f.icase, error)) return fail("bad pattern '" + pattern + "': " + error);
  LibraryView view;
  if (!view.open(library, error, wait)) {
    fail(error);
    return view.timed_out() ? kExitTimedOut : 2;
  }
  g_terminal = is_terminal(STDOUT_FILENO);
  bool any = false;
  for (const Entry &e : view.inserts()) {
    if (search(view, e, matcher, f, trimmed_name(e.name))) any = true;
  }
  if (fflush(stdout) != 0 || ferror(stdout)) return fail("cannot write the output");
  return any ? 0 : 1;
}

}  // namespace host
