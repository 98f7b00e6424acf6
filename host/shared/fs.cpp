// fs.cpp -- the host's door to the file system (see fs.h).
#include "shared/fs.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace host::fs {
namespace {

// Sends the host's file calls through g_fs, a table of function pointers that starts as a copy of
// the real calls. The system_ functions give calls such as open and fcntl, which take variable
// arguments in the C library, the fixed signatures the table needs. Above the table stand plain
// forwards, loops that retry or continue a transfer, and helpers such as read_regular built on
// both. Failures mostly travel in errno, so it has to be read or saved before a cleanup call can
// change it.
int system_open(const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int system_fcntl(int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); }
int system_lock_range(int fd, int cmd, struct flock *range) { return ::fcntl(fd, cmd, range); }
int system_ioctl(int fd, unsigned long request, int arg) { return ::ioctl(fd, request, arg); }
int system_memfd_create(const char *name, unsigned flags) { return ::memfd_create(name, flags); }

// The one initialiser of both tables, a constant expression (see
// src/platform/os.cpp for why kSystem itself is not used for g_fs).
constexpr Table kSystemCalls = {
    system_open, ::close,  ::read, ::write, ::pread, ::fsync,
    ::fstat,     ::stat,   ::lstat,  ::fchmod, ::fchown, system_fcntl, ::flock,
    ::rename,    ::link,   ::unlink, ::mkdir,  ::opendir, ::readdir,   ::closedir,
    ::fstatfs,   system_lock_range, ::mmap, ::munmap, ::isatty, ::pipe2, ::copy_file_range,
    system_ioctl, ::realpath, ::access, system_memfd_create, ::mkostemp, ::waitpid,
};

}  // namespace

// The initialiser is positional, so its order must match the fields of Table; swapping two entries
// of one type, such as stat and lstat, would still compile.
constinit const Table kSystem = kSystemCalls;
// One table for the whole process, with no lock around it: a replaced entry affects every later
// call through it.
constinit Table g_fs = kSystemCalls;

