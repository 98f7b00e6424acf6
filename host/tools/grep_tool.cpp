// grep_tool.cpp -- velk grep [OPTION]... PATTERN [LIBRARY]...: the lines of
// the live inserts that match, with grep's options, output and exit
// statuses; each insert stands where grep has a file.
//
// Each line of an insert, without its trailing blanks, is matched on its
// own by the tool's own matcher (tools/grep_pattern.h), whose time grows
// with the text times the pattern and whose memory the pattern bounds; a
// pattern past its limits is refused before anything is read.  The
// libraries are read one after another, each under its shared lock for
// the time it is searched.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/grep_pattern.h"
#include "tools/library_view.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace host {
namespace {

enum {
  kBasic = 1, kExtended, kFixed, kPattern, kIcase, kInvert, kWord, kWholeLine, kCount, kNames, kQuiet,
  kLineNumber, kRecord, kWait
};

constexpr opt::Spec kOptions[] = {
    {.id = kExtended, .short_name = "E", .help = "PATTERN is an extended regular expression"},
    {.id = kFixed, .short_name = "F", .help = "PATTERN is a fixed string"},
    {.id = kBasic, .short_name = "G", .help = "PATTERN is a basic regular expression (the default)"},
    {.id = kPattern, .short_name = "e", .value_name = "PATTERN", .value = opt::Value::kText,
     .help = "match PATTERN (repeatable: a line matches when any\ndoes); every operand is then a LIBRARY",
     .repeatable = true},
    {.id = kIcase, .short_name = "i", .help = "ignore case"},
    {.id = kInvert, .short_name = "v", .help = "select the lines that do not match"},
    {.id = kWord, .short_name = "w", .help = "match only whole words"},
    {.id = kWholeLine, .short_name = "x", .help = "match only whole lines"},
    {.id = kCount, .short_name = "c", .help = "print only a count of selected lines per insert:\nNAME:COUNT"},
    {.id = kNames, .short_name = "l", .help = "print only the name of each insert with a selected\nline"},
    {.id = kQuiet, .short_name = "q", .help = "print nothing; exit 0 at the first selected line"},
    {.id = kLineNumber, .short_name = "n", .help = "add the line's number in the insert: NAME:LINE:text"},
    {.id = kRecord, .long_name = "record", .help = "add the line's record number: NAME:RECORD:text\n(with -n: NAME:LINE:RECORD:text)"},
    wait_option(kWait, "wait so long for a command that writes (default 60)", false),
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Print each line of the live inserts of LIBRARY that matches PATTERN, a\n"
    "POSIX basic regular expression, as NAME:text: the insert's name and the\n"
    "line without trailing blanks; LIBRARY:NAME:text when more than one\n"
    "LIBRARY is given.  A PATTERN holding newlines is a pattern for each of\n"
    "its lines.\n";
const char kMore[] =
    "Under -w a match must have neither a letter, a digit nor '_' beside it.\n"
    "-c gives a count for every live insert, as grep -c does for every file;\n"
    "-l wins over -c, and -q over both.\n"
    "Exit status 0 when a line was selected, 1 when none was, 2 on an error\n"
    "(also when a line was selected, unless -q found one), 75 when a command\n"
    "that writes held a LIBRARY for all of --wait.\n";

enum class Output { kLines, kCount, kNames, kQuiet };

struct Flags {
  bool invert = false, line_number = false, record = false;
  Output output = Output::kLines;
};

// Whether standard output is a terminal, asked once: there the lines are
// shown with their control bytes as '?', since an insert's text may hold
// an escape sequence that would work the terminal.  A file or a pipe gets
// the bytes as the library holds them.
bool g_terminal = false;

void print_line(const std::string &line) {
  put_text(stdout, line, g_terminal);
  putchar('\n');
}

// Searches one insert, printing what f asks for under prefix (NAME, or
// LIBRARY:NAME); returns whether a line was selected.
bool search(const LibraryView &v, const Entry &e, Pattern &pattern, const Flags &f, const std::string &prefix) {
  int64_t selected = 0;
  for (int64_t i = 0; i < e.count; ++i) {
    const char *line = v.line(e, i);
    const size_t n = trimmed_length(line);
    if (pattern.matches(std::string_view(line, n)) == f.invert) continue;
    ++selected;
    if (f.output == Output::kQuiet) return true;
    if (f.output == Output::kNames) {
      print_line(prefix);
      return true;
    }
    if (f.output == Output::kCount) continue;
    std::string where = prefix + ":";
    if (f.line_number) where += std::to_string(i + 1) + ":";
    if (f.record) where += std::to_string(e.start + i) + ":";
    print_line(where + std::string(line, n));
  }
  if (f.output == Output::kCount) print_line(prefix + ":" + std::to_string(selected));
  return selected > 0;
}

// What the arguments ask for.
struct Request {
  Flags f;
  PatternOptions options{.syntax = Syntax::kBasic};
  std::vector<std::string> patterns;  // of -e, else the first operand
  bool given_by_e = false;
  int64_t wait = kDefaultWaitSeconds;
};

void read_options(const opt::Parsed &args, Request &r) {
  for (const opt::Given &g : args.given) {
    switch (g.spec->id) {
      case kBasic: r.options.syntax = Syntax::kBasic; break;
      case kExtended: r.options.syntax = Syntax::kExtended; break;
      case kFixed: r.options.syntax = Syntax::kFixed; break;
      case kPattern:
        r.patterns.push_back(g.value);
        r.given_by_e = true;
        break;
      case kIcase: r.options.icase = true; break;
      case kWord: r.options.word = true; break;
      case kWholeLine: r.options.line = true; break;
      case kInvert: r.f.invert = true; break;
      case kLineNumber: r.f.line_number = true; break;
      case kRecord: r.f.record = true; break;
      case kCount:
        if (r.f.output == Output::kLines) r.f.output = Output::kCount;
        break;
      case kNames:
        if (r.f.output != Output::kQuiet) r.f.output = Output::kNames;
        break;
      case kQuiet: r.f.output = Output::kQuiet; break;
      case kWait: r.wait = g.number; break;
      default: break;
    }
  }
}

// Searches each library in turn; returns the exit status.  A library
// that cannot be read is reported and the next searched, as grep goes on
// past a file it cannot read.
int search_libraries(const std::vector<std::string> &libraries, Pattern &matcher, const Request &r) {
  const bool several = libraries.size() > 1;
  bool any = false, failed = false, held = false;
  for (const std::string &library : libraries) {
    LibraryView view;
    std::string error;
    if (!view.open(library, error, r.wait)) {
      tell(error);
      (view.timed_out() ? held : failed) = true;
      continue;
    }
    for (const Entry &e : view.inserts()) {
      const std::string name = trimmed_name(e.name);
      if (search(view, e, matcher, r.f, several ? library + ":" + name : name)) any = true;
      if (any && r.f.output == Output::kQuiet) return 0;
    }
  }
  if (fflush(stdout) != 0 || ferror(stdout)) {
    tell("cannot write the output");
    return 2;
  }
  if (failed) return 2;
  if (held) return kExitTimedOut;
  return any ? 0 : 1;
}

}  // namespace

constinit const opt::Command grep_options = {
    .name = "velk grep", .operands = "PATTERN [LIBRARY]...", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22, .environment = kToolEnvironment};

int run_grep_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(grep_options, argc, argv, args); done >= 0) return done;
  Request r;
  read_options(args, r);
  std::vector<std::string> libraries = args.operands;
  if (!r.given_by_e) {
    if (libraries.empty()) return opt::usage_error(grep_options, "give PATTERN and LIBRARY");
    r.patterns.push_back(libraries.front());
    libraries.erase(libraries.begin());
  }
  if (libraries.empty() && library_from_environment()) libraries.push_back(default_library());
  if (libraries.empty()) return opt::usage_error(grep_options, r.given_by_e ? "give LIBRARY" : "give PATTERN and LIBRARY");
  for (const std::string &library : libraries) {
    if (library.empty()) return opt::usage_error(grep_options, "a LIBRARY may not be empty");
  }
  std::string error;
  size_t which = 0;
  Pattern matcher;
  if (!matcher.compile(r.patterns, r.options, error, &which)) {
    // A pattern that is not well formed is named; so is the one pattern
    // past a limit, where several are past it together.
    const size_t n = r.patterns.size();
    tell(which < n || n == 1 ? "bad pattern '" + r.patterns[std::min(which, n - 1)] + "': " + error
                             : "bad patterns: " + error);
    return 2;
  }
  g_terminal = is_terminal(STDOUT_FILENO);
  return search_libraries(libraries, matcher, r);
}

}  // namespace host
