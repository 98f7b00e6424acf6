// plan.h -- what the benchmark runs: its data, its workloads, and for each
// workload the contenders measured side by side in every round.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "process.h"

namespace bench {

struct Config {
  std::string bin;              // where velk-bench-* and velk-ftn-baseline are
  std::string host;             // the host program; empty: workload 7 is left out
  std::string data;             // scratch directory for the data
  int rounds = 5;               // rounds of every job
  int slow_rounds = 3;          // rounds of the Fortran ADD (about 30 s a run)
  std::vector<int64_t> sweep;   // library sizes, in records, for the plot
};

// An untimed step before a run: remove a file (or a directory and all in
// it), make a directory, or copy one file over another.
struct Step {
  enum class Kind { kRemove, kMakeDir, kCopy } kind;
  std::string from, to;
};

// One contender of a workload.
struct Job {
  std::string label;
  std::vector<std::string> argv;
  std::vector<Step> before;
  bool inner = false;  // timed by the program itself (else the whole process)
  int rounds = 0;      // rounds it takes part in; 0: all of them
  int max_status = 0;  // highest exit status that is not a failure
  std::vector<Sample> samples;

  int64_t median_ns() const;
  int64_t median_first_ns() const;
  int64_t peak_kb() const;  // the highest of its runs
};

struct Workload {
  std::string id;      // "1" to "11"
  std::string title;
  int64_t units = 1;   // what the per-unit cost divides by
  std::string unit;    // "record", "line", "insert", "call"
  int64_t library_bytes = 0;  // the library's size, for the memory goal
  std::vector<Job> jobs;      // jobs[0] is the library
  int baseline = -1;          // index of the Fortran baseline, or -1
  int limit = -1;             // index of the limit, or -1
};

// One point of the plot: a workload on a library of `records` records.
struct SweepPoint {
  int workload;
  int64_t records;
  int64_t units;
  Job job;
};

// Writes every input file into config.data (untimed).
void make_data(const Config &config);

std::vector<Workload> workloads(const Config &config);
std::vector<SweepPoint> sweep(const Config &config);

// Runs a job's steps and then the job once, adding the sample.
void run_once(Job &job);

// Compares what the library and the Fortran baseline left behind after
// their last runs (the same records, the same report).  Returns one line
// per workload compared.
std::vector<std::string> compare_outputs(const Config &config);

}  // namespace bench
