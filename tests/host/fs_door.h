// fs_door.h -- a test layer in front of the host's door to the file system
// (host/shared/fs.h), as os_layer.h is for the library's table.
//
// install() puts a wrapper in every entry.  When a countdown over the
// chosen kinds of call reaches a call, its wrapper either fails it with an
// errno or raises a signal just before it runs.  The calls that order a
// file's way to the disk (open, write, fsync, rename, unlink) are also
// recorded, with the path they name or their descriptor was opened with.
// Opens may also be failed by their flags (every directory open, say).
// reset() puts the real calls back.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "shared/fs.h"

namespace door {

enum class Call {
  kOpen, kClose, kRead, kWrite, kPread, kFsync, kFstat, kStat, kLstat, kFchmod, kFchown, kFcntl,
  kFlock, kRename, kLink, kUnlink, kMkdir, kOpendir, kReaddir, kClosedir, kFstatfs, kLockRange, kMmap,
  kMunmap, kIsatty, kPipe2, kCopyFileRange, kIoctl, kRealpath, kAccess, kMemfdCreate, kMkostemp, kWaitpid,
  kCount
};

// Every kind of call.
inline const std::initializer_list<Call> kEveryCall = {
    Call::kOpen,  Call::kClose,  Call::kRead,   Call::kWrite,  Call::kPread,   Call::kFsync,   Call::kFstat,
    Call::kStat,  Call::kLstat,  Call::kFchmod, Call::kFchown, Call::kFcntl,   Call::kFlock,   Call::kRename,
    Call::kLink,  Call::kUnlink, Call::kMkdir,  Call::kOpendir, Call::kReaddir, Call::kClosedir,
    Call::kFstatfs, Call::kLockRange, Call::kMmap, Call::kMunmap, Call::kIsatty, Call::kPipe2,
    Call::kCopyFileRange, Call::kIoctl, Call::kRealpath, Call::kAccess, Call::kMemfdCreate, Call::kMkostemp,
    Call::kWaitpid};

struct Record {
  Call call;
  std::string path;  // the path named, or the one the descriptor was opened with
  std::string to;    // rename's new name
  int flags = 0;     // open's flags
  long result = 0;
};

struct State {
  bool counting[static_cast<int>(Call::kCount)] = {};
  long countdown = -1;
  int error = 0;   // the errno of the failing call, or
  int signal = 0;  // the signal raised before it
  int fail_open_flags = 0;  // every open with all these flags fails with error
  std::map<int, std::string> fds;
  std::vector<Record> calls;
  // Where the kind of the call that failed is written (memory shared
  // with the test, say), when not null.
  int *struck = nullptr;
  // Called before an open that creates exclusively, with its path.
  void (*before_exclusive)(const char *path) = nullptr;
};

inline State &state() {
  static State s;
  return s;
}

// True when this call fails (errno set); raises the signal instead when
// one is chosen.
inline bool strikes(Call c) {
  State &s = state();
  if (!s.counting[static_cast<int>(c)] || s.countdown < 0 || s.countdown-- > 0) return false;
  if (s.struck) *s.struck = static_cast<int>(c);
  if (s.signal) {
    raise(s.signal);
    return false;
  }
  errno = s.error;
  return true;
}

inline long note(Record r) {
  const int err = errno;
  state().calls.push_back(r);
  errno = err;
  return r.result;
}

inline std::string of(int fd) {
  auto f = state().fds.find(fd);
  return f == state().fds.end() ? std::string() : f->second;
}

namespace wrap {
inline int open(const char *p, int flags, mode_t mode) {
  State &s = state();
  if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL) && s.before_exclusive) s.before_exclusive(p);
  int fd;
  if (s.fail_open_flags && (flags & s.fail_open_flags) == s.fail_open_flags) {
    errno = s.error;
    fd = -1;
  } else {
    fd = strikes(Call::kOpen) ? -1 : host::fs::kSystem.open(p, flags, mode);
  }
  if (fd >= 0) s.fds[fd] = p;
  return static_cast<int>(note({Call::kOpen, p, "", flags, fd}));
}
// A close that fails still lets the descriptor go, as the system's does.
inline int close(int fd) {
  state().fds.erase(fd);
  const bool fails = strikes(Call::kClose);
  const int err = errno;
  const int r = host::fs::kSystem.close(fd);
  errno = err;
  return fails ? -1 : r;
}
inline ssize_t read(int fd, void *b, size_t n) { return strikes(Call::kRead) ? -1 : host::fs::kSystem.read(fd, b, n); }
inline ssize_t write(int fd, const void *b, size_t n) {
  const ssize_t r = strikes(Call::kWrite) ? -1 : host::fs::kSystem.write(fd, b, n);
  return note({Call::kWrite, of(fd), "", 0, r});
}
inline ssize_t pread(int fd, void *b, size_t n, off_t o) {
  return strikes(Call::kPread) ? -1 : host::fs::kSystem.pread(fd, b, n, o);
}
inline int fsync(int fd) {
  const int r = strikes(Call::kFsync) ? -1 : host::fs::kSystem.fsync(fd);
  return static_cast<int>(note({Call::kFsync, of(fd), "", 0, r}));
}
inline int fstat(int fd, struct stat *st) { return strikes(Call::kFstat) ? -1 : host::fs::kSystem.fstat(fd, st); }
inline int stat(const char *p, struct stat *st) { return strikes(Call::kStat) ? -1 : host::fs::kSystem.stat(p, st); }
inline int lstat(const char *p, struct stat *st) { return strikes(Call::kLstat) ? -1 : host::fs::kSystem.lstat(p, st); }
inline int fchmod(int fd, mode_t m) { return strikes(Call::kFchmod) ? -1 : host::fs::kSystem.fchmod(fd, m); }
inline int fchown(int fd, uid_t u, gid_t g) { return strikes(Call::kFchown) ? -1 : host::fs::kSystem.fchown(fd, u, g); }
inline int fcntl(int fd, int cmd, int arg) { return strikes(Call::kFcntl) ? -1 : host::fs::kSystem.fcntl(fd, cmd, arg); }
inline int flock(int fd, int op) { return strikes(Call::kFlock) ? -1 : host::fs::kSystem.flock(fd, op); }
inline int rename(const char *from, const char *to) {
  const int r = strikes(Call::kRename) ? -1 : host::fs::kSystem.rename(from, to);
  return static_cast<int>(note({Call::kRename, from, to, 0, r}));
}
inline int link(const char *from, const char *to) { return strikes(Call::kLink) ? -1 : host::fs::kSystem.link(from, to); }
inline int unlink(const char *p) {
  const int r = strikes(Call::kUnlink) ? -1 : host::fs::kSystem.unlink(p);
  return static_cast<int>(note({Call::kUnlink, p, "", 0, r}));
}
inline int mkdir(const char *p, mode_t m) { return strikes(Call::kMkdir) ? -1 : host::fs::kSystem.mkdir(p, m); }
inline DIR *opendir(const char *p) { return strikes(Call::kOpendir) ? nullptr : host::fs::kSystem.opendir(p); }
inline struct dirent *readdir(DIR *d) { return strikes(Call::kReaddir) ? nullptr : host::fs::kSystem.readdir(d); }
inline int closedir(DIR *d) { return strikes(Call::kClosedir) ? -1 : host::fs::kSystem.closedir(d); }
inline int fstatfs(int fd, struct statfs *st) {
  return strikes(Call::kFstatfs) ? -1 : host::fs::kSystem.fstatfs(fd, st);
}
inline int lock_range(int fd, int cmd, struct flock *range) {
  return strikes(Call::kLockRange) ? -1 : host::fs::kSystem.lock_range(fd, cmd, range);
}
inline void *mmap(void *at, size_t n, int prot, int flags, int fd, off_t o) {
  return strikes(Call::kMmap) ? MAP_FAILED : host::fs::kSystem.mmap(at, n, prot, flags, fd, o);
}
inline int munmap(void *at, size_t n) { return strikes(Call::kMunmap) ? -1 : host::fs::kSystem.munmap(at, n); }
inline int isatty(int fd) { return strikes(Call::kIsatty) ? 0 : host::fs::kSystem.isatty(fd); }
inline int pipe2(int fds[2], int flags) { return strikes(Call::kPipe2) ? -1 : host::fs::kSystem.pipe2(fds, flags); }
inline ssize_t copy_file_range(int from, loff_t *from_at, int to, loff_t *to_at, size_t n, unsigned flags) {
  return strikes(Call::kCopyFileRange) ? -1 : host::fs::kSystem.copy_file_range(from, from_at, to, to_at, n, flags);
}
inline int ioctl(int fd, unsigned long request, int arg) {
  return strikes(Call::kIoctl) ? -1 : host::fs::kSystem.ioctl(fd, request, arg);
}
inline char *realpath(const char *p, char *resolved) {
  return strikes(Call::kRealpath) ? nullptr : host::fs::kSystem.realpath(p, resolved);
}
inline int access(const char *p, int mode) { return strikes(Call::kAccess) ? -1 : host::fs::kSystem.access(p, mode); }
inline int memfd_create(const char *name, unsigned flags) {
  return strikes(Call::kMemfdCreate) ? -1 : host::fs::kSystem.memfd_create(name, flags);
}
inline int mkostemp(char *path_template, int flags) {
  return strikes(Call::kMkostemp) ? -1 : host::fs::kSystem.mkostemp(path_template, flags);
}
inline pid_t waitpid(pid_t pid, int *status, int options) {
  return strikes(Call::kWaitpid) ? -1 : host::fs::kSystem.waitpid(pid, status, options);
}
}  // namespace wrap

