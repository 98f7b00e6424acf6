// crash_test.cpp -- velk killed with SIGKILL at random instants in a long
// mixed workload (ADD, REP, DEL, PAC with its name exchange, INI, and INI
// of a new library: some batches start with the library file removed).
//
// Each batch of one to four commands runs in one velk process, which is
// killed after a random delay (or finishes first).  velk says so after each
// command that succeeded, so the commands confirmed before the kill are
// known.  After every batch:
//   - the library file passes the integrity check;
//   - it holds exactly what a model of the library holds after the
//     confirmed commands, or after the one that was running too: no
//     command half done (a replace killed between filing the new text and
//     deleting the old ones may also leave them, the first old one found
//     first; a delete of a name filed twice may leave the first entry);
//   - GET of every insert gives its text byte for byte;
//   - where there was no library, there is none (no file, or the empty
//     file a session makes for the INI of a missing library) or the new
//     library whole.
// At the end the test asserts that it exercised what it claims: most kills
// landed while a command was running, some in the middle of a command's
// writes, and every kind of command was killed.
//
// VELK_CRASH_KILLS sets the number of kills (default 300, 100 in a
// sanitizer build) for long runs by hand; VELK_CRASH_SEED the seed of the workload (default kDefaultSeed, so
// that two runs run the same workload; printed either way).  The instants
// of the kills still depend on the machine's speed.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "library_records.h"
#include "test_support.h"
#include "velk_runner.h"

namespace {

using velk_test::filed;
using velk_test::source_text;

// ---- the model --------------------------------------------------------------

struct Entry {
  std::string name;  // six columns, blank-filled
  std::string text;  // as GET copies it
  int64_t lines;
  bool live;
};

struct Model {
  bool exists = true;      // false: no library (no file, or an empty one)
  std::vector<Entry> dir;  // the directory lines in use, in order
  int64_t ndirsz = 0;
  int64_t nxtrec = 0;

  // The entry commands find: the first live one of that name.
  const Entry *find(const std::string &name) const {
    for (const Entry &e : dir) {
      if (e.live && e.name == name) return &e;
    }
    return nullptr;
  }
  int64_t live() const {
    return std::count_if(dir.begin(), dir.end(), [](const Entry &e) { return e.live; });
  }
};

enum class Kind { kAdd, kRep, kDel, kPac, kIni };
const char *const kKindNames[] = {"ADD", "REP", "DEL", "PAC", "INI"};

struct Command {
  Kind kind;
  std::string name;  // ADD, REP, DEL
  std::string file;  // ADD, REP: the source file
  std::vector<std::string> lines;  // ADD, REP: the source, END not included
  int64_t size = 0;  // PAC, INI
};

std::string six(const std::string &name) {
  std::string s = name;
  s.resize(6, ' ');
  return s;
}

std::string typed(const Command &c) {
  const std::string word = kKindNames[static_cast<int>(c.kind)];
  switch (c.kind) {
    case Kind::kAdd:
    case Kind::kRep: return word + " " + c.name + " " + c.file + "\n";
    case Kind::kDel: return word + " " + c.name + "\n";
    case Kind::kPac: return word + " " + std::to_string(c.size) + "\n";
    case Kind::kIni: return word + " " + std::to_string(c.size) + "\nY\n";
  }
  return "";
}

// The model after c; a replace with finished false has filed its new
// text but not yet deleted the old one.
Model apply(Model m, const Command &c, bool finished = true) {
  switch (c.kind) {
    case Kind::kAdd:
    case Kind::kRep: {
      // A replace deletes every older live entry of the name.
      const int64_t lines = static_cast<int64_t>(c.lines.size()) + 1;
      if (finished) {
        for (Entry &e : m.dir) {
          if (e.live && e.name == six(c.name)) e.live = false;
        }
      }
      m.dir.push_back(Entry{six(c.name), filed(c.lines), lines, true});
      m.nxtrec += lines;
      break;
    }
    case Kind::kDel: {
      for (Entry &e : m.dir) {
        if (e.live && e.name == six(c.name)) e.live = false;
      }
      break;
    }
    case Kind::kPac: {
      std::vector<Entry> kept;
      int64_t lines = 0;
      for (const Entry &e : m.dir) {
        if (!e.live) continue;
        kept.push_back(e);
        lines += e.lines;
      }
      m.dir = kept;
      m.ndirsz = c.size;
      m.nxtrec = c.size + 2 + lines;
      break;
    }
    case Kind::kIni:
      m.exists = true;
      m.dir.clear();
      m.ndirsz = c.size;
      m.nxtrec = c.size + 2;
      break;
  }
  return m;
}

// The states a REP or DEL killed on the way can leave besides none and all of
// its effect: a REP with its new text filed, a DEL with nothing done yet,
// then the older live entries of the name deleted one by one from the last
// on; the first entry, the one reads find, goes last.
std::vector<Model> part_done(const Model &before, const Command &c) {
  std::vector<Model> states;
  if (c.kind != Kind::kRep && c.kind != Kind::kDel) return states;
  Model m = c.kind == Kind::kRep ? apply(before, c, false) : before;
  std::vector<size_t> older;
  for (size_t i = 0; i < before.dir.size(); ++i) {
    if (before.dir[i].live && before.dir[i].name == six(c.name)) older.push_back(i);
  }
  if (c.kind == Kind::kRep) states.push_back(m);
  for (size_t j = older.size(); j-- > 1;) {
    m.dir[older[j]].live = false;
    states.push_back(m);
  }
  return states;
}

// ---- the workload -------------------------------------------------------------

const char *const kNames[] = {"A", "B2", "CC3", "D44", "EE", "F6", "GG7", "H8", "I9X", "JJ", "K1", "LONGNM"};

class Workload {
 public:
  explicit Workload(uint64_t seed) : rng_(seed) {}

