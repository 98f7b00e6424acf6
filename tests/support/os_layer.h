// os_layer.h -- a test layer in front of the library's table of system
// calls (src/platform/os.h), for test programs linked with the library's
// objects.
//
// install() puts a wrapper in every entry of the table.  Each wrapper
// counts the call, fails it when a countdown reaches it, records it when
// recording is on, and otherwise passes it to the table below (the real
// calls, or another test layer such as the disk model of the power-cut
// simulation).  reset() puts the real calls back.
#pragma once

#include <errno.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/os.h"

namespace velk_test::os {

enum class Call : int {
  kOpen, kClose, kRead, kPread, kWrite, kPwrite, kFtruncate, kFstat, kStat, kMmap, kMunmap,
  kLseek, kFlock, kFsync, kFdatasync, kSyncRange, kSleep, kClock, kChangeCase, kRunMode, kCount
};

inline const char *name(Call c) {
  static const char *const kNames[] = {"open",  "close",  "read",   "pread",     "write", "pwrite",
                                       "ftruncate", "fstat", "stat", "mmap",      "munmap", "lseek",
                                       "flock", "fsync",  "fdatasync", "sync_file_range", "sleep", "clock", "change_case", "run_mode"};
  return kNames[static_cast<int>(c)];
}

// One call as the layer saw it.  fd is -1 for calls on a path; offset -1
// where the call has none; result is the call's return value (0/-1 for
// calls returning a pointer or nothing).
struct Record {
  Call call;
  int fd;
  int64_t offset;
  size_t size;
  std::string path;  // open and stat
  long result;
  int error;         // errno when the call failed
};

struct State {
  platform::os::Table below = platform::os::kSystem;
  bool counting[static_cast<int>(Call::kCount)] = {};
  long countdown = -1;  // the counted call this many calls from now fails
  bool every = false;   // every counted call fails
  int error = 0;
  bool recording = false;
  std::vector<Record> calls;
};

inline State &state() {
  static State s;
  return s;
}

// True when this call is the one to fail (errno is then set).
inline bool fails(Call c) {
  State &s = state();
  if (!s.counting[static_cast<int>(c)]) return false;
  if (!s.every) {
    if (s.countdown < 0) return false;
    if (s.countdown-- > 0) return false;
  }
  errno = s.error;
  return true;
}

inline void note(Call c, int fd, int64_t offset, size_t size, const char *path, long result) {
  State &s = state();
  if (!s.recording) return;
  const int err = errno;
  s.calls.push_back({c, fd, offset, size, path ? path : "", result, result < 0 ? err : 0});
  errno = err;
}

namespace wrap {
#define VELK_OS_CALL(c, fail_value, call, ...) \
  long r;                                     \
  if (fails(c)) {                             \
    r = -1;                                   \
  } else {                                    \
    r = static_cast<long>(call);              \
  }                                           \
  note(c, __VA_ARGS__, r);                    \
  return r < 0 ? fail_value : static_cast<decltype(call)>(r)

inline int open(const char *p, int f, mode_t m) { VELK_OS_CALL(Call::kOpen, -1, state().below.open(p, f, m), -1, -1, 0, p); }
inline int close(int fd) { VELK_OS_CALL(Call::kClose, -1, state().below.close(fd), fd, -1, 0, nullptr); }
inline ssize_t read(int fd, void *b, size_t n) { VELK_OS_CALL(Call::kRead, -1, state().below.read(fd, b, n), fd, -1, n, nullptr); }
inline ssize_t pread(int fd, void *b, size_t n, off_t o) {
  VELK_OS_CALL(Call::kPread, -1, state().below.pread(fd, b, n, o), fd, o, n, nullptr);
}
inline ssize_t write(int fd, const void *b, size_t n) {
  VELK_OS_CALL(Call::kWrite, -1, state().below.write(fd, b, n), fd, -1, n, nullptr);
}
inline ssize_t pwrite(int fd, const void *b, size_t n, off_t o) {
  VELK_OS_CALL(Call::kPwrite, -1, state().below.pwrite(fd, b, n, o), fd, o, n, nullptr);
}
inline int ftruncate(int fd, off_t n) {
  VELK_OS_CALL(Call::kFtruncate, -1, state().below.ftruncate(fd, n), fd, n, 0, nullptr);
}
inline int fstat(int fd, struct stat *st) { VELK_OS_CALL(Call::kFstat, -1, state().below.fstat(fd, st), fd, -1, 0, nullptr); }
inline int stat(const char *p, struct stat *st) { VELK_OS_CALL(Call::kStat, -1, state().below.stat(p, st), -1, -1, 0, p); }
inline off_t lseek(int fd, off_t o, int w) { VELK_OS_CALL(Call::kLseek, -1, state().below.lseek(fd, o, w), fd, o, 0, nullptr); }
inline int flock(int fd, int op) { VELK_OS_CALL(Call::kFlock, -1, state().below.flock(fd, op), fd, -1, 0, nullptr); }
inline int fsync(int fd) { VELK_OS_CALL(Call::kFsync, -1, state().below.fsync(fd), fd, -1, 0, nullptr); }
inline int fdatasync(int fd) { VELK_OS_CALL(Call::kFdatasync, -1, state().below.fdatasync(fd), fd, -1, 0, nullptr); }
inline int sync_file_range(int fd, off_t o, off_t n, unsigned int f) {
  VELK_OS_CALL(Call::kSyncRange, -1, state().below.sync_file_range(fd, o, n, f), fd, o, static_cast<size_t>(n), nullptr);
}
inline int munmap(void *a, size_t n) { VELK_OS_CALL(Call::kMunmap, -1, state().below.munmap(a, n), -1, -1, n, nullptr); }
#undef VELK_OS_CALL

inline void *mmap(void *a, size_t n, int prot, int flags, int fd, off_t o) {
  void *p = fails(Call::kMmap) ? MAP_FAILED : state().below.mmap(a, n, prot, flags, fd, o);
  note(Call::kMmap, fd, o, n, nullptr, p == MAP_FAILED ? -1 : 0);
  return p;
}
inline void sleep_ns(long ns) {
  note(Call::kSleep, -1, -1, 0, nullptr, ns);
  state().below.sleep_ns(ns);
}
inline int64_t monotonic_ns() { return state().below.monotonic_ns(); }
inline void change_case(int64_t *v, const int64_t *n, const int64_t *m) {
  note(Call::kChangeCase, -1, -1, static_cast<size_t>(*n), nullptr, 0);
  state().below.change_case(v, n, m);
}
inline int64_t run_mode() {
  int64_t r = state().below.run_mode();
  note(Call::kRunMode, -1, -1, 0, nullptr, 0);
  return r;
}
}  // namespace wrap

// Puts the layer in front of below (the real calls by default).
inline void install(const platform::os::Table &below = platform::os::kSystem) {
  state().below = below;
  platform::os::g_os = {wrap::open,  wrap::close,  wrap::read,  wrap::pread,     wrap::write, wrap::pwrite,
                        wrap::ftruncate, wrap::fstat, wrap::stat, wrap::mmap, wrap::munmap, wrap::lseek,
                        wrap::flock, wrap::fsync,  wrap::fdatasync, wrap::sync_file_range,
                        wrap::sleep_ns, wrap::monotonic_ns,
                        wrap::change_case, wrap::run_mode, below.sigaction, below.fcntl,
                        below.isatty};
}

// The real calls again, no countdown, no record.
inline void reset() {
  platform::os::g_os = platform::os::kSystem;
  state() = State{};
}

// Arms the countdown: among the calls of the kinds given, the one n calls
// from now (0: the next) fails with error; n < 0 disarms it.
inline void fail_at(long n, int error, std::initializer_list<Call> which) {
  if (platform::os::g_os.open != wrap::open) install();
  State &s = state();
  for (bool &b : s.counting) b = false;
  for (Call c : which) s.counting[static_cast<int>(c)] = true;
  s.countdown = n;
  s.every = false;
  s.error = error;
}

// Every call of the kinds given fails with error from now on (a file
// system without locks, say); error 0 ends that.
inline void fail_every(int error, std::initializer_list<Call> which) {
  fail_at(-1, error, which);
  state().every = error != 0;
}

// The writes of data (write and pwrite) counted down, as a full disk or a
// failing device would fail them.
inline void fail_write_at(long n, int error) { fail_at(n, error, {Call::kWrite, Call::kPwrite}); }

// Starts recording every call from now on (the record is emptied).
inline void record() {
  if (platform::os::g_os.open != wrap::open) install();
  state().calls.clear();
  state().recording = true;
}

inline const std::vector<Record> &calls() { return state().calls; }

}  // namespace velk_test::os