inline void install() {
  host::fs::g_fs = {wrap::open,   wrap::close,  wrap::read,   wrap::write,  wrap::pread,  wrap::fsync,   wrap::fstat,
                    wrap::stat,   wrap::lstat,  wrap::fchmod, wrap::fchown, wrap::fcntl,  wrap::flock,   wrap::rename,
                    wrap::link,   wrap::unlink, wrap::mkdir,  wrap::opendir, wrap::readdir, wrap::closedir,
                    wrap::fstatfs, wrap::lock_range, wrap::mmap, wrap::munmap, wrap::isatty, wrap::pipe2,
                    wrap::copy_file_range, wrap::ioctl, wrap::realpath, wrap::access, wrap::memfd_create,
                    wrap::mkostemp, wrap::waitpid};
}

inline void reset() {
  host::fs::g_fs = host::fs::kSystem;
  state() = State{};
}

// Among the calls of the kinds given, the one n calls from now (0: the
// next) fails with error, or has sig raised just before it when sig is
// not 0.
inline void strike_at(long n, std::initializer_list<Call> which, int error, int sig = 0) {
  install();
  State &s = state();
  for (bool &b : s.counting) b = false;
  for (Call c : which) s.counting[static_cast<int>(c)] = true;
  s.countdown = n;
  s.error = error;
  s.signal = sig;
}

}  // namespace door
