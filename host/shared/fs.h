// fs.h -- the host's one door to the file system.
//
// Every system call that the host makes on files and descriptors goes
// through an entry of g_fs: opening, reading and writing, status, locks
// (flock and byte ranges), maps, links followed, scratch files, pipes, the
// copies in the kernel, whether a descriptor is a terminal; and the
// reaping of cpp, so that its retry is the door's too.  Starting cpp and
// the signals and limits of the process are process calls and stay
// direct; check/, a component of its own, makes its own calls.
//
// The table starts out holding the real calls (constant-initialised:
// loading runs no code); a test may put its own function in any entry to
// fail a call, record the order of the calls or raise a signal at a
// chosen one, and puts kSystem back afterwards.  The plain functions below
// call through the table and are what the host uses: each retries a call
// interrupted by a signal (EINTR) where the call may be retried, and the
// transfers loop over short counts.  Nothing else in the host retries.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>
#include <string>
#include <vector>

namespace host::fs {

struct Table {
  int (*open)(const char *path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void *buf, size_t size);
  ssize_t (*write)(int fd, const void *buf, size_t size);
  ssize_t (*pread)(int fd, void *buf, size_t size, off_t offset);
  int (*fsync)(int fd);
  int (*fstat)(int fd, struct stat *st);
  int (*stat)(const char *path, struct stat *st);
  int (*lstat)(const char *path, struct stat *st);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fcntl)(int fd, int cmd, int arg);
  int (*flock)(int fd, int operation);
  int (*rename)(const char *from, const char *to);
  int (*link)(const char *from, const char *to);
  int (*unlink)(const char *path);
  int (*mkdir)(const char *path, mode_t mode);
  DIR *(*opendir)(const char *path);
  struct dirent *(*readdir)(DIR *dir);
  int (*closedir)(DIR *dir);
  int (*fstatfs)(int fd, struct statfs *st);
  int (*lock_range)(int fd, int cmd, struct flock *range);  // fcntl(2) with a struct flock
  void *(*mmap)(void *at, size_t size, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void *at, size_t size);
  int (*isatty)(int fd);
  int (*pipe2)(int fds[2], int flags);
  ssize_t (*copy_file_range)(int from, loff_t *from_at, int to, loff_t *to_at, size_t size, unsigned flags);
  int (*ioctl)(int fd, unsigned long request, int arg);
  char *(*realpath)(const char *path, char *resolved);
  int (*access)(const char *path, int mode);
  int (*memfd_create)(const char *name, unsigned flags);
  int (*mkostemp)(char *path_template, int flags);
  pid_t (*waitpid)(pid_t pid, int *status, int options);
};

// The real calls.
extern const Table kSystem;

// The table in use.
extern Table g_fs;

// open(2), retried on EINTR.  -1 with errno set.
int open(const char *path, int flags, mode_t mode = 0);
// close(2); not retried (the descriptor is gone whatever it says).
int close(int fd);
// Reads at most size bytes: the count, 0 at the end, -1 with errno set.
ssize_t read_some(int fd, void *buf, size_t size);
// Writes all n bytes; false with errno set.  A write that takes nothing
// without naming an error counts as EIO.
bool write_all(int fd, const void *data, size_t n);
// Reads up to size bytes at offset; the count (short only at the end of
// the file), -1 with errno set.
ssize_t pread_full(int fd, void *buf, size_t size, off_t offset);
// fsync(2), retried on EINTR.
int sync(int fd);
int fstat(int fd, struct stat *st);
int stat(const char *path, struct stat *st);
int lstat(const char *path, struct stat *st);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
int fcntl(int fd, int cmd, int arg);
// flock(2), retried on EINTR.
int flock(int fd, int operation);
int rename(const char *from, const char *to);
int link(const char *from, const char *to);
int unlink(const char *path);
int mkdir(const char *path, mode_t mode);
int fstatfs(int fd, struct statfs *st);
// fcntl(2) with a lock range (F_OFD_SETLK, F_OFD_GETLK...), retried on
// EINTR.
int lock_range(int fd, int cmd, struct flock *range);
// mmap(2): MAP_FAILED with errno set.
void *mmap(void *at, size_t size, int protection, int flags, int fd, off_t offset);
int munmap(void *at, size_t size);
// isatty(3): 1 for a terminal, else 0 with errno set.
int isatty(int fd);
int pipe2(int fds[2], int flags);
// copy_file_range(2), retried on EINTR: the count, 0 at the end, -1 with
// errno set.
ssize_t copy_file_range(int from, loff_t *from_at, int to, loff_t *to_at, size_t size, unsigned flags);
// ioctl(2) with an int argument (FICLONE); not retried.
int ioctl(int fd, unsigned long request, int arg);
int access(const char *path, int mode);
int memfd_create(const char *name, unsigned flags);
// mkostemp(3), retried on EINTR; path_template gets the name made.
int mkostemp(char *path_template, int flags);
// waitpid(2), retried on EINTR.
pid_t waitpid(pid_t pid, int *status, int options);

// The absolute name of path with every link followed, in real; false with
// errno set (real untouched).
bool real_path(const std::string &path, std::string &real);

// The names directly in dir ("." and ".." left out, hidden ones too
// unless hidden), in the order the directory gives them; false with errno
// set when it cannot be read.
bool list(const std::string &dir, std::vector<std::string> &names, bool hidden = false);

// Everything that fd reads from its current offset to the end.  False
// with errno set.
bool read_rest(int fd, std::string &data);

// The one whole-file reader: the file at path, which must be a regular
// file (opened without waiting on a FIFO, and without following a final
// link when nofollow), and its status in *st when st is not null.  False
// with error set ("not a regular file", "cannot open: ...", "cannot read:
// ...").
bool read_regular(const std::string &path, std::string &data, std::string &error, bool nofollow,
                  struct stat *st = nullptr);

// Whether paths a and b name the same existing file (links followed).
bool same_file(const std::string &a, const std::string &b);

}  // namespace host::fs
