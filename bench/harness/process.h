// process.h -- running one program as a measured child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// What one run of a program gave.
struct Sample {
  int64_t wall_ns = 0;    // from the fork to the end of the child
  int64_t inner_ns = -1;  // the "ns=" the program printed, or -1
  int64_t first_ns = -1;  // the "first=" it printed, or -1
  int64_t peak_kb = 0;    // the child's peak resident set (ru_maxrss)
};

// Runs argv[0] (found on PATH when it has no slash) with argv, standard
// input from /dev/null and its output captured.  Throws
// std::runtime_error, with the child's output, when it cannot be started
// or exits with a status above max_status.
Sample run_measured(const std::vector<std::string> &argv, int max_status = 0);

}  // namespace bench
