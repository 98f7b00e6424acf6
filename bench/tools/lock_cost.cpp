// lock_cost.cpp -- velk-bench-lock: what the lock per command costs on a
// library that nobody else uses.
//
//   velk-bench-lock LIBRARY [COUNT]
//
// Times COUNT passes (default 200,000) of what velk adds around each
// command -- the lock, the check that the library name still names the
// locked file, the header read again, the unlock -- shared and exclusive,
// and the same passes without the lock (the header read alone), and prints
// the cost of each in nanoseconds per command.  LIBRARY must hold a
// library; it is not changed.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "velk.h"

namespace {

constexpr int64_t kUnit = 19;

double now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// One pass: the lock in mode (0: none) and the header read.
bool pass(const char *library, int mode) {
  const int64_t read_mode = 1;
  int64_t status = 0;
  if (mode != 0) {
    if (velk_unit_lock(kUnit, mode, 0) != VELK_UNIT_OK) return false;
    if (velk_unit_open_direct(kUnit, library) != VELK_UNIT_OK) return false;
  }
  VELK_FSTREC(&read_mode, &kUnit, &status);
  if (mode != 0 && velk_unit_unlock(kUnit) != VELK_UNIT_OK) return false;
  return status == 0;
}

// The median of five runs of count passes, in nanoseconds a pass.
double time_passes(const char *library, int mode, long count) {
  double runs[5];
  for (double &r : runs) {
    const double start = now_ns();
    for (long i = 0; i < count; ++i) {
      if (!pass(library, mode)) {
        std::fprintf(stderr, "velk-bench-lock: %s: a pass failed\n", library);
        std::exit(1);
      }
    }
    r = (now_ns() - start) / static_cast<double>(count);
  }
  for (int i = 1; i < 5; ++i) {
    for (int j = i; j > 0 && runs[j] < runs[j - 1]; --j) std::swap(runs[j], runs[j - 1]);
  }
  return runs[2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: velk-bench-lock LIBRARY [COUNT]\n");
    return 2;
  }
  const char *library = argv[1];
  const long count = argc > 2 ? std::atol(argv[2]) : 200000;
  VELK_VELKBK();
  VELK_LUNITS.LUO = 6;
  VELK_LUNITS.LUL = kUnit;
  VELK_LUNITS.LUIDX = 1;
  if (velk_unit_share(kUnit, 1) != VELK_UNIT_OK || velk_unit_open_direct(kUnit, library) != VELK_UNIT_OK) {
    std::fprintf(stderr, "velk-bench-lock: %s: cannot connect\n", library);
    return 1;
  }
  const double bare = time_passes(library, 0, count);
  const double shared = time_passes(library, VELK_LOCK_SHARED, count);
  const double exclusive = time_passes(library, VELK_LOCK_EXCLUSIVE, count);
  std::printf("header read alone          %8.0f ns a command\n", bare);
  std::printf("with the shared lock       %8.0f ns a command (+%.0f ns)\n", shared, shared - bare);
  std::printf("with the exclusive lock    %8.0f ns a command (+%.0f ns)\n", exclusive, exclusive - bare);
  return 0;
}
