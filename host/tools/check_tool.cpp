// check_tool.cpp -- velk check: the integrity check of a library under a
// shared lock, its report as text or as one JSON object (velk check --json),
// for scripts: the verdict, the counts and each problem with its kind and
// records.  The librarian's --check runs the same check_when_unlocked.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/check.h"
#include "shared/fs.h"
#include "shared/json.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/voice.h"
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

enum { kJson = 1, kWait };

constexpr opt::Spec kOptions[] = {
    {.id = kJson, .long_name = "json", .help = "the verdict and the problems as one JSON object", .in_usage = true},
    wait_option(kWait, "wait so long for a command that writes (0: fail at\nonce; default 60)"),
    opt::kHelpSpec,
};

// The --help text around the options.
const char kAbout[] =
    "Check LIBRARY without changing it: one line for each problem found, then\n"
    "a summary.\n";
const char kMore[] =
    "Exit status 0 when the library is sound, 1 when it is not, 2 on a usage\n"
    "error, 75 when a command held the library for all of the wait.\n";

}  // namespace

constinit const opt::Command check_options = {
    .name = "velk check", .operands = "[LIBRARY]", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22, .environment = kToolEnvironment};

int check_library_json(const char *path, std::FILE *out) {
  const Report r = check_file(path);
  int64_t damage = 0, leftovers = 0;
  JsonList problems;
  for (const Problem &p : r.problems) {
    const bool is_bad = is_damage(p.kind);
    if (is_bad) ++damage;
    else if (p.kind != Finding::kBusy) ++leftovers;
    problems.object(JsonObject()
                        .text("kind", kind_name(p.kind))
                        .boolean("damage", is_bad)
                        .number("first", p.first)
                        .number("last", p.last)
                        .text("text", p.text));
  }
  const bool sound = r.sound();
  JsonObject o;
  o.text("command", "check")
      .number("status", sound ? 0 : 1)
      .boolean("ok", sound)
      .text("library", path)
      .boolean("sound", sound)
      .number("damage", damage)
      .number("leftovers", leftovers);
  if (r.header_read) {
    o.number("records", r.records)
        .number("inserts", static_cast<int64_t>(r.live.size()))
        .number("deleted", r.deleted)
        .number("directory_used", r.nlines)
        .number("directory_size", r.ndirsz);
    // Only a library that keeps case says so: the objects of every other
    // library stay as they were.
    if (r.keeps_case) o.boolean("keeps_case", true);
  }
  o.list("problems", problems);
  fprintf(out, "%s\n", o.str().c_str());
  fflush(out);
  return sound ? 0 : 1;
}

int run_check_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(check_options, argc, argv, args); done >= 0) return done;
  bool json = false;
  int64_t wait = kDefaultWaitSeconds;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kJson) json = true;
    if (g.spec->id == kWait) wait = g.number;
  }
  fill_in_library(args.operands, 1, 0);
  if (args.operands.size() != 1 || args.operands[0].empty()) return opt::usage_error(check_options, "give one LIBRARY");
  return check_when_unlocked(args.operands[0].c_str(), wait, json);
}

int check_when_unlocked(const char *path, int64_t wait_seconds, bool json) {
  std::string error;
  bool timed_out = false;
  int fd = open_for_reading(path, wait_seconds, error, &timed_out);
  if (timed_out) {
    std::vector<std::string> errors;
    keep_messages(&errors);
    tell(timed_out_message(path, wait_seconds, "not checked"));
    keep_messages(nullptr);
    // Under --json the object says it too: not checked, and why.
    if (json) {
      JsonObject o;
      o.text("command", "check").null("status").boolean("ok", false).text("library", path);
      printf("%s\n", o.list("errors", JsonList(errors)).str().c_str());
      fflush(stdout);
    }
    return kExitTimedOut;
  }
  // A file that cannot be opened is the check's to report.
  int status = json ? check_library_json(path, stdout) : check_library(path, stdout);
  if (fd >= 0) fs::close(fd);  // lets go of the shared lock
  return status;
}

}  // namespace host
