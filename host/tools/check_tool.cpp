// check_tool.cpp -- velk check: the integrity check of a library under a
// shared lock, its report as text or as one JSON object (velk check --json),
// for scripts: the verdict, the counts and each problem with its kind and
// records.
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "check/check.h"
#include "shared/json.h"
#include "shared/lock.h"
#include "tools/tools.h"

namespace host {
namespace {

// The kind of a finding as the object names it.  A switch without a
// default, so that a new kind cannot be left without a name.
const char *kind_name(Finding kind) {
  switch (kind) {
    case Finding::kOpen: return "open";
    case Finding::kNotRegular: return "not_regular";
    case Finding::kEmpty: return "empty";
    case Finding::kForm: return "form";
    case Finding::kNoNewline: return "no_newline";
    case Finding::kHeader: return "header";
    case Finding::kNlines: return "nlines";
    case Finding::kNxtdir: return "nxtdir";
    case Finding::kNxtrec: return "nxtrec";
    case Finding::kShort: return "short";
    case Finding::kDirUnreadable: return "directory_unreadable";
    case Finding::kDirMissing: return "directory_missing";
    case Finding::kDeletedName: return "deleted_name";
    case Finding::kBlankName: return "blank_name";
    case Finding::kNegativeCount: return "negative_count";
    case Finding::kOutside: return "outside";
    case Finding::kOverlap: return "overlap";
    case Finding::kNote: return "note";
    case Finding::kLeftover: return "leftover";
    case Finding::kDuplicate: return "duplicate";
    case Finding::kPartial: return "partial";
    case Finding::kBusy: return "busy";
    case Finding::kUnfinishedDelete: return "unfinished_delete";
    case Finding::kControlName: return "control_name";
  }
  return "unknown";
}

}  // namespace

int check_library_json(const char *path, std::FILE *out) {
  const Report r = check_file(path);
  size_t damage = 0, leftovers = 0;
  std::string problems = "[";
  for (const Problem &p : r.problems) {
    const bool is_bad = is_damage(p.kind);
    if (is_bad) ++damage;
    else if (p.kind != Finding::kBusy) ++leftovers;
    problems += problems.size() > 1 ? "," : "";
    problems += std::string("{\"kind\":\"") + kind_name(p.kind) + "\",\"damage\":" +
                (is_bad ? "true" : "false") + ",\"first\":" + std::to_string(p.first) +
                ",\"last\":" + std::to_string(p.last) + ",\"text\":" + json_string(p.text) + "}";
  }
  problems += "]";
  const bool sound = r.sound();
  std::string object = "{\"command\":\"check\",\"status\":" + std::to_string(sound ? 0 : 1) +
                       ",\"ok\":" + (sound ? "true" : "false") + ",\"library\":" + json_string(path) +
                       ",\"sound\":" + (sound ? "true" : "false") +
                       ",\"damage\":" + std::to_string(damage) +
                       ",\"leftovers\":" + std::to_string(leftovers);
  if (r.header_read) {
    object += ",\"records\":" + std::to_string(r.records) + ",\"inserts\":" + std::to_string(r.live.size()) +
              ",\"deleted\":" + std::to_string(r.deleted) + ",\"directory_used\":" + std::to_string(r.nlines) +
              ",\"directory_size\":" + std::to_string(r.ndirsz);
  }
  object += ",\"problems\":" + problems + "}\n";
  fputs(object.c_str(), out);
  fflush(out);
  return sound ? 0 : 1;
}

int run_check_tool(int argc, char **argv) {
  static const option kLong[] = {{"help", no_argument, nullptr, 'h'},
                                 {"json", no_argument, nullptr, 'j'},
                                 {"wait", required_argument, nullptr, 'w'},
                                 {nullptr, 0, nullptr, 0}};
  const char *const again = "Try 'velk check --help' for more information.\n";
  opterr = 0;
  optind = 0;
  bool json = false;
  int64_t wait = kDefaultWaitSeconds;
  std::string error;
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
  if (fd >= 0) close(fd);  // lets go of the shared lock
  return status;
}

}  // namespace host
