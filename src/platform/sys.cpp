// sys.cpp -- the system-call wrappers (see sys.h).
#include "platform/sys.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "platform/os.h"

namespace platform::sys {

using os::g_os;

// A signal can interrupt an open that has to wait, so EINTR repeats the call with the same
// arguments. Any other failure comes back as a negative value with errno as the call left it.
int open_file(const char *path, int flags, mode_t mode) {
  int fd;
  do fd = g_os.open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A close that fails still releases the descriptor (and an EINTR must not
// be retried: the number may already be someone else's).
void close_fd(int fd) { (void)g_os.close(fd); }

ssize_t read_some(int fd, void *buf, size_t size) {
  ssize_t n;
  do n = g_os.read(fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

namespace {

// The one output loop: offset < 0 writes at the file position, else at
// offset on.
ssize_t write_out(int fd, const void *buf, size_t size, off_t offset) {
  const char *p = static_cast<const char *>(buf);
  size_t done = 0;
  while (done < size) {
    // Each pass resumes where the last one stopped: with size 8200 at offset 820, a first pwrite
    // of 4096 bytes is followed by one of 4104 bytes at 4916.
    ssize_t n = offset < 0 ? g_os.write(fd, p + done, size - done)
                           : g_os.pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A count of 0 sets no errno, so one is supplied for callers that report strerror(errno);
      // going round again could loop forever.
      if (n == 0) errno = EIO;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

ssize_t write_full(int fd, const void *buf, size_t size) { return write_out(fd, buf, size, -1); }

ssize_t pwrite_full(int fd, const void *buf, size_t size, off_t offset) {
  // Passed on, a negative offset would select the file position in write_out and put the data in
  // the wrong place.
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  return write_out(fd, buf, size, offset);
}

ssize_t pread_full(int fd, void *buf, size_t size, off_t offset) {
  char *p = static_cast<char *>(buf);
  size_t done = 0;
  while (done < size) {
    ssize_t n = g_os.pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // End of file ends the loop with the short count, whereas an error returns -1 and drops the
    // count of bytes already read.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int truncate_fd(int fd, off_t size) {
  int r;
  do r = g_os.ftruncate(fd, size);
  while (r < 0 && errno == EINTR);
  return r;
}

int stat_fd(int fd, struct stat *st) { return g_os.fstat(fd, st); }

int stat_path(const char *path, struct stat *st) { return g_os.stat(path, st); }

int open_no_wait(const char *path, int flags, mode_t mode) {
  int fd = open_file(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat st;
  // A failed fstat also takes the else branch, so the descriptor is still returned.
  if (stat_fd(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    int fl = g_os.fcntl(fd, F_GETFL, 0);
    // A FIFO left non-blocking would break the promise that its transfers wait, so failing here
    // fails the whole open. This happens even if the caller passed O_NONBLOCK.
    if (fl < 0 || g_os.fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0) {
      // Saved because the close may overwrite errno.
      int err = errno;
      close_fd(fd);
      errno = err;
      return -1;
    }
  } else if (!(flags & O_NONBLOCK)) {
    // Regular files and devices: the flag is taken back, as if never given.
    int fl = g_os.fcntl(fd, F_GETFL, 0);
    if (fl >= 0) (void)g_os.fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

bool is_terminal(int fd) { return g_os.isatty(fd) == 1; }

int on_bus_error(void (*handler)(int, siginfo_t *, void *)) {
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  if (handler) {
    action.sa_sigaction = handler;
    // SA_SIGINFO makes the system call the three-argument sa_sigaction rather than sa_handler.
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = SIG_DFL;
  }
  return g_os.sigaction(SIGBUS, &action, nullptr);
}

// length may run past the end of the file, as cover() in transfer.cpp asks for; touching a page
// wholly beyond the end raises SIGBUS.
void *map_shared_read(int fd, size_t length) { return g_os.mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0); }

void unmap(const void *addr, size_t length) { (void)g_os.munmap(const_cast<void *>(addr), length); }

off_t seek_start(int fd) { return g_os.lseek(fd, 0, SEEK_SET); }

int lock_fd(int fd, int operation) {
  int r;
  do r = g_os.flock(fd, operation);
  while (r < 0 && errno == EINTR);
  return r;
}

int sync_fd(int fd) {
  int r;
  do r = g_os.fsync(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

int datasync_fd(int fd) {
  int r;
  do r = g_os.fdatasync(fd);
  while (r < 0 && errno == EINTR);
  return r;
}

int start_writeback(int fd, off_t offset, off_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  const unsigned int flags = SYNC_FILE_RANGE_WRITE;
#else
  const unsigned int flags = 0;
#endif
  int r;
  do r = g_os.sync_file_range(fd, offset, length, flags);
  while (r < 0 && errno == EINTR);
  return r;
}

int sync_parent_directory(const char *path) {
  const char *slash = strrchr(path, '/');
  int fd;
  if (!slash || slash == path) {
    // "/a" has its parent in "/", and a bare "a" in the current directory.
    fd = open_file(slash ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } else {
    // The copy stops before the last slash: "data/x" gives the 4 bytes "data".
    char *dir = strndup(path, static_cast<size_t>(slash - path));
    if (!dir) return -1;
    fd = open_file(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    free(dir);
  }
  if (fd < 0) return -1;
  int r = sync_fd(fd);
  int err = errno;
  close_fd(fd);
  // The test uses the saved err, since close_fd may have changed errno. errno keeps that value
  // even when the result becomes 0, so only the return value tells success.
  if (r != 0 && (err == EINVAL || err == ENOTSUP)) r = 0;
  errno = err;
  return r;
}

void sleep_ns(long ns) { g_os.sleep_ns(ns); }

int64_t monotonic_ns() { return g_os.monotonic_ns(); }

// The table's function takes count and mode by address; it gets those of the local copies, so a
// change to them never reaches the caller.
void change_case(int64_t *vector, int64_t count, int64_t mode) { g_os.change_case(vector, &count, &mode); }

int64_t run_mode() { return g_os.run_mode(); }

}  // namespace platform::sys
