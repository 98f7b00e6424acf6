// sys.cpp -- the system-call wrappers (see sys.h).
#include "platform/sys.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform::sys {

Faults g_faults = {-1, 0};
int g_lock_error = 0;

namespace {

// True when the write about to be made is the one a test asked to fail.
bool injected_fault() {
  if (g_faults.write_countdown < 0) return false;
  if (g_faults.write_countdown-- > 0) return false;
  errno = g_faults.write_error;
  return true;
}

}  // namespace

int open_file(const char *path, int flags, mode_t mode) {
  int fd;
  do fd = ::open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

void close_fd(int fd) { ::close(fd); }

ssize_t read_some(int fd, void *buf, size_t size) {
  ssize_t n;
  do n = ::read(fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

ssize_t write_full(int fd, const void *buf, size_t size) {
  if (injected_fault()) return -1;
  const char *p = static_cast<const char *>(buf);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

ssize_t pwrite_full(int fd, const void *buf, size_t size, off_t offset) {
  if (injected_fault()) return -1;
  const char *p = static_cast<const char *>(buf);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

ssize_t pread_full(int fd, void *buf, size_t size, off_t offset) {
  char *p = static_cast<char *>(buf);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int sync_fd(int fd) {
  int r;
  do r = ::fsync(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

int lock_fd(int fd, int operation) {
  if (g_lock_error != 0) {
    errno = g_lock_error;
    return -1;
  }
  int r;
  do r = ::flock(fd, operation);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace platform::sys
