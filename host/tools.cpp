// tools.cpp -- the table of tools and the check tool.
#include "tools.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "check.h"
#include "lock.h"

namespace host {
namespace {

// Each row is the word typed after velk, the synopsis and summary that tools_help prints, and the
// function that runs the tool. Rows are listed in the help in this order.
const Tool kTools[] = {
    {"check", "[--json] [--wait SECONDS] LIBRARY", "check LIBRARY without changing it (as --check)", run_check_tool},
    {"expand", "[-L LIBRARY]... [-o OUTPUT] [OPTION]... SOURCE...",
     "expand the INCLUDE lines of Fortran SOURCEs", run_expand_tool},
    {"export", "[--wait SECONDS] LIBRARY DIR", "write each live insert into DIR as a text file", run_export_tool},
    {"import", "[--size N] [--wait SECONDS] LIBRARY DIR", "make LIBRARY hold exactly the inserts of DIR", run_import_tool},
    {"grep", "[-i] [-n] [-l] [--wait SECONDS] PATTERN LIBRARY", "print the insert lines that match PATTERN", run_grep_tool},
};

}  // namespace

// Matches the whole word, case included. The pointer leads into the static table, so it stays
// valid and is not to be freed; nullptr means that no tool has this name.
const Tool *find_tool(const char *word) {
  for (const Tool &t : kTools) {
    if (strcmp(word, t.word) == 0) return &t;
  }
  return nullptr;
}

std::string tools_help() {
  std::string text = "Tools (velk TOOL --help tells more):\n";
  for (const Tool &t : kTools) {
    std::string left = std::string("  velk ") + t.word + " " + t.synopsis;
    // Summaries start at column 34. A left part of 33 characters is padded by one blank; one of 34
    // or more puts its summary on the next line, as check's does: 7 + 5 + 1 + 33 = 46.
    if (left.size() < 34) left.resize(34, ' ');
    else left += "\n" + std::string(34, ' ');
    text += left + t.summary + "\n";
  }
  return text;
}

int run_check_tool(int argc, char **argv) {
  static const option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                 {"json", no_argument, nullptr, 'j'},
                                 {"wait", required_argument, nullptr, 'w'},
                                 {nullptr, 0, nullptr, 0}};
  const char *const again = "Try 'velk check --help' for more information.\n";
  // getopt's own messages are turned off, since the default case below prints one in this tool's
  // form.
  opterr = 0;
  // Zero makes glibc's getopt start afresh, whatever an earlier scan of other arguments left
  // behind.
  optind = 0;
  bool json = false;
  int64_t wait = kDefaultWaitSeconds;
  std::string error;
  // The leading + ends the scan at the first operand, so options must come before LIBRARY: "check
  // LIB --json" leaves two operands and is a usage error.
  for (int c; (c = getopt_long(argc, argv, "+h", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'h':
        fputs("Usage: velk check [--json] [--wait SECONDS] LIBRARY\n"
              "Check LIBRARY without changing it: one line for each problem found, then\n"
              "a summary.\n"
              "  --json          the verdict and the problems as one JSON object\n"
              "  --wait SECONDS  wait so long for a command that writes (0: fail at\n"
              "                  once; default 60)\n"
              "Exit status 0 when the library is sound, 1 when it is not, 2 on a usage\n"
              "error, 75 when a command held the library for all of the wait.\n",
              stdout);
        return 0;
      case 'j': json = true; break;
      case 'w':
        if (!parse_wait(optarg, wait, error)) {
          fprintf(stderr, "velk check: %s\n%s", error.c_str(), again);
          return 2;
        }
        break;
      default:
        fprintf(stderr, "velk check: unknown option '%s'\n%s", argv[optind - 1], again);
        return 2;
    }
  }
  if (argc - optind != 1 || argv[optind][0] == '\0') {
    fprintf(stderr, "velk check: give one LIBRARY\n%s", again);
    return 2;
  }
  return check_when_unlocked(argv[optind], wait, json);
}

// The descriptor is kept only for its lock, as the check gets the path, not fd. Only a timeout
// ends the call early; after any other failure to open, the check still runs and gives the status.
int check_when_unlocked(const char *path, int64_t wait_seconds, bool json) {
  std::string error;
  bool timed_out = false;
  int fd = open_for_reading(path, wait_seconds, error, &timed_out);
  if (timed_out) {
    fprintf(stderr, "%s\n", timed_out_message(path, wait_seconds, "not checked").c_str());
    return kExitTimedOut;
  }
  // A file that cannot be opened is the check's to report.
  int status = json ? check_library_json(path, stdout) : check_library(path, stdout);
  // Closed only after the check has returned, so that the lock covers all of its reading.
  if (fd >= 0) close(fd);  // lets go of the shared lock
  return status;
}

}  // namespace host