  // A command that succeeds on m.
  Command next(const Model &m) {
    if (!m.exists) return init();
    const int64_t used = static_cast<int64_t>(m.dir.size());
    if (used >= m.ndirsz || m.nxtrec > 40000) return roll(100) < 90 ? pack(m) : init();
    const int r = roll(100);
    if (r < 35) return add(m);
    if (r < 60) return file(Kind::kRep, kNames[roll(std::size(kNames))]);
    if (r < 72) return del(m);
    if (r < 90) return pack(m);
    return init();
  }

  int roll(size_t n) { return static_cast<int>(std::uniform_int_distribution<size_t>(0, n - 1)(rng_)); }
  double uniform(double high) { return std::uniform_real_distribution<double>(0, high)(rng_); }

 private:
  std::mt19937_64 rng_;
  int files_ = 0;

  Command add(const Model &m) {
    std::vector<const char *> free;
    for (const char *n : kNames) {
      if (!m.find(six(n))) free.push_back(n);
    }
    if (free.empty()) return file(Kind::kRep, kNames[roll(std::size(kNames))]);
    return file(Kind::kAdd, free[static_cast<size_t>(roll(free.size()))]);
  }

  Command del(const Model &m) {
    std::vector<std::string> live;
    for (const Entry &e : m.dir) {
      if (e.live) live.push_back(e.name);
    }
    if (live.empty()) return add(m);
    std::string name = live[static_cast<size_t>(roll(live.size()))];
    name.erase(name.find_last_not_of(' ') + 1);
    return Command{Kind::kDel, name, "", {}, 0};
  }

  Command pack(const Model &m) { return Command{Kind::kPac, "", "", {}, m.live() + 1 + roll(25)}; }
  Command init() { return Command{Kind::kIni, "", "", {}, 5 + roll(40)}; }

  // ADD or REP with a new source: mostly short inserts, some long ones,
  // whose writes take long enough to be killed part-way.
  Command file(Kind kind, const std::string &name) {
    const int r = roll(100);
    const int count = r < 70 ? 1 + roll(40) : r < 95 ? 40 + roll(600) : 600 + roll(3000);
    Command c{kind, name, "src" + std::to_string(files_++) + ".txt", {}, 0};
    for (int i = 0; i < count; ++i) c.lines.push_back(line());
    return c;
  }

