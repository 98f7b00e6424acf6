// plan.cpp -- the data, the workloads and the sweep behind the plot.
//
// Every library the library's workloads use is written in its text form
// (81 bytes a record); the Fortran baseline gets the same records in the
// form its runtime reads (80 bytes a record).  The limits write the bytes
// the library's own run writes, with the same syncs: dd of zeros for INI,
// a copy of the packed library for PAC, one write from memory for DIR.
#include "plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {
namespace {

namespace fs = std::filesystem;

// 80 characters and a newline.
constexpr int64_t kRecordBytes = 81;
// The sweep also treats this size as a special case, since the libraries w3 and w5 already have
// it.
constexpr int64_t kBig = 999998;  // records: the header holds NXTREC 999999 at most

// Workload sizes.
constexpr int64_t kIniSize = kBig - 1;            // 1: directory lines written
constexpr int64_t kAddDir = 10000, kAddCount = 10000, kAddLines = 10;  // 2
constexpr int64_t kCheDir = 100000;               // 3, 4: directory lines
constexpr int64_t kPacDir = 10000;                // 5: directory lines
constexpr int64_t kGetLines = 100000;             // 6
// 15: a directory of 10,000 lines in the legacy layout (five-digit fields:
// at most 99,999 records), and the same library in the current layout.
constexpr int64_t kLegacyDir = 10000, kLegacyRecords = 99990;
constexpr int kChePasses = 21, kFortranChePasses = 5;
// 8: a source of 100,000 lines with 10,000 INCLUDE lines of 1,000 distinct
// inserts (every 10th of a library of 10,000 inserts of 10 lines).
constexpr int64_t kExpandInserts = 10000, kExpandInsertLines = 10, kExpandLines = 100000,
                  kExpandDirectives = 10000, kExpandDistinct = 1000,
                  kExpandStep = kExpandInserts / kExpandDistinct;
constexpr int64_t kExpandRecords = 1 + kExpandInserts + kExpandInserts * kExpandInsertLines;
// 8d: an expansion that nests 40,000 deep, each insert including the
// next, beside the same a tenth as deep: the cost of a level must not grow
// with the depth.
constexpr int64_t kChainDepth = 40000, kChainShallow = kChainDepth / 10;
// 16: a code base of 700 sources of 300 lines, each with 10 INCLUDE lines
// of a library of 300 inserts of 20 lines, one process a source as make
// runs them.
constexpr int64_t kCodeSources = 700, kCodeLines = 300, kCodeDirectives = 10, kCodeInserts = 300,
                  kCodeInsertLines = 20;
constexpr int64_t kCodeRecords = 1 + kCodeInserts + kCodeInserts * kCodeInsertLines;
// 9, 10: export and import of a library of 10,000 inserts of 10 lines (the
// library of 8).  11: grep over a library of 999,998 records.
constexpr int64_t kGrepInserts = 10000;
const char *const kGrepPattern = "OF INSERT N0099[0-9]$";

// Turns a file name into its path in the data directory. It holds a reference, so the Config has
// to outlive it.
struct Paths {
  const Config &c;
  std::string operator()(const std::string &name) const { return c.data + "/" + name; }
};

std::string tool(const Config &c, const char *name) { return c.bin + "/" + name; }

std::string num(int64_t v) { return std::to_string(v); }

Step remove(const std::string &path) { return Step{Step::Kind::kRemove, "", path}; }
Step make_dir(const std::string &path) { return Step{Step::Kind::kMakeDir, "", path}; }
Step copy(const std::string &from, const std::string &to) { return Step{Step::Kind::kCopy, from, to}; }

// Runs the data generator with the given arguments. The sample is dropped, but a failure still
// throws, so no workload starts on data that could not be made.
void data(const Config &c, std::vector<std::string> args) {
  args.insert(args.begin(), tool(c, "velk-bench-data"));
  run_measured(args);
}

// A library of `records` records: `size` directory lines, all in use,
// every `every`-th deleted; in text and raw form.
void library(const Config &c, const std::string &name, int64_t size, int64_t inserts, int64_t records,
             int64_t every, bool raw_too) {
  Paths p{c};
  data(c, {"library", p(name + ".lib"), "text", num(size), num(inserts), num(records), num(every)});
  if (raw_too) data(c, {"library", p(name + ".ftn"), "raw", num(size), num(inserts), num(records), num(every)});
}

// Directory lines of the sweep's libraries for CHE (a tenth of the
// records) and PAC (a hundredth).
int64_t che_dir(int64_t records) { return std::max<int64_t>(1, (records + 5) / 10); }
// Likewise 999,998 records give 10,000, equal to kPacDir, so w5.lib can serve the largest PAC
// point. The result is also passed to the pac command, so it has to agree with the library made by
// make_data().
int64_t pac_dir(int64_t records) { return std::max<int64_t>(2, (records + 50) / 100); }

// Builds a job with the default round count and exit status; callers that need others set them on
// jobs.back() right after adding it.
Job job(std::string label, std::vector<std::string> argv, std::vector<Step> before = {}, bool inner = false) {
  Job j;
  j.label = std::move(label);
  j.argv = std::move(argv);
  j.before = std::move(before);
  j.inner = inner;
  return j;
}

// A file that cannot be opened gives an empty string, which compare_outputs() does not accept as a
// match.
std::string contents(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The text with every run of blanks made one blank: cpp -P does so to the
// lines it passes through, velk expand keeps them as they are.
std::string squeezed(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
    out += ch;
  }
  return out;
}

// The records of a text-form file without their newlines.
std::string records_of(const std::string &path) {
  std::string text = contents(path), raw;
  raw.reserve(text.size());
  // Takes 80 of every 81 bytes, so a file of 162 bytes gives 160. A last piece shorter than a full
  // record is left out.
  for (size_t at = 0; at + kRecordBytes <= text.size(); at += kRecordBytes) raw.append(text, at, kRecordBytes - 1);
  return raw;
}

}  // namespace

