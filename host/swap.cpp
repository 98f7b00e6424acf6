// swap.cpp -- the atomic exchange of two file names, with its fallback and
// the directory sync that makes it durable.
#include "swap.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace host {
namespace {

std::string reason(const char *what, const std::string &path) {
  return std::string(what) + " " + path + ": " + strerror(errno);
}

// The kernel's atomic exchange.  Returns 0, or the errno.
int renameat2_exchange(const std::string &a, const std::string &b) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
    return 0;
  }
  return errno;
#else
  (void)a;
  (void)b;
  return ENOSYS;
#endif
}

// Whether an exchange failure means "not supported here" rather than a
// real failure of the files.
bool unsupported(int err) {
  return err == ENOSYS || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP;
}

std::string parent_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool sync_parent_directory(const std::string &path, std::string &error) {
  std::string dir = parent_of(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = reason("cannot open directory", dir);
    return false;
  }
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  // Some file systems cannot sync a directory; the renames are then as
  // durable as that file system makes them.
  bool ok = rc == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  if (!ok) error = reason("cannot sync directory", dir);
  close(fd);
  return ok;
}

bool swap_by_link(const std::string &a, const std::string &b, std::string &error) {
  std::string keep;
  for (int n = 0;; ++n) {
    keep = a + ".swap" + std::to_string(n);
    if (link(a.c_str(), keep.c_str()) == 0) break;
    if (errno != EEXIST || n >= 100) {
      error = reason("cannot link", a);
      return false;
    }
  }
  if (rename(b.c_str(), a.c_str()) != 0) {
    error = reason("cannot rename", b);
    unlink(keep.c_str());
    return false;
  }
  if (rename(keep.c_str(), b.c_str()) != 0) {
    error = reason("cannot rename", keep);
    return false;
  }
  return true;
}

bool exchange_names(const std::string &a, const std::string &b, std::string &error, bool durable) {
  int err = renameat2_exchange(a, b);
  if (err != 0) {
    if (!unsupported(err)) {
      errno = err;
      error = reason("cannot exchange", a);
      return false;
    }
    if (!swap_by_link(a, b, error)) return false;
  }
  return !durable || sync_parent_directory(a, error);
}

}  // namespace host