  // A line the add files as read: upper case, not blank-first, its first
  // word not beginning with END or EB.
  std::string line() {
    static const char kFirst[] = "ABCDFGHIJKLMNOPQRSTUVWXYZ";
    static const char kRest[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,=()";
    std::string s(1, kFirst[roll(sizeof kFirst - 1)]);
    const int length = roll(80);
    for (int i = 0; i < length; ++i) s += kRest[roll(sizeof kRest - 1)];
    return s;
  }
};

// ---- what the library holds -----------------------------------------------------

// Whether the file at path holds what m holds; why not in *why.
bool holds(const std::string &path, const host::Report &r, const Model &m, std::string *why) {
  std::ostringstream w;
  const std::string bytes = velk_test::read_file(path);
  if (!m.exists || bytes.empty()) {
    *why = m.exists ? "no library; " : bytes.empty() ? "" : "a library where there was none; ";
    return why->empty();
  }
  std::vector<Entry> live;
  for (const host::Entry &e : r.live) {
    const size_t at = static_cast<size_t>(e.start - 1) * 81;
    live.push_back(Entry{e.name, bytes.substr(at, static_cast<size_t>(e.count) * 81), e.count, true});
  }
  std::vector<Entry> want;
  for (const Entry &e : m.dir) {
    if (e.live) want.push_back(e);
  }
  if (r.nlines != static_cast<int64_t>(m.dir.size()) || r.ndirsz != m.ndirsz || r.nxtrec != m.nxtrec) {
    w << "header NLINES " << r.nlines << " NDIRSZ " << r.ndirsz << " NXTREC " << r.nxtrec << ", model "
      << m.dir.size() << " " << m.ndirsz << " " << m.nxtrec << "; ";
  }
  if (live.size() != want.size()) w << live.size() << " inserts, model " << want.size() << "; ";
  for (size_t i = 0; i < std::min(live.size(), want.size()); ++i) {
    if (live[i].name != want[i].name) w << "insert " << i << " is " << live[i].name << ", model " << want[i].name << "; ";
    if (live[i].text != want[i].text) w << "insert " << live[i].name << " has other text; ";
  }
  *why = w.str();
  return why->empty();
}

std::string problems(const host::Report &r) {
  std::string s;
  for (const host::Problem &p : r.problems) {
    s += "record " + std::to_string(p.first) + "-" + std::to_string(p.last) + ": " + p.text + "\n";
  }
  return s;
}

// Copies every insert out with GET and compares it with the model.
void expect_get_gives_model(const std::string &dir, const Model &m) {
  velk_test::Invocation run{dir};
  run.args = {"lib"};
  std::vector<std::string> names;
  for (const Entry &e : m.dir) {
    if (!e.live || std::find(names.begin(), names.end(), e.name) != names.end()) continue;
    names.push_back(e.name);
    std::string name = e.name.substr(0, e.name.find_last_not_of(' ') + 1);
    run.args.push_back("-c");
    run.args.push_back("GET " + name + " got" + std::to_string(names.size()));
  }
  if (names.empty()) return;
  const velk_test::Result r = velk_test::run_velk(run);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(velk_test::read_file(dir + "/got" + std::to_string(i + 1)), m.find(names[i])->text)
        << "GET " << names[i];
  }
}

// The commands velk confirmed: one message for each that succeeded.
size_t confirmed(const std::string &out) {
  size_t n = 0;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) {
    const bool filed_or_deleted = l.rfind(" INSERT ", 0) == 0 &&
                                  (l.find(" ADDED: ") != std::string::npos ||
                                   l.find(" REPLACED: ") != std::string::npos || l.ends_with(" DELETED"));
    if (filed_or_deleted || l.rfind(" LIBRARY PACKED: ", 0) == 0 || l.rfind(" LIBRARY INITIALIZED WITH ", 0) == 0) ++n;
  }
  return n;
}

