// power_cut_test.cpp -- simulated power cuts over a mixed workload.
//
// The commands run in this process on a library behind the disk model
// (disk_model.h).  After every write, size change and sync the model sees,
// and after every command, the power is "cut": the model builds files a
// disk could hold at that instant, and each is judged, once the command
// has returned, by opening it with velk as a session would: its header
// read (as a reader, and again as the only process on the file, which
// finishes a delete that was cut short), every name of the workload looked
// up and copied out with GET.  It must pass the integrity check too
// (leftovers allowed, damage not).  With the sync policy full, each must
// read as the library of the commands confirmed before the cut, byte for
// byte, with the command in flight taken fully or not at all.  With
// ordered, each must be sound and one that the commands left at some
// moment.  With off, the simulation must find lost or damaged libraries:
// that shows it can.
//
// A directory line that DEL (and REP's last step) rewrites in place may be
// torn by a cut where a sector boundary falls within the columns that
// change (record 102 of a text library is the first); the commands write
// such a line under a note in the header, and the judge excuses nothing.
//
// VELK_POWER_CUT_SEED sets the seed (printed), VELK_POWER_CUT_COMMANDS the
// length of the workload (long runs by hand).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "disk_model.h"
#include "in_process.h"
#include "platform/os.h"
#include "velk.h"
#include "velk_state.h"

