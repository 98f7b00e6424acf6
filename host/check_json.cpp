// check_json.cpp -- the integrity check's report as one JSON object (velk
// check --json), for scripts: the verdict, the counts and each problem with
// its kind and records.
#include <cstdio>
#include <string>

#include "check.h"
#include "session.h"
#include "tools.h"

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
    case Finding::kLeftover: return "leftover";
    case Finding::kDuplicate: return "duplicate";
    case Finding::kPartial: return "partial";
    case Finding::kBusy: return "busy";
    case Finding::kControlName: return "control_name";
  }
  return "unknown";
}

}  // namespace

// Takes the report from check_file, builds the problems array and both tallies in one pass, then
// wraps them in the object. A file that cannot be opened comes back as a report with a damage
// problem, so the object is still written, with status 1.
int check_library_json(const char *path, std::FILE *out) {
  const Report r = check_file(path);
  size_t damage = 0, leftovers = 0;
  std::string problems = "[";
  for (const Problem &p : r.problems) {
    const bool is_bad = is_damage(p.kind);
    // A busy library adds to neither tally, though it is still listed below; a control_name note
    // does add to leftovers.
    if (is_bad) ++damage;
    else if (p.kind != Finding::kBusy) ++leftovers;
    // The opening bracket makes the size 1, so the first problem gets no comma and each later one
    // does.
    problems += problems.size() > 1 ? "," : "";
    // The text goes through json_string because it can quote field bytes, which brings double
    // quotes and backslashes; the kind names are plain words. A first of 0 means the file as a
    // whole.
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
  // Without a readable header these counts would be defaults, not findings, so their keys are left
  // out; a reader must not expect them when, say, the file is empty.
  if (r.header_read) {
    object += ",\"records\":" + std::to_string(r.records) + ",\"inserts\":" + std::to_string(r.live.size()) +
              ",\"deleted\":" + std::to_string(r.deleted) + ",\"directory_used\":" + std::to_string(r.nlines) +
              ",\"directory_size\":" + std::to_string(r.ndirsz);
  }
  object += ",\"problems\":" + problems + "}\n";
  fputs(object.c_str(), out);
  fflush(out);
  // The same value as the object's status: 0 even with leftovers, 1 on any damage.
  return sound ? 0 : 1;
}

}  // namespace host
