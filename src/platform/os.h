// os.h -- the one table through which the library reaches the operating
// system and the host's data-management library.
//
// Every system call the library makes, and every call into the host's
// library, goes through an entry of g_os.  It starts out holding the real
// calls (constant-initialised: loading runs no code); a test may put its
// own function in any entry to fail a call, record it, or model the disk
// behind it, and puts kSystem back afterwards.  Only sys.cpp and the few
// platform helpers below call through the table; nothing above the
// platform layer sees it.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform::os {

struct Table {
  int (*open)(const char *path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void *buf, size_t size);
  ssize_t (*pread)(int fd, void *buf, size_t size, off_t offset);
  ssize_t (*write)(int fd, const void *buf, size_t size);
  ssize_t (*pwrite)(int fd, const void *buf, size_t size, off_t offset);
  int (*ftruncate)(int fd, off_t size);
  int (*fstat)(int fd, struct stat *st);
  int (*stat)(const char *path, struct stat *st);
  void *(*mmap)(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
  int (*munmap)(void *addr, size_t length);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*flock)(int fd, int operation);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  // sync_file_range(2): starts the writeback of a range of a file, to
  // shorten the sync that follows.  Where the system has no such call it
  // fails with ENOSYS.
  int (*sync_file_range)(int fd, off_t offset, off_t length, unsigned int flags);
  // Sleeping for a number of nanoseconds (the pause of an insert source
  // that may deliver more, the pauses between tries for a lock; EINTR
  // sleeps on), and the monotonic clock in nanoseconds.
  void (*sleep_ns)(long ns);
  int64_t (*monotonic_ns)();
  // The host's data-management library: its case change, and the host's
  // run-mode word in DMS_GLOBAL.
  void (*change_case)(int64_t *vector, const int64_t *count, const int64_t *mode);
  int64_t (*run_mode)();
  // The handler of a signal (SIGBUS on a mapped record of a file that
  // another process cut short).
  int (*sigaction)(int sig, const struct sigaction *action, struct sigaction *old);
  // fcntl with an int argument (the status flags of a FIFO opened without
  // blocking).
  int (*fcntl)(int fd, int cmd, int arg);
  // Whether fd is a terminal.
  int (*isatty)(int fd);
};

// The real calls.
extern const Table kSystem;

// The table in use.
extern Table g_os;

}  // namespace platform::os
