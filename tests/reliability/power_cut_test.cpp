// power_cut_test.cpp -- simulated power cuts over a mixed workload.
//
// The commands run in this process on a library behind the disk model
// (disk_model.h).  After every write, size change and sync the model sees,
// and after every command, the power is "cut": the model builds files a
// disk could hold at that instant, and each is judged as the library would
// be opened from it.  With the sync policy full, each must pass the
// integrity check (leftovers allowed, damage not) and hold exactly the
// inserts of the commands confirmed before the cut, byte for byte, with
// the command in flight taken fully or not at all.  With ordered, each
// must be sound and one that the commands left at some moment.  With off,
// the simulation must find lost or damaged libraries: that shows it can.
//
// One limit of the record format shows here and is counted, not hidden:
// DEL (and REP's last step) rewrites a directory line in place, and a
// disk that can tear a write at a 512-byte boundary can leave half of the
// new line and half of the old when the boundary falls within the line's
// first twelve columns (the name and start record, the only columns that
// change).  No order of writes avoids it; see the report printed.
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
#include "velk.h"
#include "velk_state.h"

namespace {

using velk_test::read_file;

const char *const kNames[] = {"ALPHA", "BRAVO", "CHARLY", "DELTA", "ECHO", "FOXTROT", "GOLF", "HOTEL", "INDIA"};

uint64_t env_number(const char *name, uint64_t fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// What a library file holds as a user sees it: the directory size and each
// name that commands find (the first live entry of a name) with its text.
// "none" for no library yet (a missing or empty file), "unsound" for a
// library the check finds damaged.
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
  std::map<std::string, std::string> inserts;
  const size_t rs = s.report.text ? 81 : 80;
  for (const host::Entry &e : s.report.live) {
    if (inserts.count(e.name)) continue;
    inserts[e.name] = image->substr(static_cast<size_t>(e.start - 1) * rs, static_cast<size_t>(e.count) * rs);
  }
  s.state = "size " + std::to_string(s.report.ndirsz) + ":";
  for (const auto &[name, text] : inserts) s.state += " " + name + "=" + std::to_string(std::hash<std::string>{}(text));
  return s;
}

// A directory line that a command rewrites in place: its record, and the
// line before and after (80 columns and the newline).
struct Rewrite {
  std::string path;
  int64_t rec;
  std::string before, after;
};

std::string record_bytes(const std::string &file, int64_t rec) {
  const size_t at = static_cast<size_t>(rec - 1) * 81;
  return file.size() >= at + 81 ? file.substr(at, 81) : std::string();
}

// True when the image holds the line of w torn: part of the new line and
// part of the old, which only a write across a sector boundary can leave.
bool torn(const std::optional<std::string> &image, const Rewrite &w) {
  const size_t start = static_cast<size_t>(w.rec - 1) * 81;
  if (!image || start / power_cut::kSector == (start + 80) / power_cut::kSector) return false;
  const std::string line = record_bytes(*image, w.rec);
  return !line.empty() && line != w.before && line != w.after;
}

struct Tally {
  long commands = 0, cuts = 0, lost = 0, damaged = 0, torn_lines = 0;
  std::vector<std::string> examples;
};

class Workload {
 public:
  Workload(int policy, uint64_t seed) : policy_(policy), rng_(seed), cut_rng_(seed ^ 0x9e3779b97f4a7c15ULL) {}

  Tally run(long commands) {
    velk_unit_set_sync(policy_);
    power_cut::install_disk();
    in_process::start(static_cast<int>(commands) + 10);
    history_.insert(kNone);
    power_cut::on_disk_event([this] { cut(); });

    one("INI " + directory_size());
    for (long i = 1; i < commands; ++i) one(next_command());
    power_cut::on_disk_event(nullptr);
    power_cut::remove_disk();
    return tally_;
  }

 private:
  // An image of the library the confirmed commands left current, taken now.
  struct Cut {
    Seen seen;
    std::string path;
    std::optional<std::string> image;
  };

  std::string current() const { return in_process::current_file(); }

  // In flight of a command the library is the file that was current
  // before it (a pack makes its new file current only when it is done).
  void cut() {
    const std::string path = in_flight_.empty() ? current() : in_flight_;
    for (int i = 0; i < 2; ++i) {
      std::optional<std::string> image = power_cut::after_cut(path, cut_rng_);
      taken_.push_back({seen(image), path, image});
    }
  }

  std::string next_command() {
    std::uniform_int_distribution<size_t> pick(0, std::size(kNames) - 1);
    const std::string name = kNames[pick(rng_)];
    const unsigned roll = static_cast<unsigned>(rng_() % 100);
    if (VELK_IFHEAD.NXTDIR > VELK_IFHEAD.NDIRSZ) return "PAC " + directory_size();
    if (roll < 1) return "INI " + directory_size();
    if (roll < 2) return "PAC " + directory_size();
    if (!live_.count(name)) return "ADD " + name;
    return roll < 60 ? "REP " + name : "DEL " + name;
  }

