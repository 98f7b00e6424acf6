// os.cpp -- the table of operating-system calls in use (see os.h).
#include "platform/os.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "vantor.h"

namespace platform::os {
namespace {

// The real calls whose signatures differ from the table's in small ways
// (variadic open, default arguments) get a plain function of their own.
int system_open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }

int system_fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }

int system_sync_file_range(int fd, off_t offset, off_t length, unsigned int flags) {
#ifdef __linux__
  return ::sync_file_range(fd, offset, length, flags);
#else
  (void)fd, (void)offset, (void)length, (void)flags;
  errno = ENOSYS;
  return -1;
#endif
}

void system_sleep_ns(long ns) {
  struct timespec t = {ns / 1000000000, ns % 1000000000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

int64_t system_monotonic_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t system_run_mode() { return DMS_GLOBAL.WORD[DMS_RUNMODE_INDEX]; }

// The one initialiser of both tables: a constant expression, so that each
// is set before any code runs (clang does not take kSystem itself, an
// extern const object, as a constant initialiser of g_os).
constexpr Table kSystemCalls = {
    system_open,     ::close,   ::read,  ::pread,  ::write,          ::pwrite,
    ::ftruncate,     ::fstat,   ::stat,  ::mmap,   ::munmap,         ::lseek,
    ::flock,         ::fsync,   ::fdatasync,       system_sync_file_range,
    system_sleep_ns, system_monotonic_ns,
    DMS_CHGCAS,      system_run_mode,  ::sigaction,     system_fcntl,
    ::isatty,
};

}  // namespace

constinit const Table kSystem = kSystemCalls;

constinit Table g_os = kSystemCalls;

}  // namespace platform::os