long env_number(const char *name, long fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void pause_for(double seconds) {
  timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (nanosleep(&t, &t) != 0) {
  }
}

// One batch: its commands, the model after each, velk's standard input.
struct Batch {
  std::vector<Command> commands;
  std::vector<Model> after;  // after[i]: the model after the first i commands
  std::string input;
  double weight = 1;  // the work in it, for the kill delay
};

Batch plan(Workload &work, const Model &model, const std::string &dir) {
  Batch b;
  b.after.push_back(model);
  const int size = 1 + work.roll(4);
  for (int i = 0; i < size; ++i) {
    const Command c = work.next(b.after.back());
    b.commands.push_back(c);
    b.after.push_back(apply(b.after.back(), c));
    b.input += typed(c);  // after kMark, which the caller puts first
    if (!c.file.empty()) velk_test::write_file(dir + "/" + c.file, source_text(c.lines));
    b.weight += static_cast<double>(c.lines.size() + static_cast<size_t>(c.size)) / 400.0;
  }
  return b;
}

// When to kill a batch.  Some kills come at start-up, timed from the start
// of the process; the others are timed from the answer to the NUM that
// opens every batch, so that they land among the commands however long
// start-up takes (under the sanitizers it takes many times longer than the
// commands): most spread over the commands (expected: the seconds they
// should take), half of them over their later part, where the commands
// hand their writes over.
struct KillAt {
  double delay;
  bool at_startup;
};
KillAt kill_delay(Workload &work, double expected) {
  const int when = work.roll(20);
  if (when < 2) return {work.uniform(0.001), true};
  if (when < 11) return {work.uniform(1.3 * expected), false};
  return {0.6 * expected + work.uniform(0.5 * expected), false};
}

// The NUM that opens a batch marks the end of velk's start-up; HELP NUM
// where there is no library, which NUM would fail on.
const char kMark[] = "NUM\n";
const char kMarkWithoutLibrary[] = "HELP NUM\n";

// Waits until velk has answered the opening NUM (or has ended).
void wait_for_mark(velk_test::Process &p) {
  struct stat st;
  while (!velk_test::ended(p) && !(stat(p.out_file.c_str(), &st) == 0 && st.st_size > 0)) {
    pause_for(20e-6);
  }
}

// The index of the first candidate the library holds, or candidates.size()
// with the differences in *why.
size_t matching(const std::string &lib, const host::Report &report, const std::vector<Model> &candidates,
                std::string *why) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::string differs;
    if (holds(lib, report, candidates[i], &differs)) return i;
    *why += differs + "\n";
  }
  return candidates.size();
}

// A fixed seed unless VELK_CRASH_SEED gives another.
constexpr uint64_t kDefaultSeed = 20261224;

// Kills must have landed inside the commands at least this often (a share
// of all kills), and in the middle of a command's writes at least this
// often (a share too): kills that land only at start-up test nothing.  Runs
// give some 65% and 15%, in the plain build as under the sanitizers.
constexpr double kInsideCommandsShare = 0.2;
constexpr double kMidWriteShare = 0.02;

// killed_in counts the kills known to have landed inside a command: after
// an earlier command of the batch was confirmed, or once the first one had
// changed a file.  A kill before the first command showed any sign may have
// come at start-up; it counts as unplaced.
struct Tally {
  long kills = 0, batches = 0, killed_in[5] = {}, unplaced = 0, new_libraries = 0, killed_new = 0;
  long no_effect = 0, part_way = 0, full_effect = 0, half_replaced = 0;

  long inside() const { return killed_in[0] + killed_in[1] + killed_in[2] + killed_in[3] + killed_in[4]; }

  void print(uint64_t seed) const {
    printf("crash: %ld kills survived in %ld batches (seed %llu): killed inside ADD %ld, REP %ld, DEL %ld, PAC %ld, "
           "INI %ld, unplaced %ld; the running command had no effect %ld times (%ld of them in the middle of its "
           "writes), full effect %ld, replace half done %ld; %ld batches on a new library, %ld of them killed\n",
           kills, batches, static_cast<unsigned long long>(seed), killed_in[0], killed_in[1], killed_in[2],
           killed_in[3], killed_in[4], unplaced, no_effect, part_way, full_effect, half_replaced, new_libraries,
           killed_new);
  }
};

class Crash : public velk_test::ScratchDirTest {};

