// scan.cpp -- the in-memory limit (velk-bench-scan): the least work that
// finds a name among directory lines, done on bytes already in memory.
//
//   lines FILE RECSIZE FIRST COUNT PASSES
//       compares the first six bytes of records FIRST .. FIRST+COUNT-1
//       with a name that is not there, PASSES times.
//   walks FILE RECSIZE COUNT
//       the walks of COUNT ADDs one after another: walk k compares the
//       names of records 2 .. k+1.
//   mapped FILE RECSIZE FIRST COUNT
//       maps FILE, as velk's library units do, and compares the first six
//       bytes of records FIRST .. FIRST+COUNT-1 once: timed as a whole
//       process, the least a one-shot lookup of a missing name must do
//       (its file's pages taken from the page cache, touched once).
//   empty
//       does nothing: the start of this program, for the one above.
//   writes OUT DIRSIZE COUNT LINES
//       the system calls that COUNT ADDs of LINES lines each must make on a
//       library of DIRSIZE directory records, in their order, with nothing
//       else: the file grown by the insert's records, its lines written,
//       its directory line, then the header (OUT is made, blank, before the
//       clock starts).
//   write FILE OUT
//       writes the bytes of FILE into OUT, created empty before the clock
//       starts: the least a command that writes FILE's bytes as a report
//       must do once it has them in memory.
//
// The file is read into memory before any pass.  Prints "ns=N", the median
// pass (lines, which also prints "first=N") or the whole (walks, write).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile int64_t g_sink;  // keeps the comparisons from being optimised away

int64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::vector<char> load(const char *path) {
  std::vector<char> bytes;
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  struct stat st;
  if (fstat(fd, &st) == 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      std::perror(path);
      std::exit(1);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  close(fd);
  return bytes;
}

// Directory records first .. first+count-1 whose name is key.
__attribute__((noinline)) int64_t matches(const char *bytes, size_t recsize, int64_t first, int64_t count,
                                          const char *key) {
  int64_t found = 0;
  const char *p = bytes + static_cast<size_t>(first - 1) * recsize;
  for (int64_t i = 0; i < count; ++i, p += recsize) found += std::memcmp(p, key, 6) == 0;
  return found;
}

long long arg(const char *s) { return std::strtoll(s, nullptr, 10); }

void check_size(const std::vector<char> &bytes, size_t recsize, int64_t last) {
  if (static_cast<size_t>(last) * recsize > bytes.size()) {
    std::fprintf(stderr, "velk-bench-scan: the file has fewer than %lld records\n", static_cast<long long>(last));
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  static const char kKey[7] = "X     ";
  if (argc == 7 && std::strcmp(argv[1], "lines") == 0) {
    const std::vector<char> bytes = load(argv[2]);
    const size_t recsize = static_cast<size_t>(arg(argv[3]));
    const int64_t first = arg(argv[4]), count = arg(argv[5]), passes = std::max(1LL, arg(argv[6]));
    check_size(bytes, recsize, first + count - 1);
    std::vector<int64_t> times;
    for (int64_t p = 0; p < passes; ++p) {
      const int64_t t0 = now_ns();
      g_sink = matches(bytes.data(), recsize, first, count, kKey);
      times.push_back(now_ns() - t0);
    }
    std::printf("first=%lld\n", static_cast<long long>(times[0]));
    std::sort(times.begin(), times.end());
    std::printf("ns=%lld\n", static_cast<long long>(times[times.size() / 2]));
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "walks") == 0) {
    const std::vector<char> bytes = load(argv[2]);
    const size_t recsize = static_cast<size_t>(arg(argv[3]));
    const int64_t count = arg(argv[4]);
    check_size(bytes, recsize, count + 1);
    const int64_t t0 = now_ns();
    int64_t found = 0;
    for (int64_t k = 0; k < count; ++k) found += matches(bytes.data(), recsize, 2, k, kKey);
    const int64_t t = now_ns() - t0;
    g_sink = found;
    std::printf("ns=%lld\n", static_cast<long long>(t));
    return 0;
  }
  if (argc == 6 && std::strcmp(argv[1], "mapped") == 0) {
    const int fd = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      std::perror(argv[2]);
      return 1;
    }
    const size_t recsize = static_cast<size_t>(arg(argv[3]));
    const int64_t first = arg(argv[4]), count = arg(argv[5]);
    if (static_cast<size_t>(first + count - 1) * recsize > static_cast<size_t>(st.st_size)) {
      std::fprintf(stderr, "velk-bench-scan: the file has fewer than %lld records\n",
                   static_cast<long long>(first + count - 1));
      return 1;
    }
    void *map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
      std::perror(argv[2]);
      return 1;
    }
    g_sink = matches(static_cast<const char *>(map), recsize, first, count, kKey);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "empty") == 0) return 0;
  if (argc == 6 && std::strcmp(argv[1], "writes") == 0) {
    const int fd = open(argv[2], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int64_t dirsize = arg(argv[3]), count = arg(argv[4]), lines = arg(argv[5]);
    constexpr int64_t kRecord = 81;
    std::vector<char> text(static_cast<size_t>(lines * kRecord), ' ');
    int64_t size = (1 + dirsize) * kRecord;
    if (fd < 0 || ftruncate(fd, size) != 0) {
      std::perror(argv[2]);
      return 1;
    }
    bool ok = true;
    const int64_t t0 = now_ns();
    for (int64_t k = 0; k < count && ok; ++k) {
      const int64_t grown = size + lines * kRecord;
      ok = ftruncate(fd, grown) == 0 &&
           pwrite(fd, text.data(), text.size(), size) == static_cast<ssize_t>(text.size()) &&
           pwrite(fd, text.data(), kRecord, (k + 1) * kRecord) == kRecord &&
           pwrite(fd, text.data(), kRecord, 0) == kRecord;
      size = grown;
    }
    const int64_t t = now_ns() - t0;
    if (!ok || close(fd) != 0) {
      std::perror(argv[2]);
      return 1;
    }
    std::printf("ns=%lld\n", static_cast<long long>(t));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
    const std::vector<char> bytes = load(argv[2]);
    const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::perror(argv[3]);
      return 1;
    }
    const int64_t t0 = now_ns();
    for (size_t at = 0; at < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 1 << 20));
      if (n <= 0) {
        std::perror(argv[3]);
        return 1;
      }
      at += static_cast<size_t>(n);
    }
    const int64_t t = now_ns() - t0;
    if (close(fd) != 0) {
      std::perror(argv[3]);
      return 1;
    }
    std::printf("ns=%lld\n", static_cast<long long>(t));
    return 0;
  }
  std::fprintf(stderr,
               "usage: velk-bench-scan lines FILE RECSIZE FIRST COUNT PASSES\n"
               "       velk-bench-scan walks FILE RECSIZE COUNT\n"
               "       velk-bench-scan mapped FILE RECSIZE FIRST COUNT\n"
               "       velk-bench-scan empty\n"
               "       velk-bench-scan writes OUT DIRSIZE COUNT LINES\n"
               "       velk-bench-scan write FILE OUT\n");
  return 2;
}