int open(const char *path, int flags, mode_t mode) {
  int fd;
  do fd = g_fs.open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int close(int fd) { return g_fs.close(fd); }

ssize_t read_some(int fd, void *buf, size_t size) {
  ssize_t n;
  do n = g_fs.read(fd, buf, size);
  while (n < 0 && errno == EINTR);
  return n;
}

// On false, part of the data may already be written, and the caller is not told how much.
bool write_all(int fd, const void *data, size_t n) {
  const char *p = static_cast<const char *>(data);
  while (n > 0) {
    const ssize_t w = g_fs.write(fd, p, n);
    // p and n are unchanged here, so the retry offers the same bytes again.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    // Without this exit, a write that keeps taking nothing would loop for ever.
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t pread_full(int fd, void *buf, size_t size, off_t offset) {
  char *p = static_cast<char *>(buf);
  size_t done = 0;
  while (done < size) {
    // The place is worked out from done each time: if 60 of 100 bytes came, the next call asks for
    // 40 at offset + 60. The descriptor's own file position is not moved.
    const ssize_t n = g_fs.pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // An error after a partial read drops the count, though buf has been partly filled.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int sync(int fd) {
  int rc;
  do rc = g_fs.fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

int fstat(int fd, struct stat *st) { return g_fs.fstat(fd, st); }
int stat(const char *path, struct stat *st) { return g_fs.stat(path, st); }
int lstat(const char *path, struct stat *st) { return g_fs.lstat(path, st); }
int fchmod(int fd, mode_t mode) { return g_fs.fchmod(fd, mode); }
int fchown(int fd, uid_t owner, gid_t group) { return g_fs.fchown(fd, owner, group); }
int fcntl(int fd, int cmd, int arg) { return g_fs.fcntl(fd, cmd, arg); }

// A blocking request that a signal interrupts goes back to waiting. With LOCK_NB a held lock gives
// EWOULDBLOCK, which is returned at once.
int flock(int fd, int operation) {
  int rc;
  do rc = g_fs.flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  return rc;
}

int rename(const char *from, const char *to) { return g_fs.rename(from, to); }
int link(const char *from, const char *to) { return g_fs.link(from, to); }
int unlink(const char *path) { return g_fs.unlink(path); }
int mkdir(const char *path, mode_t mode) { return g_fs.mkdir(path, mode); }
int fstatfs(int fd, struct statfs *st) { return g_fs.fstatfs(fd, st); }

int lock_range(int fd, int cmd, struct flock *range) {
  int rc;
  do rc = g_fs.lock_range(fd, cmd, range);
  while (rc != 0 && errno == EINTR);
  return rc;
}

void *mmap(void *at, size_t size, int protection, int flags, int fd, off_t offset) {
  return g_fs.mmap(at, size, protection, flags, fd, offset);
}
int munmap(void *at, size_t size) { return g_fs.munmap(at, size); }
int isatty(int fd) { return g_fs.isatty(fd); }
int pipe2(int fds[2], int flags) { return g_fs.pipe2(fds, flags); }

// The count may be short of size; this does not loop over the rest, so the caller must.
ssize_t copy_file_range(int from, loff_t *from_at, int to, loff_t *to_at, size_t size, unsigned flags) {
  ssize_t n;
  do n = g_fs.copy_file_range(from, from_at, to, to_at, size, flags);
  while (n < 0 && errno == EINTR);
  return n;
}

int ioctl(int fd, unsigned long request, int arg) { return g_fs.ioctl(fd, request, arg); }
int access(const char *path, int mode) { return g_fs.access(path, mode); }
int memfd_create(const char *name, unsigned flags) { return g_fs.memfd_create(name, flags); }

int mkostemp(char *path_template, int flags) {
  // A failed try may have changed the template's last six characters.
  const std::string first = path_template;
  int fd;
  for (;;) {
    fd = g_fs.mkostemp(path_template, flags);
    if (fd >= 0 || errno != EINTR) return fd;
    // mkostemp refuses a template that does not end in XXXXXX, so the next try needs the original
    // characters back.
    std::memcpy(path_template, first.c_str(), first.size());
  }
}

pid_t waitpid(pid_t pid, int *status, int options) {
  pid_t got;
  // With WNOHANG, a 0 for a child still running is passed on, not retried.
  do got = g_fs.waitpid(pid, status, options);
  while (got < 0 && errno == EINTR);
  return got;
}

bool real_path(const std::string &path, std::string &real) {
  // Given a null buffer, realpath allocates the result itself, which is why it is freed below.
  char *resolved = g_fs.realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  real = resolved;
  free(resolved);
  return true;
}

// Names are appended to what the vector already holds, and those read before a failure stay in it.
bool list(const std::string &dir, std::vector<std::string> &names, bool hidden) {
  DIR *d = g_fs.opendir(dir.c_str());
  if (!d) return false;
  // readdir returns null both at the end and on failure; only an errno that was cleared beforehand
  // tells the two apart.
  errno = 0;
  while (const dirent *e = g_fs.readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (hidden || name[0] != '.') names.push_back(name);
  }
  // Saved because closedir may change errno, which the caller is to find as readdir left it.
  const int err = errno;
  g_fs.closedir(d);
  errno = err;
  return err == 0;
}

// Appends to data without clearing it; on false the bytes read so far remain there.
bool read_rest(int fd, std::string &data) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = read_some(fd, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, static_cast<size_t>(n));
  }
}

bool read_regular(const std::string &path, std::string &data, std::string &error, bool nofollow,
                  struct stat *status) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
  if (fd < 0) {
    // With O_NOFOLLOW a final symbolic link makes open fail with ELOOP, hence the same message as
    // for a directory.
    error = errno == ELOOP ? "not a regular file" : std::string("cannot open: ") + strerror(errno);
    return false;
  }
  struct stat st;
  // Asking the open descriptor, not the path, means the file checked is the one read, even if the
  // path is renamed meanwhile.
  if (fs::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "not a regular file";
    return false;
  }
  if (status) *status = st;
  data.clear();
  // The size only reserves room; read_rest goes on to the end, so a file that has grown since is
  // not cut at st_size.
  data.reserve(static_cast<size_t>(st.st_size));
  const bool ok = read_rest(fd, data);
  // The message is built before close, which could change errno.
  if (!ok) error = std::string("cannot read: ") + strerror(errno);
  close(fd);
  return ok;
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // Inode numbers are unique only within one file system, so the device must match too. Two hard
  // links to a file count as the same; a path that cannot be examined gives false.
  return fs::stat(a.c_str(), &sa) == 0 && fs::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace host::fs