TEST_F(Crash, KilledAtAnyInstantTheLibraryKeepsEveryCompletedCommand) {
#if defined(__SANITIZE_ADDRESS__)
  const long kDefaultKills = 100;  // each run of velk starts many times slower
#else
  const long kDefaultKills = 300;
#endif
  const long kills_wanted = env_number("VELK_CRASH_KILLS", kDefaultKills);
  const uint64_t seed = static_cast<uint64_t>(env_number("VELK_CRASH_SEED", static_cast<long>(kDefaultSeed)));
  printf("crash: seed %llu (VELK_CRASH_SEED sets another), %ld kills\n", static_cast<unsigned long long>(seed),
         kills_wanted);
  Workload work(seed);
  const std::string lib = path("lib");

  // A first library, made without interruption.
  Model model = apply(Model{}, Command{Kind::kIni, "", "", {}, 20});
  ASSERT_EQ(velk_test::run_velk({dir(), {"lib"}, "INI 20\nY\n"}).exit_code, 0);

  Tally tally;
  // Seconds per unit of work, learnt from batches that finish: from the
  // answer to NUM to the end, less what a batch of NUM alone takes there
  // (ending the process).
  double ending = 1.0;
  for (int i = 0; i < 3; ++i) {
    velk_test::Process p = velk_test::start({dir(), {"lib"}, kMark});
    wait_for_mark(p);
    const double marked = seconds_now();
    ASSERT_EQ(velk_test::finish(p).exit_code, 0);
    ending = std::min(ending, seconds_now() - marked);
  }
  double per_weight = 0.004;
  while (tally.kills < kills_wanted) {
    ASSERT_LT(tally.batches, 20 * kills_wanted + 100) << "the batches keep finishing before the kill";
    ++tally.batches;
    // Now and then the library is removed: the batch starts with the INI
    // of a new library.
    if (model.exists && work.roll(12) == 0) {
      unlink(lib.c_str());
      model = Model{};
      model.exists = false;
    }
    const bool new_library = !model.exists;
    tally.new_libraries += new_library;
    const Batch b = plan(work, model, dir());
    const std::string where = "batch " + std::to_string(tally.batches) + ", seed " + std::to_string(seed) + "\n" + b.input;
    const std::string lib_before = velk_test::read_file(lib), bak_before = velk_test::read_file(lib + ".bak");

    const KillAt kill_at = kill_delay(work, per_weight * b.weight);
    velk_test::Process batch =
        velk_test::start({dir(), {"lib"}, (new_library ? kMarkWithoutLibrary : kMark) + b.input});
    if (!kill_at.at_startup) wait_for_mark(batch);
    const double began = seconds_now();
    pause_for(kill_at.delay);
    velk_test::kill_process(batch);
    const velk_test::Result r = velk_test::finish(batch);
    const bool killed = r.signal == SIGKILL;
    const size_t done = confirmed(r.out);
    ASSERT_LE(done, b.commands.size()) << where << r.out;
    if (!killed) {
      ASSERT_EQ(r.exit_code, 0) << where << r.out << r.err;
      ASSERT_EQ(done, b.commands.size()) << where << r.out;
      per_weight = 0.8 * per_weight + 0.2 * std::max(0.0, seconds_now() - began - ending) / b.weight;
    }

    // The confirmed commands took effect; the one running, fully or not.
    std::vector<Model> candidates{b.after[done]};
    const bool running = killed && done < b.commands.size();
    if (running) {
      candidates.push_back(b.after[done + 1]);
      for (Model &m : part_done(b.after[done], b.commands[done])) candidates.push_back(std::move(m));
    }
    const host::Report report = host::check_file(lib.c_str());
    const bool no_library = velk_test::read_file(lib).empty();  // no file, or an empty one
    ASSERT_TRUE(report.sound() || no_library) << where << r.out << problems(report);
    std::string why;
    const size_t match = matching(lib, report, candidates, &why);
    ASSERT_LT(match, candidates.size()) << where << r.out << done << " confirmed, killed " << killed << "\n" << why;
    model = candidates[match];

    if (killed) {
      ++tally.kills;
      tally.killed_new += new_library;
      ASSERT_NO_FATAL_FAILURE(expect_get_gives_model(dir(), model));
    }
    if (running) {
      ++(match == 0 ? tally.no_effect : match == 1 ? tally.full_effect : tally.half_replaced);
      // The first command had written something that did not count: the
      // kill came in the middle of its writes.
      const bool wrote = velk_test::read_file(lib) != lib_before || velk_test::read_file(lib + ".bak") != bak_before;
      if (done == 0 && match == 0 && wrote) ++tally.part_way;
      if (done > 0 || wrote) {
        ++tally.killed_in[static_cast<int>(b.commands[done].kind)];
      } else {
        ++tally.unplaced;
      }
    }
    for (const Command &c : b.commands) {
      if (!c.file.empty()) unlink(path(c.file).c_str());
    }
  }
  tally.print(seed);
  printf("crash: ending a process %.1f ms; %.2f ms per unit of work at the end\n", ending * 1e3, per_weight * 1e3);

  const double kills = static_cast<double>(tally.kills);
  EXPECT_GE(static_cast<double>(tally.inside()), kInsideCommandsShare * kills) << "kills inside a command, seed " << seed;
  EXPECT_GE(static_cast<double>(tally.part_way), kMidWriteShare * kills)
      << "kills in the middle of a command's writes, seed " << seed;
  // Each kind is a fifth or more of the workload: with two hundred kills or
  // more, every kind is killed.
  if (tally.kills >= 200) {
    for (int k = 0; k < 5; ++k) EXPECT_GT(tally.killed_in[k], 0) << kKindNames[k] << " never killed, seed " << seed;
  }
}

