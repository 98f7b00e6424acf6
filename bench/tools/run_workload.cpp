// run_workload.cpp -- one workload through the library's public interface
// (velk-bench-work), as a host would run it.
//
//   ini LIBRARY ANSWERS SIZE     INI SIZE, the answer read from ANSWERS
//   add LIBRARY SOURCE COUNT     COUNT ADDs, N00000 on, all from SOURCE
//   che LIBRARY NAME PASSES      CHE NAME, PASSES times
//   dir LIBRARY REPORT           DIR, the report written to REPORT
//   pac LIBRARY NEWLIBRARY SIZE  PAC SIZE onto NEWLIBRARY, a new file
//   get LIBRARY NAME COPY        GET NAME, the copy written to COPY
//
// A first argument --sync=off, --sync=ordered or --sync=full sets the sync
// policy (velk_unit_set_sync) before the workload; the default is the
// library's own, full.
//
// Prints "ns=N", the time of the command calls alone (the median pass for
// che, which also prints "first=N"); the harness times the whole process
// as well.  Exits 1 when a command returns an unexpected status.
#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velk.h"

namespace {

constexpr int64_t kMaxrec = 999999;
constexpr int64_t kTerminalOut = 7, kCopyUnit = 8, kSourceUnit = 9, kAnswerUnit = 10;

int64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A command line of 20 character words.
struct Command {
  int64_t words[20];
  explicit Command(const std::string &text) {
    for (size_t i = 0; i < 20; ++i) {
      unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
      words[i] = static_cast<int64_t>(0x2020202020202000ULL | c);
    }
  }
};

void check(int result, const char *what) {
  if (result != VELK_UNIT_OK) {
    std::fprintf(stderr, "velk-bench-work: %s: %s\n", what, velk_unit_strerror(result));
    std::exit(1);
  }
}

void expect(int64_t status, int64_t wanted, const char *what) {
  if (status != wanted) {
    std::fprintf(stderr, "velk-bench-work: %s returned status %lld\n", what, static_cast<long long>(status));
    std::exit(1);
  }
}

// The start-up a host makes: blocks, units, library unit, header.
void start(const char *library, const char *other, const char *terminal) {
  VELK_VELKBK();
  check(velk_unit_assign(19, library), library);
  if (other) check(velk_unit_assign(20, other), other);
  check(velk_unit_open_write(kTerminalOut, terminal, 0), terminal);
  VELK_LUNITS.LUI = 5;
  VELK_LUNITS.LUO = kTerminalOut;
  VELK_LUNITS.LUL = 19;
  VELK_LUNITS.LUIDX = 1;
  VELK_LUNITS.LUU = kCopyUnit;
  VELK_LUNITS.LUV = kSourceUnit;
  const int64_t limit = kMaxrec, unit = 19, index = 1, read = 1;
  VELK_DEFFLE(&limit, &unit, &index);
  int64_t status = 0;
  VELK_FSTREC(&read, &unit, &status);
}

int64_t count_arg(const char *s) { return std::strtoll(s, nullptr, 10); }

int64_t ini(char **a) {
  start(a[0], nullptr, "/dev/null");
  check(velk_unit_open_read(kAnswerUnit, a[1]), a[1]);
  VELK_LUNITS.LUI = kAnswerUnit;
  Command cmd(std::string("INI ") + a[2]);
  int64_t status = -1;
  const int64_t t0 = now_ns();
  VELK_INI(cmd.words, &status, &kMaxrec);
  const int64_t t = now_ns() - t0;
  expect(status, 0, "INI");
  return t;
}

int64_t add(char **a) {
  start(a[0], nullptr, "/dev/null");
  check(velk_unit_open_read(kSourceUnit, a[1]), a[1]);
  const int64_t n = count_arg(a[2]);
  std::vector<Command> cmds;
  for (int64_t k = 0; k < n; ++k) {
    char b[32];
    std::snprintf(b, sizeof b, "ADD N%05lld", static_cast<long long>(k));
    cmds.emplace_back(b);
  }
  int64_t name[20];
  const int64_t t0 = now_ns();
  for (Command &c : cmds) {
    int64_t status = -1;
    VELK_IFADD(c.words, name, &status, &kMaxrec);
    if (status != 1) expect(status, 1, "ADD");
  }
  return now_ns() - t0;
}

int64_t che(char **a) {
  start(a[0], nullptr, "/dev/null");
  Command cmd(std::string("CHE ") + a[1]);
  const int64_t passes = std::max<int64_t>(1, count_arg(a[2]));
  std::vector<int64_t> times;
  int64_t name[20];
  for (int64_t p = 0; p < passes; ++p) {
    int64_t status = -1;
    const int64_t t0 = now_ns();
    VELK_CHE(cmd.words, name, &status);
    times.push_back(now_ns() - t0);
    expect(status, 1, "CHE");
  }
  std::printf("first=%lld\n", static_cast<long long>(times[0]));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

int64_t dir(char **a) {
  start(a[0], nullptr, a[1]);
  const int64_t t0 = now_ns();
  VELK_DIR(&kMaxrec);
  return now_ns() - t0;
}

// PAC onto a new file as the host packs: created exclusively, connected
// through its descriptor and marked as staging, since no process reads it
// before the host would give it the library's name (after the pack, not
// timed here, like a rename after dd).
int64_t pac(char **a) {
  start(a[0], nullptr, "/dev/null");
  const int fd = open(a[1], O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::perror(a[1]);
    std::exit(1);
  }
  check(velk_unit_open_direct_fd(20, fd, a[1]), a[1]);
  check(velk_unit_set_staging(20, 1), a[1]);
  Command cmd(std::string("PAC ") + a[2]);
  int64_t status = -1;
  const int64_t t0 = now_ns();
  VELK_PAC(cmd.words, &status, &kMaxrec);
  const int64_t t = now_ns() - t0;
  expect(status, 0, "PAC");
  return t;
}

int64_t get(char **a) {
  start(a[0], nullptr, "/dev/null");
  check(velk_unit_open_write(kCopyUnit, a[2], 0), a[2]);
  Command cmd(std::string("GET ") + a[1]);
  int64_t name[20];
  int64_t status = -1;
  const int64_t t0 = now_ns();
  VELK_GET(cmd.words, name, &status);
  const int64_t t = now_ns() - t0;
  expect(status, 0, "GET");
  return t;
}

struct Workload {
  const char *name;
  int args;
  int64_t (*run)(char **);
};

constexpr Workload kWorkloads[] = {
    {"ini", 3, ini}, {"add", 3, add}, {"che", 3, che}, {"dir", 2, dir}, {"pac", 3, pac}, {"get", 3, get},
};

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strncmp(argv[1], "--sync=", 7) == 0) {
    const char *p = argv[1] + 7;
    const int policy = std::strcmp(p, "off") == 0       ? VELK_SYNC_OFF
                       : std::strcmp(p, "ordered") == 0 ? VELK_SYNC_ORDERED
                       : std::strcmp(p, "full") == 0    ? VELK_SYNC_FULL
                                                        : -1;
    check(velk_unit_set_sync(policy), argv[1]);
    --argc;
    ++argv;
  }
  for (const Workload &w : kWorkloads) {
    if (argc == w.args + 2 && std::strcmp(argv[1], w.name) == 0) {
      const int64_t t = w.run(argv + 2);
      std::printf("ns=%lld\n", static_cast<long long>(t));
      return 0;
    }
  }
  std::fprintf(stderr, "usage: velk-bench-work [--sync=off|ordered|full] ini|add|che|dir|pac|get LIBRARY ARG ARG\n");
  return 2;
}