namespace {

using velk_test::read_file;

const char *const kNames[] = {"ALPHA", "BRAVO", "CHARLY", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL", "INDIA"};

uint64_t env_number(const char *name, uint64_t fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// What velk reads from a library image, opened in files of the judge's
// own with the real system calls (the workload's units and blocks set
// aside meanwhile): the directory size and each name GET finds, with the
// text it copies.  writer: under the exclusive lock, as a command that
// writes, so that reading the header finishes a delete note; else under
// the shared lock, counting the noted line as deleted.
constexpr int64_t kJudgeLibrary = 41, kJudgeCopy = 42, kJudgeTerminal = 43;

std::string velk_reads(const std::string &image, bool writer) {
  const platform::os::Table os = platform::os::g_os;
  platform::os::g_os = platform::os::kSystem;
  const velk_ifhead head = VELK_IFHEAD;
  const auto words = VELK_WORDS;
  const auto check = VELK_IFCHEK;
  const auto units = VELK_LUNITS;
  velk_test::write_file("judge.lib", image);
  velk_unit_share(kJudgeLibrary, 1);
  std::string state = "cannot connect";
  if (velk_unit_open_direct(kJudgeLibrary, "judge.lib") == VELK_UNIT_OK &&
      velk_unit_lock(kJudgeLibrary, writer ? VELK_LOCK_EXCLUSIVE : VELK_LOCK_SHARED, 0) == VELK_UNIT_OK &&
      velk_unit_open_write(kJudgeTerminal, "judge.terminal", 0) == VELK_UNIT_OK) {
    VELK_LUNITS.LUL = kJudgeLibrary;
    VELK_LUNITS.LUO = kJudgeTerminal;
    VELK_LUNITS.LUU = kJudgeCopy;
    const int64_t read = 1;
    int64_t status = 0;
    VELK_FSTREC(&read, &VELK_LUNITS.LUL, &status);
    state = "no header";
    if (status == 0 && velk_unit_open_write(kJudgeCopy, "judge.copy", 0) == VELK_UNIT_OK) {
      // The names found, in turn, and what GET copied of them all.
      state = "size " + std::to_string(VELK_IFHEAD.NDIRSZ) + (image[72] == 'K' ? " keeps case:" : ":");
      for (const char *name : kNames) {
        std::vector<int64_t> cmd = velk_test::words(std::string("GET ") + name, 20), buffer(20, velk_test::kBlank);
        int64_t found = -1;
        VELK_GET(cmd.data(), buffer.data(), &found);
        if (found == 0) state += std::string(" ") + name;
      }
      velk_unit_close(kJudgeCopy);
      state += " copied " + std::to_string(std::hash<std::string>{}(read_file("judge.copy")));
    }
  }
  velk_unit_close(kJudgeLibrary);
  velk_unit_close(kJudgeTerminal);
  velk_unit_share(kJudgeLibrary, 0);
  if (!writer && read_file("judge.lib") != image) state = "written by a reader";
  VELK_IFHEAD = head;
  VELK_WORDS = words;
  VELK_IFCHEK = check;
  VELK_LUNITS = units;
  platform::os::g_os = os;
  return state;
}

// What a library file holds as a user sees it: "none" for no library yet
// (a missing or empty file), "unsound" for a library the check finds
// damaged, else what velk reads -- the same as a reader and as the only
// process on the file.
struct Seen {
  std::string state;
  host::Report report;
};

constexpr const char *kNone = "none";

Seen seen(const std::optional<std::string> &image) {
  Seen s;
  if (!image || image->empty()) {
    s.state = kNone;
    return s;
  }
  s.report = host::check_image(image->data(), image->size());
  if (!s.report.sound()) {
    s.state = "unsound";
    return s;
  }
  // Many cuts leave the same image: each is opened once.
  static std::map<std::pair<size_t, size_t>, std::string> known;
  const std::pair<size_t, size_t> key{image->size(), std::hash<std::string>{}(*image)};
  if (auto it = known.find(key); it != known.end()) {
    s.state = it->second;
    return s;
  }
  s.state = velk_reads(*image, false);
  const std::string finished = velk_reads(*image, true);
  if (finished != s.state) s.state = "read as " + s.state + " but finished as " + finished;
  known[key] = s.state;
  return s;
}

struct Tally {
  long commands = 0, cuts = 0, lost = 0, damaged = 0;
  std::vector<std::string> examples;
};

class Workload {
 public:
  Workload(int policy, uint64_t seed) : policy_(policy), rng_(seed), cut_rng_(seed ^ 0x9e3779b97f4a7c15ULL) {}

  // grown: the library is there at the start, its directory of 160 records
  // holding 96 deleted entries, so that the lines the commands write and
  // rewrite soon reach records 102, 121, 140 and 159, where a sector
  // boundary falls within the columns a delete changes.  Else the first
  // command is the INI that makes the library.
  Tally run(long commands, bool grown) {
    velk_unit_set_sync(policy_);
    if (grown) {
      std::vector<velk_test::Entry> deleted(96, velk_test::Entry{"OLD", {"X"}, true});
      velk_test::write_file("lib", velk_test::text_records(velk_test::library(160, deleted)));
    }
    power_cut::install_disk();
    in_process::start(static_cast<int>(commands) + 10);
    history_.insert(grown ? seen(read_file("lib")).state : kNone);
    library_made_ = first_done_ = grown;
    power_cut::on_disk_event([this] { cut(); });

    if (!grown) one(ini());
    for (long i = grown ? 0 : 1; i < commands; ++i) one(next_command());
    power_cut::on_disk_event(nullptr);
    power_cut::remove_disk();
    return tally_;
  }

 private:
  // An image of the library the confirmed commands left current, taken
  // now; judged once the command has returned.
  struct Cut {
    std::string path;
    std::optional<std::string> image;
  };

  std::string current() const { return in_process::current_file(); }

  // In flight of a command the library is the file that was current
  // before it (a pack makes its new file current only when it is done).
  void cut() {
    const std::string path = in_flight_.empty() ? current() : in_flight_;
    for (int i = 0; i < 2; ++i) {
      taken_.push_back({path, power_cut::after_cut(path, cut_rng_)});
    }
  }

  std::string next_command() {
    std::uniform_int_distribution<size_t> pick(0, std::size(kNames) - 1);
    const std::string name = kNames[pick(rng_)];
    const unsigned roll = static_cast<unsigned>(rng_() % 100);
    if (VELK_IFHEAD.NXTDIR > VELK_IFHEAD.NDIRSZ) return "PAC " + directory_size();
    if (roll < 1) return ini();
    if (roll < 2) return "PAC " + directory_size();
    if (!live_.count(name)) return "ADD " + name;
    return roll < 60 ? "REP " + name : "DEL " + name;
  }

  // Half the libraries keep case: the mark in their header must survive
  // every cut, as their lower-case lines must.
  std::string ini() { return "INI " + directory_size() + (rng_() % 2 == 0 ? " KEEPCASE" : ""); }

  // Small directories, and large ones whose lines reach records where a
  // sector boundary falls within the first columns (102, 121, 140...).
  std::string directory_size() {
    return std::to_string(rng_() % 2 == 0 ? 20 + rng_() % 8 : 120 + rng_() % 30);
  }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    const int n = 1 + static_cast<int>(rng_() % 14);
    for (int i = 0; i < n; ++i) out.push_back("Line " + std::to_string(rng_() % 100000) + " of " + std::to_string(serial_));
    return out;
  }

  void one(const std::string &text) {
    const std::string verb = text.substr(0, 3), name = text.size() > 4 ? text.substr(4) : "";
    ++serial_;
    const std::string before_path = current();
    const std::string before_file = read_file(before_path);
    const std::string before = seen(before_file).state;
    taken_.clear();
    in_flight_ = before_path;

    const int64_t status = in_process::run(text, lines());
    ++tally_.commands;
    in_flight_.clear();
    if (verb == "INI" && status == 0) live_.clear();
    if (verb == "ADD" && status == 1) live_.insert(name);
    if (verb == "DEL" && status == 0) live_.erase(name);
    // The host syncs a packed library before giving it the library's name
    // (velk_unit_sync, unless the policy is off): the names change then.
    if (verb == "PAC" && status == 0 && policy_ != VELK_SYNC_OFF) velk_unit_sync(VELK_LUNITS.LUL);

    // The states the images taken in flight may show: the library before
    // the command and after it, as the process saw them (under ordered:
    // any state the commands left so far).
    const std::string after_old_path = seen(read_file(before_path)).state;
    const std::string after = seen(read_file(current())).state;
    history_.insert(after);
    for (const Cut &c : taken_) {
      judge(c, text, c.path == before_path ? std::set<std::string>{before, after_old_path}
                                          : std::set<std::string>{after});
    }
    // Between commands the library is the one the command left.
    taken_.clear();
    cut();
    for (const Cut &c : taken_) judge(c, text + " (done)", {after});
    // Under full (and off, judged by what full promises) a library is on
    // the disk once the first command that made one returns; under
    // ordered once the command after it returns.
    if (policy_ != VELK_SYNC_ORDERED && before == kNone && after != kNone) library_made_ = true;
    if (policy_ == VELK_SYNC_ORDERED && after != kNone && !first_done_) {
      first_done_ = true;
    } else if (policy_ == VELK_SYNC_ORDERED && first_done_) {
      library_made_ = true;
    }
  }

  void judge(const Cut &c, const std::string &during, const std::set<std::string> &allowed) {
    ++tally_.cuts;
    const Seen judged = seen(c.image);
    const std::string &state = judged.state;
    bool ok = policy_ == VELK_SYNC_ORDERED ? history_.count(state) > 0 : allowed.count(state) > 0;
    // Until the first library is on the disk, no library at all is a
    // state the disk may hold.
    if (!ok && !library_made_ && (state == kNone || state == "unsound")) ok = true;
    if (ok) return;
    ++(state == "unsound" ? tally_.damaged : tally_.lost);
    if (tally_.examples.size() < 5) {
      std::string what = "cut during " + during + ": " + state;
      for (const host::Problem &p : judged.report.problems) {
        if (host::is_damage(p.kind)) what += "; record " + std::to_string(p.first) + ": " + p.text;
      }
      tally_.examples.push_back(what);
    }
  }

  int policy_;
  std::mt19937_64 rng_, cut_rng_;
  std::set<std::string> live_;
  std::set<std::string> history_;
  std::vector<Cut> taken_;
  std::string in_flight_;        // the library while a command runs
  long serial_ = 0;
  bool library_made_ = false, first_done_ = false;
  Tally tally_;
};

class PowerCut : public velk_test::VelkTest {
 protected:
  void TearDown() override {
    power_cut::on_disk_event(nullptr);
    power_cut::remove_disk();
    velk_test::VelkTest::TearDown();
  }

  static Tally simulate(int policy, const char *label) {
    const uint64_t seed = env_number("VELK_POWER_CUT_SEED", 18);
    const long commands = static_cast<long>(env_number("VELK_POWER_CUT_COMMANDS", 250));
    Tally t;
    for (bool grown : {false, true}) {
      velk_test::reset_velk();
      std::remove("lib");
      std::remove("lib.bak");
      const Tally one = Workload(policy, seed).run(commands, grown);
      printf("power cuts, sync %s, %s: seed %llu, %ld commands, %ld cuts: %ld lost commands, "
             "%ld damaged libraries\n",
             label, grown ? "a grown library" : "a new library", static_cast<unsigned long long>(seed),
             one.commands, one.cuts, one.lost, one.damaged);
      for (const std::string &e : one.examples) printf("  %s\n", e.c_str());
      t.commands += one.commands;
      t.cuts += one.cuts;
      t.lost += one.lost;
      t.damaged += one.damaged;
    }
    return t;
  }
};

TEST_F(PowerCut, WithFullSyncsEveryConfirmedCommandSurvives) {
  const Tally t = simulate(VELK_SYNC_FULL, "full");
  EXPECT_GT(t.cuts, 1000);
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.damaged, 0);
}

TEST_F(PowerCut, WithOrderedSyncsTheLibraryIsOneTheCommandsLeft) {
  const Tally t = simulate(VELK_SYNC_ORDERED, "ordered");
  EXPECT_GT(t.cuts, 1000);
  EXPECT_EQ(t.lost, 0);
  EXPECT_EQ(t.damaged, 0);
}

TEST_F(PowerCut, WithoutSyncsTheSimulationFindsLostAndDamagedLibraries) {
  const Tally t = simulate(VELK_SYNC_OFF, "off");
  EXPECT_GT(t.lost, 0);
  EXPECT_GT(t.damaged, 0);
}

}  // namespace

