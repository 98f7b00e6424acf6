// records.cpp -- micro-benchmark of the record transfers
// (velk-bench-records): one record read, one record written, and a walk of
// 100,000 directory lines, each reported per record.
//
// Linked with the library's objects, so it times the internal functions
// the commands call, without the exported shims around them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "store/records.h"
#include "velk.h"

namespace {

constexpr int64_t kLines = 100000;
// Reading and writing use separate units and files, so the write benchmark leaves the library the
// others read as it is.
constexpr int32_t kReadUnit = 19, kWriteUnit = 20;

// A scratch directory holding a library with kLines directory lines in use.
struct Scratch {
  std::string dir, library, written;
  Scratch() {
    char tmpl[] = "/tmp/velk-bench-records.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    library = dir + "/read.lib";
    written = dir + "/write.lib";
    FILE *f = std::fopen(library.c_str(), "w");
    // Four fields of 6 with three blanks make 27 characters, then 52 blanks and the "1": 80, and
    // the newline makes 81.
    std::fprintf(f, "%6lld %6lld %6lld %6lld%52s1\n", static_cast<long long>(kLines),
                 static_cast<long long>(kLines + 2), static_cast<long long>(kLines + 2),
                 static_cast<long long>(kLines), "");
    for (int64_t k = 0; k < kLines; ++k) {
      // Also 80 characters before the newline: 6 for the name, two fields of 6 and 62 blanks. The
      // names run from N00000 to N99999, so five digits are enough for kLines.
      std::fprintf(f, "N%05lld%6lld%6d%62s\n", static_cast<long long>(k), static_cast<long long>(kLines + 2), 0, "");
    }
    // Closing writes out what stdio still holds, so the file is complete before the unit is opened
    // on it.
    std::fclose(f);
    VELK_VELKBK();
    VELK_IFHEAD.LAYOUT = 1;
    velk_unit_assign(kReadUnit, library.c_str());
    velk_unit_assign(kWriteUnit, written.c_str());
    platform::open_direct_or_end(kReadUnit);
    platform::open_direct_or_end(kWriteUnit);
  }
  // The files have to go before the directory, since rmdir removes only an empty one.
  ~Scratch() {
    velk_unit_close(kReadUnit);
    velk_unit_close(kWriteUnit);
    std::remove(library.c_str());
    std::remove(written.c_str());
    rmdir(dir.c_str());
  }
};

// Built on the first call and shared by all the benchmarks until the program ends. Each benchmark
// calls it ahead of its timed loop, which keeps the set-up out of the measurement.
Scratch &scratch() {
  static Scratch s;
  return s;
}

void BM_RecordRead(benchmark::State &state) {
  scratch();
  for (auto _ : state) {
    int64_t sum = 0;
    // Record 1 is the header, so the directory lines are 2 to 100,001. Summing a byte of each and
    // handing the sum to DoNotOptimize keeps the reads from being dropped as unused.
    for (int64_t rec = 2; rec <= kLines + 1; ++rec) sum += platform::read_record_or_end(kReadUnit, rec)[0];
    benchmark::DoNotOptimize(sum);
  }
  // One iteration handles kLines records; this count makes the reported rate one of records, not
  // of whole walks.
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_RecordWrite(benchmark::State &state) {
  scratch();
  // Exactly one record, with no terminating zero. Each iteration writes the same records 1 to
  // 100,000 again.
  char text[80];
  std::memset(text, 'A', sizeof text);
  for (auto _ : state) {
    for (int64_t rec = 1; rec <= kLines; ++rec) platform::write_record(kWriteUnit, rec, text);
    platform::flush_all();  // the hand-over is part of the cost
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_DirectoryWalk(benchmark::State &state) {
  scratch();
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t rec = 2; rec <= kLines + 1; ++rec) {
      store::DirLine line;
      store::read_dir_line(kReadUnit, rec, true, &line);
      sum += line.start;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The same walk as BM_DirectoryWalk, but through VELK_DIRLIN, so the gap between the two is the
// cost of that route. It takes its arguments by address, which is why mode and unit are variables.
void BM_DirectoryWalkThroughDirlin(benchmark::State &state) {
  scratch();
  const int64_t mode = 1, unit = kReadUnit;
  for (auto _ : state) {
    int64_t sum = 0;
    for (int64_t rec = 2; rec <= kLines + 1; ++rec) {
      int64_t name[6], start = 0, count = 0;
      VELK_DIRLIN(&rec, name, &start, &count, &mode, &unit);
      sum += start;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

// The time shown is for a whole iteration of 100,000 records: 1,000 us there means 10 ns a record.
BENCHMARK(BM_RecordRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectoryWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectoryWalkThroughDirlin)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