// Uses the program's own time for an inner job and the wall time for the others. Three samples
// give the middle one, four the mean of the second and third, and none gives 0.
int64_t Job::median_ns() const {
  std::vector<int64_t> v;
  for (const Sample &s : samples) v.push_back(inner ? s.inner_ns : s.wall_ns);
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// With an even count this takes the upper of the two middle values rather than their mean, so the
// result is a value some run reported. It is -1 without samples, which print_table() takes as
// nothing to show.
int64_t Job::median_first_ns() const {
  std::vector<int64_t> v;
  for (const Sample &s : samples) v.push_back(s.first_ns);
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int64_t Job::peak_kb() const {
  int64_t m = 0;
  for (const Sample &s : samples) m = std::max(m, s.peak_kb);
  return m;
}

static void sync_path(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) throw std::runtime_error("cannot sync " + path + ": " + std::strerror(errno));
  close(fd);
}

void run_once(Job &job) {
  for (const Step &s : job.before) {
    std::error_code ec;
    if (s.kind == Step::Kind::kRemove) {
      fs::remove_all(s.to, ec);
    } else if (s.kind == Step::Kind::kMakeDir) {
      fs::create_directories(s.to, ec);
      if (ec) throw std::runtime_error("cannot make " + s.to + ": " + ec.message());
    } else {
      fs::copy_file(s.from, s.to, fs::copy_options::overwrite_existing, ec);
      if (ec) throw std::runtime_error("cannot copy " + s.from + ": " + ec.message());
      // The copy is put on the disk before the run, with its name, so that
      // a command that syncs pays for its own writes, not for writing back
      // the copy: a library or database at rest, as its users have it.
      sync_path(s.to);
      sync_path(fs::path(s.to).parent_path().string());
    }
  }
  job.samples.push_back(run_measured(job.argv, job.max_status));
}

void make_data(const Config &c) {
  Paths p{c};
  data(c, {"answers", p("answers")});
  library(c, "w1-same-bytes", kIniSize, 0, kBig, 0, false);
  library(c, "w2-empty", kAddDir, 0, kAddDir + 1, 0, true);
  library(c, "w2-full", kAddDir, kAddCount, 1 + kAddDir + kAddCount * kAddLines, 0, false);
  data(c, {"source", p("w2.src"), num(kAddCount), num(kAddLines)});
  library(c, "w3", kCheDir, kCheDir, kBig, 0, true);
  library(c, "w5", kPacDir, kPacDir, kBig, 2, true);
  library(c, "w6", 10, 1, 1 + 10 + kGetLines, 0, false);
  library(c, "w7-small", 10, 5, 61, 0, false);
  library(c, "w8", kExpandInserts, kExpandInserts, kExpandRecords, 0, false);
  data(c, {"library", p("w15-legacy.lib"), "legacy", num(kLegacyDir), num(kLegacyDir), num(kLegacyRecords), "0"});
  // 13 and 14: 10,000 inserts of 10 lines in a directory with room for more.
  library(c, "w13-full", 2 * kAddCount, kAddCount, 1 + 2 * kAddCount + kAddCount * kAddLines, 0, false);
  library(c, "w15-current", kLegacyDir, kLegacyDir, kLegacyRecords, 0, false);
  // SQLite: an empty table for the filing runs, and one holding the 10,000
  // inserts of the library of 8 (the same texts) for the one-shot commands.
  run_measured({tool(c, "velk-bench-sqlite"), "create", p("w12-empty.db")});
  run_measured({tool(c, "velk-bench-sqlite"), "create", p("w13-full.db")});
  run_measured({tool(c, "velk-bench-sqlite"), "fill", p("w13-full.db"), p("w2.src"), num(kAddCount), "one"});
  data(c, {"source", p("w13-one.src"), "1", num(kAddLines)});
  {
    // The same insert without its END line, for the shell's readfile().
    std::string text = contents(p("w13-one.src"));
    text.resize(text.rfind("END\n"));
    std::ofstream(p("w13-one.txt"), std::ios::binary) << text;
  }
  for (int64_t depth : {kChainDepth, kChainShallow}) {
    data(c, {"chain", p("w8d-" + num(depth) + ".lib"), p("w8d-" + num(depth) + ".f"), num(depth)});
  }
  library(c, "w16", kCodeInserts, kCodeInserts, kCodeRecords, 0, false);
  fs::create_directories(p("w16-src"));
  data(c, {"codebase", p("w16-src"), num(kCodeSources), num(kCodeLines), num(kCodeDirectives), "1",
           num(kCodeInserts)});
  fs::create_directories(p("w8-include"));
  data(c, {"includes", p("w8-include"), num(kExpandInsertLines), num(kExpandStep), num(kExpandDistinct)});
  for (const char *style : {"fortran", "cpp"}) {
    data(c, {"program", p(std::string("w8.") + (style[0] == 'f' ? "f" : "c")), style, num(kExpandLines),
             num(kExpandDirectives), num(kExpandStep), num(kExpandDistinct)});
  }
  // 9-11: the exported trees (untimed exports), and the archive that tar
  // extracts.
  library(c, "w11", kGrepInserts, kGrepInserts, kBig, 0, false);
  if (!c.host.empty()) {
    run_measured({c.host, "export", p("w8.lib"), p("w9-tree")});
    run_measured({"tar", "cf", p("w9.tar"), "-C", c.data, "w9-tree"});
    run_measured({c.host, "export", p("w11.lib"), p("w11-tree")});
  }
  // cp's source for 6: the bytes GET writes, made by one untimed GET.
  // cp's source for 6: the bytes GET writes, made by one untimed GET; the
  // same for the report of 4 and the packed library of 5.
  run_measured({tool(c, "velk-bench-work"), "get", p("w6.lib"), "N00000", p("w6-same-bytes")});
  run_measured({tool(c, "velk-bench-work"), "dir", p("w3.lib"), p("w4-same-bytes")});
  run_measured({tool(c, "velk-bench-work"), "pac", p("w5.lib"), p("w5-same-bytes"), num(kPacDir)});
  for (int64_t n : c.sweep) {
    if (n == kBig) continue;  // the workloads' own libraries serve there
    library(c, "s3-" + num(n), che_dir(n), che_dir(n), n, 0, false);
    library(c, "s5-" + num(n), pac_dir(n), pac_dir(n), n, 2, false);
  }
}

std::vector<std::string> compare_outputs(const Config &c) {
  Paths p{c};
  struct Pair {
    const char *id, *library, *fortran;
    bool records;
  };
  const Pair pairs[] = {{"1", "w1.lib", "w1.ftn", true},
                        {"2", "w2.lib", "w2.ftn", true},
                        {"4", "w4.report", "w4.ftn-report", false},
                        {"5", "w5-new.lib", "w5-new.ftn", true}};
  std::vector<std::string> lines;
  for (const Pair &pair : pairs) {
    if (!fs::exists(p(pair.library)) || !fs::exists(p(pair.fortran))) continue;
    const std::string a = pair.records ? records_of(p(pair.library)) : contents(p(pair.library));
    const std::string b = contents(p(pair.fortran));
    const bool same = a == b && !a.empty();
    const std::string what = pair.records ? "records" : "report";
    lines.push_back("workload " + std::string(pair.id) + ": the library's " + what + " and the Fortran baseline's " +
                    (same ? "are the same (" + num(static_cast<int64_t>(a.size())) + " bytes)" : "DIFFER"));
  }
  if (fs::exists(p("w8.out")) && fs::exists(p("w8.cpp-out"))) {
    const std::string a = contents(p("w8.out")), b = contents(p("w8.cpp-out"));
    const bool same = !a.empty() && squeezed(a) == squeezed(b);
    lines.push_back("workload 8: velk expand's source and cpp -P's " +
                    (same ? "are the same but for runs of blanks (" + num(static_cast<int64_t>(a.size())) + " bytes)"
                          : std::string("DIFFER")));
  }
  if (fs::exists(p("w10.lib"))) {
    const std::string a = contents(p("w10.lib")), b = contents(p("w8.lib"));
    lines.push_back("workload 10: the library imported from the export of workload 8's library and that library " +
                    (a == b && !a.empty() ? "are the same (" + num(static_cast<int64_t>(a.size())) + " bytes)"
                                          : std::string("DIFFER")));
  }
  return lines;
}

std::vector<Workload> workloads(const Config &c) {
  Paths p{c};
  const std::string work = tool(c, "velk-bench-work"), ftn = tool(c, "velk-ftn-baseline"),
                    scan = tool(c, "velk-bench-scan"), sqlite = tool(c, "velk-bench-sqlite");
  std::vector<Workload> w;

  // dd writes whole megabytes (the last one short); conv=fsync syncs the
  // file before dd exits, as INI syncs the library before it returns.
  Workload ini{"1", "INI, 999,997 directory lines", kBig, "record", kBig * kRecordBytes, {}, 1, 2};
  ini.jobs.push_back(job("velk", {work, "ini", p("w1.lib"), p("answers"), num(kIniSize)}, {remove(p("w1.lib"))}));
  ini.jobs.push_back(job("Fortran", {ftn, "ini", p("w1.ftn"), num(kIniSize)}, {remove(p("w1.ftn"))}));
  ini.jobs.push_back(job("dd of the same bytes, fsync", {"dd", "if=/dev/zero", "of=" + p("w1.dd"), "bs=1M",
                                                          "count=" + num(kBig * kRecordBytes), "iflag=count_bytes",
                                                          "conv=fsync", "status=none"},
                         {remove(p("w1.dd"))}));
  w.push_back(ini);

  // The Fortran baseline never syncs: velk runs with its syncs off here,
  // and so does SQLite (workload 12 has the syncs).
  Workload add{"2", "10,000 ADDs of 10 lines, one source, no syncs", kAddCount, "insert",
               (1 + kAddDir + kAddCount * kAddLines) * kRecordBytes, {}, 1, 2};
  add.jobs.push_back(job("velk, --sync=off", {work, "--sync=off", "add", p("w2.lib"), p("w2.src"), num(kAddCount)},
                         {copy(p("w2-empty.lib"), p("w2.lib"))}));
  add.jobs.push_back(job("Fortran", {ftn, "add", p("w2.ftn"), p("w2.src"), num(kAddCount)},
                         {copy(p("w2-empty.ftn"), p("w2.ftn"))}));
  add.jobs.back().rounds = c.slow_rounds;
  add.jobs.push_back(job("scan", {scan, "walks", p("w2-full.lib"), "81", num(kAddCount)}, {}, true));
  add.jobs.push_back(job("sqlite3, 1 transaction, synchronous=OFF",
                         {sqlite, "fill", p("w2.db"), p("w2.src"), num(kAddCount), "one"},
                         {copy(p("w12-empty.db"), p("w2.db"))}));
  // What the order of writes that keeps a library whole costs by itself:
  // every ADD handed to the system before it returns.
  add.jobs.push_back(job("the writes alone, in their order",
                         {scan, "writes", p("w2-writes.lib"), num(kAddDir), num(kAddCount), num(kAddLines)},
                         {remove(p("w2-writes.lib"))}, true));
  w.push_back(add);

  // The headline CHE: one process, the way people and builds run it.
  if (!c.host.empty()) {
    Workload cold{"3", "one-shot CHE of a missing name, 100,000 lines", kCheDir, "line", kBig * kRecordBytes, {}, -1, 1};
    cold.jobs.push_back(job("velk LIB -c 'CHE X'", {c.host, p("w3.lib"), "-c", "CHE X"}));
    cold.jobs.back().max_status = 1;  // CHE of a missing name is a failed command
    cold.jobs.push_back(job("empty start", {c.host, "--version"}));
    // The floor of any walk: the directory's bytes mapped and compared
    // once by a small process, beside that process's own empty start.
    cold.jobs.push_back(job("mapped scan, one process", {scan, "mapped", p("w3.lib"), "81", "2", num(kCheDir)}));
    cold.jobs.push_back(job("its empty start", {scan, "empty"}));
    w.push_back(cold);
  }

  Workload che{"3w", "CHE of a missing name, 100,000 lines, warm", kCheDir, "line", kBig * kRecordBytes, {}, 1, 2};
  che.jobs.push_back(job("velk", {work, "che", p("w3.lib"), "X", num(kChePasses)}, {}, true));
  che.jobs.push_back(job("Fortran", {ftn, "che", p("w3.ftn"), num(kFortranChePasses)}, {}, true));
  che.jobs.push_back(job("scan", {scan, "lines", p("w3.lib"), "81", "2", num(kCheDir), num(kChePasses)}, {}, true));
  w.push_back(che);

  Workload dir{"4", "DIR of 100,000 lines, to a file", kCheDir, "line", kBig * kRecordBytes, {}, 1, 2};
  dir.jobs.push_back(job("velk", {work, "dir", p("w3.lib"), p("w4.report")}, {}, true));
  dir.jobs.push_back(job("Fortran", {ftn, "dir", p("w3.ftn"), p("w4.ftn-report")}, {}, true));
  dir.jobs.push_back(job("write of the report from memory", {scan, "write", p("w4-same-bytes"), p("w4.written")},
                         {}, true));
  w.push_back(dir);

  // dd copies the bytes PAC writes and syncs the copy before it exits, as
  // the pack syncs its new library before the names are swapped.
  Workload pac{"5", "PAC of 999,998 records, half deleted", kBig, "record", kBig * kRecordBytes, {}, 1, 3};
  pac.jobs.push_back(job("velk", {work, "pac", p("w5.lib"), p("w5-new.lib"), num(kPacDir)}, {remove(p("w5-new.lib"))}));
  pac.jobs.push_back(job("Fortran", {ftn, "pac", p("w5.ftn"), p("w5-new.ftn"), num(kPacDir)}, {remove(p("w5-new.ftn"))}));
  pac.jobs.push_back(job("Fortran, words", {ftn, "pacw", p("w5.ftn"), p("w5-new.ftn"), num(kPacDir)},
                         {remove(p("w5-new.ftn"))}));
  pac.jobs.back().rounds = c.slow_rounds;
  pac.jobs.push_back(job("dd copy of the bytes it writes, fsync",
                         {"dd", "if=" + p("w5-same-bytes"), "of=" + p("w5.dd"), "bs=1M", "conv=fsync", "status=none"},
                         {remove(p("w5.dd"))}));
  w.push_back(pac);

  Workload get{"6", "GET of an insert of 100,000 lines", kGetLines, "line", (11 + kGetLines) * kRecordBytes, {}, -1, 1};
  get.jobs.push_back(job("velk", {work, "get", p("w6.lib"), "N00000", p("w6.copy")}, {remove(p("w6.copy"))}));
  get.jobs.push_back(job("cp", {"cp", p("w6-same-bytes"), p("w6.cp")}, {remove(p("w6.cp"))}));
  w.push_back(get);

  if (!c.host.empty()) {
    Workload host{"7", "host: velk LIB -c 'CHE X', 999,998 records", 1, "call", kBig * kRecordBytes, {}, -1, 1};
    host.jobs.push_back(job("velk", {c.host, p("w5.lib"), "-c", "CHE X"}));
    host.jobs.back().max_status = 1;
    host.jobs.push_back(job("empty start", {c.host, "--version"}));
    host.jobs.push_back(job("small library", {c.host, p("w7-small.lib"), "-c", "CHE X"}));
    host.jobs.back().max_status = 1;
    w.push_back(host);

    Workload expand{"8", "expand: 100,000 lines, 10,000 INCLUDEs of 1,000 of 10,000 inserts", kExpandDirectives,
                    "INCLUDE", kExpandRecords * kRecordBytes, {}, -1, 1};
    expand.jobs.push_back(job("velk", {c.host, "expand", "-L", p("w8.lib"), "-o", p("w8.out"), p("w8.f")},
                              {remove(p("w8.out"))}));
    expand.jobs.push_back(job("cpp -P, inserts as files", {"cpp", "-P", "-I", p("w8-include"), p("w8.c"), "-o",
                                                           p("w8.cpp-out")}, {remove(p("w8.cpp-out"))}));
    w.push_back(expand);

    Workload deep{"8d", "expand: a chain of 40,000 inserts, each including the next", kChainDepth, "level",
                  (1 + 3 * kChainDepth) * kRecordBytes, {}, -1, 1};
    for (int64_t depth : {kChainDepth, kChainShallow}) {
      const std::string d = num(depth);
      deep.jobs.push_back(job(depth == kChainDepth ? "velk" : "velk, a tenth as deep",
                              {c.host, "expand", "-L", p("w8d-" + d + ".lib"), "-o", p("w8d-" + d + ".out"),
                               p("w8d-" + d + ".f")},
                              {remove(p("w8d-" + d + ".out"))}));
    }
    w.push_back(deep);

    // One process a source, as make runs them: xargs starts each directly
    // (no shell) for both, so both pay the same for the starting.
    // gfortran -E -cpp preprocesses only (it leaves INCLUDE lines to the
    // compiler): what a build that uses cpp spends per source before it
    // compiles.
    Workload codebase{"16", "expand: 700 sources, one process each", kCodeSources, "source",
                      kCodeRecords * kRecordBytes, {}, -1, 1};
    codebase.jobs.push_back(job("velk, xargs -I", {"xargs", "-a", p("w16-src/sources.list"), "-I{}", c.host,
                                                   "expand", "-L", p("w16.lib"), "-o", "{}.velk", "{}"}));
    codebase.jobs.push_back(job("gfortran -E -cpp, xargs -I",
                                {"xargs", "-a", p("w16-src/sources.list"), "-I{}", "gfortran", "-E", "-cpp",
                                 "-o", "{}.cpp", "{}"}));
    w.push_back(codebase);

    // Export: every file written, into a directory that does not exist;
    // tar extracts the same tree into an empty directory.
    Workload exp{"9", "export: 10,000 inserts of 10 lines to files", kExpandInserts, "insert",
                 kExpandRecords * kRecordBytes, {}, -1, 1};
    exp.jobs.push_back(job("velk", {c.host, "export", p("w8.lib"), p("w9-out")}, {remove(p("w9-out"))}));
    exp.jobs.push_back(job("tar xf into an empty directory", {"tar", "xf", p("w9.tar"), "-C", p("w9-x")},
                           {remove(p("w9-x")), make_dir(p("w9-x"))}));
    w.push_back(exp);

    // Import: every file read, the library written and synced; tar
    // archives the same tree (and syncs nothing).
    Workload imp{"10", "import: 10,000 files of 10 lines to a library", kExpandInserts, "insert",
                 kExpandRecords * kRecordBytes, {}, -1, 1};
    imp.jobs.push_back(job("velk", {c.host, "import", p("w10.lib"), p("w9-tree")},
                           {remove(p("w10.lib")), remove(p("w10.lib.bak"))}));
    imp.jobs.push_back(job("tar cf", {"tar", "cf", p("w10.tar"), "-C", c.data, "w9-tree"}, {remove(p("w10.tar"))}));
    w.push_back(imp);

    Workload grep{"11", "grep: 999,998 records, 10,000 inserts", kBig, "record", kBig * kRecordBytes, {}, -1, 1};
    grep.jobs.push_back(job("velk", {c.host, "grep", kGrepPattern, p("w11.lib")}));
    grep.jobs.push_back(job("grep -E -r, the exported tree", {"grep", "-E", "-r", kGrepPattern, p("w11-tree")}));
    w.push_back(grep);
  }

  // Each ADD on the disk when it returns: velk's default sync policy
  // against SQLite's default settings, one transaction per insert.
  Workload durable{"12", "10,000 ADDs of 10 lines, each on the disk when it returns", kAddCount, "insert",
                   (1 + kAddDir + kAddCount * kAddLines) * kRecordBytes, {}, -1, 1};
  durable.jobs.push_back(job("velk, --sync=full (the default)",
                             {work, "--sync=full", "add", p("w12.lib"), p("w2.src"), num(kAddCount)},
                             {copy(p("w2-empty.lib"), p("w12.lib"))}));
  durable.jobs.back().rounds = c.slow_rounds;
  durable.jobs.push_back(job("sqlite3, 10,000 transactions, defaults",
                             {sqlite, "fill", p("w12.db"), p("w2.src"), num(kAddCount), "each"},
                             {copy(p("w12-empty.db"), p("w12.db"))}));
  durable.jobs.back().rounds = c.slow_rounds;
  w.push_back(durable);

  // One process per command on a library of 10,000 inserts, against the
  // sqlite3 shell on a table of the same 10,000 texts; both sync the ADD.
  if (!c.host.empty()) {
    const int64_t bytes = (1 + 2 * kAddCount + kAddCount * kAddLines) * kRecordBytes;
    Workload add1{"13", "one-shot ADD into a library of 10,000 inserts", 1, "call", bytes, {}, -1, 1};
    add1.jobs.push_back(job("velk -s SRC LIB -c 'ADD X'", {c.host, "-s", p("w13-one.src"), p("w13.lib"), "-c", "ADD X"},
                            {copy(p("w13-full.lib"), p("w13.lib"))}));
    add1.jobs.push_back(job("sqlite3 DB 'INSERT ...'",
                            {"sqlite3", p("w13.db"), "INSERT INTO inserts VALUES('X', readfile('" + p("w13-one.txt") + "'))"},
                            {copy(p("w13-full.db"), p("w13.db"))}));
    w.push_back(add1);

    Workload che1{"14", "one-shot CHE of a missing name, 10,000 inserts", 1, "call", bytes, {}, -1, 1};
    che1.jobs.push_back(job("velk LIB -c 'CHE X'", {c.host, p("w13-full.lib"), "-c", "CHE X"}));
    che1.jobs.back().max_status = 1;
    che1.jobs.push_back(job("sqlite3 DB 'SELECT ...'",
                            {"sqlite3", p("w13-full.db"), "SELECT name FROM inserts WHERE name='X'"}));
    w.push_back(che1);
  }

  Workload legacy{"15", "CHE of a missing name, 10,000 lines, legacy layout, warm", kLegacyDir, "line",
                  kLegacyRecords * kRecordBytes, {}, -1, 1};
  legacy.jobs.push_back(job("velk, legacy layout", {work, "che", p("w15-legacy.lib"), "X", num(kChePasses)}, {}, true));
  legacy.jobs.push_back(job("velk, current layout", {work, "che", p("w15-current.lib"), "X", num(kChePasses)}, {}, true));
  w.push_back(legacy);
  return w;
}

// Adds three points for each size, in the order 1, 3, 5. write_sweep() reads them back in threes
// and relies on this order.
std::vector<SweepPoint> sweep(const Config &c) {
  Paths p{c};
  const std::string work = tool(c, "velk-bench-work");
  std::vector<SweepPoint> s;
  for (int64_t n : c.sweep) {
    const std::string lib3 = n == kBig ? p("w3.lib") : p("s3-" + num(n) + ".lib");
    const std::string lib5 = n == kBig ? p("w5.lib") : p("s5-" + num(n) + ".lib");
    // n - 1 directory lines and the header make n records, so a size of 10,000 asks for 9,999
    // lines.
    s.push_back({1, n, n, job("velk", {work, "ini", p("s1.lib"), p("answers"), num(n - 1)}, {remove(p("s1.lib"))}, true)});
    s.push_back({3, n, che_dir(n), job("velk", {work, "che", lib3, "X", num(kChePasses)}, {}, true)});
    s.push_back({5, n, n, job("velk", {work, "pac", lib5, p("s5-new.lib"), num(pac_dir(n))}, {remove(p("s5-new.lib"))}, true)});
  }
  return s;
}

}  // namespace bench