  // Small directories, and large ones whose lines reach records where a
  // sector boundary falls within the first columns (102, 121, 140...).
  std::string directory_size() {
    return std::to_string(rng_() % 2 == 0 ? 20 + rng_() % 8 : 120 + rng_() % 30);
  }

  // The directory record of the first live entry of name in the real file.
  int64_t record_of(const std::string &name) {
    const std::string bytes = read_file(current());
    host::Report r = host::check_image(bytes.data(), bytes.size());
    std::string six = name;
    six.resize(6, ' ');
    for (const host::Entry &e : r.live) {
      if (e.name == six) return e.record;
    }
    return 0;
  }

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    const int n = 1 + static_cast<int>(rng_() % 14);
    for (int i = 0; i < n; ++i) out.push_back("LINE " + std::to_string(rng_() % 100000) + " OF " + std::to_string(serial_));
    return out;
  }

  void one(const std::string &text) {
    const std::string verb = text.substr(0, 3), name = text.size() > 4 ? text.substr(4) : "";
    ++serial_;
    // Under ordered the previous command's last write may still reach
    // the disk, or tear, in flight of this one.
    if (policy_ != VELK_SYNC_ORDERED) rewrites_.clear();
    if (rewrites_.size() > 1) rewrites_.erase(rewrites_.begin());
    const int64_t marked = (verb == "DEL" || verb == "REP") ? record_of(name) : 0;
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
    if (marked != 0) {
      rewrites_.push_back({before_path, marked, record_bytes(before_file, marked), record_bytes(read_file(before_path), marked)});
    }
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
    const std::string &state = c.seen.state;
    bool ok = policy_ == VELK_SYNC_ORDERED ? history_.count(state) > 0 : allowed.count(state) > 0;
    // Until the first library is on the disk, no library at all is a
    // state the disk may hold.
    if (!ok && !library_made_ && (state == kNone || state == "unsound")) ok = true;
    if (ok) return;
    for (const Rewrite &w : rewrites_) {
      if (c.path == w.path && torn(c.image, w)) {
        ++tally_.torn_lines;
        return;
      }
    }
    ++(state == "unsound" ? tally_.damaged : tally_.lost);
    if (tally_.examples.size() < 5) {
      std::string what = "cut during " + during + ": " + state;
      for (const host::Problem &p : c.seen.report.problems) {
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
  std::vector<Rewrite> rewrites_;  // lines rewritten in place, perhaps not yet synced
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
    Tally t = Workload(policy, seed).run(commands);
    printf("power cuts, sync %s: seed %llu, %ld commands, %ld cuts: %ld lost commands, %ld damaged libraries, "
           "%ld torn directory lines\n",
           label, static_cast<unsigned long long>(seed), t.commands, t.cuts, t.lost, t.damaged, t.torn_lines);
    for (const std::string &e : t.examples) printf("  %s\n", e.c_str());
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

// The limit of the format, shown on its own: DEL rewrites a directory line
// in place in one write.  A line that lies within one sector reaches the
// disk whole or not at all; a line across a sector boundary in its first
// twelve columns (record 102 is the first) can be left half old, half new,
// and that is damage or, worse, a live entry with a wrong start record.
TEST_F(PowerCut, ADeleteTearsOnlyALineAcrossASectorBoundary) {
  const struct {
    int64_t rec;
    bool can_tear;
  } cases[] = {{101, false}, {102, true}, {103, false}, {121, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE("the line at record " + std::to_string(c.rec));
    velk_test::reset_velk();
    std::vector<velk_test::Entry> entries;
    for (int64_t r = 2; r < c.rec; ++r) entries.push_back({"OLD", {"X"}, true});
    entries.push_back({"GOLF", {"G1", "G2", "END"}});
    velk_test::write_file("lib", velk_test::text_records(velk_test::library(130, entries)));
    const std::string before = velk_test::read_file("lib");
    power_cut::install_disk();
    in_process::start();
    std::mt19937_64 rng(c.rec);
    long torn_images = 0, wrong_but_sound = 0;
    power_cut::on_disk_event([&] {
      for (int i = 0; i < 200; ++i) {
        std::optional<std::string> image = power_cut::after_cut("lib", rng);
        if (!image || image->size() != before.size()) continue;
        const std::string line = record_bytes(*image, c.rec);
        if (line == record_bytes(before, c.rec) || line.rfind(" EMPTY     0", 0) == 0) continue;
        ++torn_images;
        if (host::check_image(image->data(), image->size()).sound()) ++wrong_but_sound;
      }
    });
    EXPECT_EQ(in_process::run("DEL GOLF"), 0);
    power_cut::on_disk_event(nullptr);
    power_cut::remove_disk();
    EXPECT_EQ(torn_images > 0, c.can_tear) << torn_images << " torn images";
    printf("line at record %lld: %ld torn images, %ld of them sound with a wrong start record\n",
           static_cast<long long>(c.rec), torn_images, wrong_but_sound);
  }
}