// A pack writes a new file beside the library (hidden, ".lib.XXXXXX").
// Killed as soon as that file has grown -- between making room and writing
// the records -- the pack must leave the library as it was, and the next
// pack must work and remove the file left behind.  Most kills must land
// inside the pack's writes.
// Whether dir holds a pack's new file (".lib.XXXXXX") with something in it.
bool packing_file_grew(const std::string &dir) {
  bool grew = false;
  DIR *d = opendir(dir.c_str());
  while (const dirent *e = d && !grew ? readdir(d) : nullptr) {
    const std::string name = e->d_name;
    struct stat st;
    grew = name.size() == 11 && name.compare(0, 5, ".lib.") == 0 && stat((dir + "/" + name).c_str(), &st) == 0 &&
           st.st_size > 0;
  }
  if (d) closedir(d);
  return grew;
}

TEST_F(Crash, AFirstPackKilledAsItWritesLeavesASiblingTheNextPackCanWrite) {
  const long tries = env_number("VELK_CRASH_KILLS", 300) / 6 + 1;
  std::string big;
  for (int i = 0; i < 6000; ++i) big += "LINE " + std::to_string(i) + " " + std::string(60, 'X') + "\n";
  velk_test::write_file(path("big.txt"), big + "END\n");
  ASSERT_EQ(velk_test::run_velk({dir(), {"lib", "-c", "INI 5", "-c", "Y", "-c", "ADD BIG big.txt"}}).exit_code, 0);
  const std::string library = velk_test::read_file(path("lib"));
  const std::string bak = path("lib.bak");

  long caught = 0;
  for (long i = 0; i < tries; ++i) {
    velk_test::write_file(path("lib"), library);
    unlink(bak.c_str());
    velk_test::Process pack = velk_test::start({dir(), {"lib", "-c", "PAC 6"}});
    while (!velk_test::ended(pack) && !packing_file_grew(dir())) {
    }
    velk_test::kill_process(pack);
    const velk_test::Result r = velk_test::finish(pack);
    // Killed after the new file grew and before it took the library's
    // name: inside the pack's writes.
    if (r.signal == SIGKILL && velk_test::read_file(path("lib")) == library) ++caught;
    ASSERT_TRUE(host::check_file(path("lib").c_str()).sound()) << "try " << i;
    const velk_test::Result next = velk_test::run_velk({dir(), {"lib", "-c", "PAC 7"}});
    ASSERT_EQ(next.exit_code, 0) << "try " << i << ": " << next.err;
    ASSERT_FALSE(packing_file_grew(dir())) << "try " << i << ": the killed pack's file is still there";
  }
  printf("crash: %ld of %ld first packs killed as they wrote, each followed by a pack that worked\n", caught, tries);
  // The kill follows the sibling's growth at once, and a pack of 6000
  // lines takes far longer than that: most tries land inside its writes.
  EXPECT_GE(caught, tries / 2) << "first packs killed inside their writes";
}

}  // namespace
