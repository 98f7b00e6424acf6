// main.cpp -- velk-bench: makes the data, runs every workload with its
// baselines in interleaved rounds, prints the table and writes the files
// the plot and bench/README.md are made from.
//
//   velk-bench --bin DIR [--host PROGRAM] [--data DIR] [--out DIR]
//              [--quick] [--rounds N] [--only IDS]
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "plan.h"
#include "report.h"

namespace {

using bench::Config;

// What the command line asks for, filled by parse() and then changed by run(), which puts the
// scratch directory into config.data when none was given.
struct Options {
  Config config;
  std::string out = ".";
  std::set<std::string> only;  // empty: all
  bool sweep = true;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: velk-bench --bin DIR [--host PROGRAM] [--data DIR] [--out DIR]\n"
               "                  [--quick] [--rounds N] [--only 1,3,...] [--no-sweep]\n");
  std::exit(2);
}

// Reads the arguments from left to right over the defaults set here, so a later option wins:
// "--quick --rounds 5" runs 5 rounds, "--rounds 5 --quick" runs 3. An unknown option or a missing
// value ends in usage().
Options parse(int argc, char **argv) {
  Options o;
  o.config.sweep = {10000, 31623, 100000, 316228, 999998};
  o.config.rounds = 7;
  o.config.slow_rounds = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i onto the option's value, so the loop's own ++i then moves past it. usage() does not
    // return, which keeps argv[++i] in range.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--bin") o.config.bin = value();
    else if (a == "--host") o.config.host = value();
    else if (a == "--data") o.config.data = value();
    else if (a == "--out") o.out = value();
    else if (a == "--rounds") o.config.rounds = std::atoi(value().c_str());
    else if (a == "--no-sweep") o.sweep = false;
    else if (a == "--only") {
      std::string ids = value();
      // Splits at the commas. For "1,3" the first turn inserts "1" and moves at to 2; the second
      // finds no comma, takes the end of the string, inserts "3" and moves at to 4, past the size,
      // which ends the loop.
      for (size_t at = 0; at <= ids.size();) {
        size_t comma = ids.find(',', at);
        if (comma == std::string::npos) comma = ids.size();
        o.only.insert(ids.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (a == "--quick") {
      o.config.rounds = 3;
      o.config.slow_rounds = 1;
      o.config.sweep = {10000, 100000, 999998};
    } else usage();
  }
  if (o.config.bin.empty() || o.config.rounds < 1) usage();
  // A slow job cannot take part in more rounds than there are: --rounds 2 brings the default 3
  // down to 2, and the table's head prints that number.
  if (o.config.slow_rounds > o.config.rounds) o.config.slow_rounds = o.config.rounds;
  return o;
}

// The machine and the moment, for the head of the table.
std::string machine() {
  struct utsname u;
  uname(&u);
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    // The line repeats for each CPU, so the first one is enough. The + 2 below steps over the
    // colon and the blank after it.
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  char when[64];
  time_t now = time(nullptr);
  strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", gmtime(&now));
  return std::string(when) + ", " + u.nodename + " (" + u.sysname + " " + u.release + "), " + cpu + ", " +
         std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs";
}

// Writes the same text to the terminal and the table file; b may be null when the file could not
// be opened, and then only a gets it.
void both(FILE *a, FILE *b, const std::string &s) {
  std::fputs(s.c_str(), a);
  if (b) std::fputs(s.c_str(), b);
}

int run(Options &o) {
  Config &c = o.config;
  namespace fs = std::filesystem;
  fs::create_directories(o.out);
  // Noted before c.data is filled in, because afterwards a scratch directory looks like one given
  // with --data, and only the former may be deleted at the end.
  bool own_data = c.data.empty();
  if (own_data) {
    char tmpl[] = "/tmp/velk-bench.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a scratch directory");
    c.data = tmpl;
  }
  std::fprintf(stderr, "velk-bench: making the data in %s\n", c.data.c_str());
  bench::make_data(c);

  std::vector<bench::Workload> all = bench::workloads(c), work;
  for (bench::Workload &w : all) {
    // The filter picks what is run, not what is made: make_data() has already written the input of
    // all the workloads.
    if (o.only.empty() || o.only.count(w.id)) work.push_back(w);
  }
  std::vector<bench::SweepPoint> points = o.sweep ? bench::sweep(c) : std::vector<bench::SweepPoint>{};

  // One round to warm up, not counted, then the rounds: every job of every
  // workload in turn, so that all contenders of a workload see the same
  // state of the machine.
  for (bench::Workload &w : work) {
    for (bench::Job &j : w.jobs) {
      // Jobs with a round limit of their own are the slow ones, so they get no warm-up run.
      if (j.rounds != 0) continue;
      bench::run_once(j);
      j.samples.clear();
    }
  }
  for (int r = 0; r < c.rounds; ++r) {
    std::fprintf(stderr, "velk-bench: round %d of %d\n", r + 1, c.rounds);
    for (bench::Workload &w : work) {
      for (bench::Job &j : w.jobs) {
        // A job limited to 3 rounds runs in rounds 0, 1 and 2, next to its rivals, and sits out
        // the rest.
        if (j.rounds == 0 || r < j.rounds) bench::run_once(j);
      }
    }
  }
  for (int r = 0; r < c.rounds && !points.empty(); ++r) {
    std::fprintf(stderr, "velk-bench: sweep round %d of %d\n", r + 1, c.rounds);
    for (bench::SweepPoint &p : points) bench::run_once(p.job);
  }

  FILE *table = std::fopen((o.out + "/table.txt").c_str(), "w");
  both(stdout, table, "velk-bench: " + machine() + "\n");
  both(stdout, table, "rounds: " + std::to_string(c.rounds) + " (Fortran ADD and Fortran, words: " +
                          std::to_string(c.slow_rounds) + "); times are medians; whole process unless marked\n\n");
  int missed = bench::print_table(stdout, work);
  if (table) bench::print_table(table, work);
  if (!points.empty()) {
    both(stdout, table, "\nper-unit cost against library size (in process, the command alone):\n");
    bench::print_sweep(stdout, points);
    if (table) bench::print_sweep(table, points);
    bench::write_sweep(o.out + "/sweep.dat", points);
  }
  both(stdout, table, "\n");
  // Reads the files the last runs left in c.data, so it has to come before the directory is
  // removed.
  for (const std::string &line : bench::compare_outputs(c)) both(stdout, table, line + "\n");
  if (table) std::fclose(table);
  bench::write_samples(o.out + "/samples.csv", work, points);
  if (own_data) fs::remove_all(c.data);
  std::printf("\ngoals missed: %d\n", missed);
  // Missed goals are reported but do not change the exit status; 1 is for a run that threw, 2 for
  // bad usage.
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options o = parse(argc, argv);
  try {
    return run(o);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "velk-bench: %s\n", e.what());
    return 1;
  }
}
