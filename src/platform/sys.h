// sys.h -- thin wrappers over the system calls the platform layer makes.
//
// Each retries EINTR and loops over short transfers.  They are also where
// tests inject faults: a write countdown makes the n-th write from now fail
// with the chosen errno, as a full disk would.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace platform::sys {

int open_file(const char *path, int flags, mode_t mode);
void close_fd(int fd);

// Reads at most size bytes; returns the count, 0 at end of file, -1 on error.
ssize_t read_some(int fd, void *buf, size_t size);

// Whole transfers: return size, or -1 on error (errno set).
ssize_t write_full(int fd, const void *buf, size_t size);
ssize_t pwrite_full(int fd, const void *buf, size_t size, off_t offset);
ssize_t pread_full(int fd, void *buf, size_t size, off_t offset);

int sync_fd(int fd);

// flock(2) on fd; retries EINTR.  Returns 0, or -1 with errno set.
int lock_fd(int fd, int operation);

// Fault injection for tests: when countdown reaches 0 on a write, that
// write fails with error.  Negative: no fault.  A nonzero g_lock_error
// makes every lock_fd fail with it, as on a file system without locks.
struct Faults {
  long write_countdown;
  int write_error;
};
extern Faults g_faults;
extern int g_lock_error;

}  // namespace platform::sys
