// grep_tool.cpp -- velk grep [-i] [-n] [-l] PATTERN LIBRARY: the lines of
// the live inserts that match a POSIX extended regular expression.
//
// Each line of an insert, without its trailing blanks, is matched on its
// own by the tool's own matcher (tools/grep_pattern.h), whose time grows
// with the text times the pattern and whose memory the pattern bounds; a
// pattern past its limits is refused before anything is read.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/grep_pattern.h"
#include "tools/library_view.h"
#include "shared/lock.h"
#include "tools/tools.h"

namespace host {
namespace {

const char kUsage[] =
    "Usage: velk grep [-i] [-n] [-l] [--wait SECONDS] PATTERN LIBRARY\n"
    "Print each line of the live inserts of LIBRARY that matches PATTERN, a\n"
    "POSIX extended regular expression, as NAME:LINE:text: the insert's name,\n"
    "the line's number in the insert (from 1), and the line without trailing\n"
    "blanks.\n"
    "  -i              ignore case\n"
    "  -n              add the line's record number: NAME:LINE:RECORD:text\n"
    "  -l              print only the name of each insert with a matching line\n"
    "  --wait SECONDS  wait so long for a command that writes (default 60)\n"
    "Exit status 0 when a line matched, 1 when none did, 2 on an error, 75 when\n"
    "a command that writes held LIBRARY for all of --wait.\n";

struct Flags {
  bool icase = false, record = false, names = false;
};

int fail(const std::string &message) {
  fprintf(stderr, "velk grep: %s\n", message.c_str());
  return 2;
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
      printf("%s\n", name.c_str());
      return true;
    }
    if (f.record) {
      printf("%s:%lld:%lld:", name.c_str(), static_cast<long long>(i + 1), static_cast<long long>(e.start + i));
    } else {
      printf("%s:%lld:", name.c_str(), static_cast<long long>(i + 1));
    }
    fwrite(line, 1, n, stdout);
    putchar('\n');
  }
  return any;
}

}  // namespace

int run_grep_tool(int argc, char **argv) {
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'}, {"wait", required_argument, nullptr, 'w'}, {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 0;
  Flags f;
  int64_t wait = kDefaultWaitSeconds;
  std::string error;
  for (int c; (c = getopt_long(argc, argv, "+inlh", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'h': fputs(kUsage, stdout); return 0;
      case 'i': f.icase = true; break;
      case 'n': f.record = true; break;
      case 'l': f.names = true; break;
      case 'w':
        if (!parse_wait(optarg, wait, error)) return fail(error);
        break;
      default:
        fprintf(stderr, "velk grep: unknown option '%s'\nTry 'velk grep --help' for more information.\n",
                argv[optind - 1]);
        return 2;
    }
  }
  if (argc - optind != 2 || !argv[optind + 1][0]) {
    fprintf(stderr, "velk grep: give PATTERN and LIBRARY\nTry 'velk grep --help' for more information.\n");
    return 2;
  }
  Pattern pattern;
  if (!pattern.compile(argv[optind], f.icase, error)) {
    return fail(std::string("bad pattern '") + argv[optind] + "': " + error);
  }
  LibraryView view;
  if (!view.open(argv[optind + 1], error, wait)) {
    fail(error);
    return view.timed_out() ? kExitTimedOut : 2;
  }
  bool any = false;
  for (const Entry &e : view.inserts()) {
    if (search(view, e, pattern, f, trimmed_name(e.name))) any = true;
  }
  if (fflush(stdout) != 0 || ferror(stdout)) return fail("cannot write the output");
  return any ? 0 : 1;
}

}  // namespace host
