// fs.h -- the host's one door to the file system.
//
// Every system call that the host makes on files goes through an entry of
// g_fs.  It starts out holding the real calls (constant-initialised:
// loading runs no code); a test may put its own function in any entry to
// fail a call, record the order of the calls or raise a signal at a
// chosen one, and puts kSystem back afterwards.  The plain functions below
// call through the table and are what the host uses: each retries a call
// interrupted by a signal (EINTR) where the call may be retried, and the
// transfers loop over short counts.  Nothing else in the host retries.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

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