// A delete on its own, where a sector boundary falls within the columns
// of the line that change: record 102 or 121 of a text library; record 121
// of a legacy one (its start record is a column shorter, so record 102 is
// safe there); record 20 of a raw library (80-byte records), where only a
// legacy line rewritten in the current layout reaches across.  The disk can
// tear the line, and every image it could hold must still read, opened
// with velk, as the library before the delete or after it, and pass the
// check.  A line within one sector costs no note: one sync, as before.
TEST_F(PowerCut, ATornDeleteReadsAsTheLibraryBeforeOrAfterIt) {
  const struct {
    int64_t rec;
    bool text, legacy_header, legacy_line, can_tear;
  } cases[] = {
      {101, true, false, false, false}, {102, true, false, false, true}, {103, true, false, false, false},
      {121, true, false, false, true},  {102, true, true, true, false},  {121, true, true, true, true},
      {20, false, false, false, false}, {20, false, false, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("the line at record " + std::to_string(c.rec) + (c.text ? ", text" : ", raw") +
                 (c.legacy_header ? ", legacy header" : "") + (c.legacy_line ? ", legacy line" : ""));
    velk_test::reset_velk();
    std::vector<velk_test::Entry> entries;
    for (int64_t r = 2; r < c.rec; ++r) entries.push_back({"OLD", {"X"}, true});
    entries.push_back({"GOLF", {"G1", "G2", "END"}});
    entries.push_back({"HOTEL", {"H1", "END"}});
    VELK_VELKBK();
    std::vector<std::string> records = velk_test::library(130, entries, c.legacy_header);
    const int64_t golf_start = 132 + c.rec - 2;
    if (c.legacy_line) records[static_cast<size_t>(c.rec - 1)] = velk_test::legacy_dir_line("GOLF", golf_start, 3);
    const std::string before_file = velk_test::records_image(records, c.text);
    velk_test::write_file("lib", before_file);
    const std::string before = seen(before_file).state;
    ASSERT_NE(before.find(" GOLF HOTEL "), std::string::npos) << before;

    power_cut::install_disk();
    in_process::start();
    const long syncs_before = power_cut::sync_count().files;
    std::mt19937_64 rng(static_cast<uint64_t>(c.rec));
    std::set<std::string> images;
    power_cut::on_disk_event([&] {
      for (int i = 0; i < 200; ++i) {
        if (std::optional<std::string> image = power_cut::after_cut("lib", rng)) images.insert(*image);
      }
    });
    EXPECT_EQ(in_process::run("DEL GOLF"), 0);
    power_cut::on_disk_event(nullptr);
    const long syncs = power_cut::sync_count().files - syncs_before;
    power_cut::remove_disk();
    const std::string after = seen(velk_test::read_file("lib")).state;
    EXPECT_NE(after.find(": HOTEL "), std::string::npos) << after;

    const size_t rs = c.text ? 81 : 80, at = static_cast<size_t>(c.rec - 1) * rs;
    const std::string old_line = before_file.substr(at, 80);
    long torn = 0;
    for (const std::string &image : images) {
      const std::string line = image.substr(at, 80);
      if (line != old_line && line.rfind(" EMPTY", 0) != 0) ++torn;
      const std::string state = seen(image).state;
      EXPECT_TRUE(state == before || state == after) << state << "\nline: " << line;
    }
    EXPECT_EQ(torn > 0, c.can_tear) << torn << " torn images";
    EXPECT_EQ(syncs, c.can_tear ? 3 : 1);
  }
}
