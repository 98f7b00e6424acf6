// whole_file.cpp -- see replace.h.
#include "shared/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "velk.h"

namespace host {
namespace {

// The name RemovedOnSignal removes, for the signal handler: a plain array
// and a flag, which the handler may read at any instant.
char g_doomed[PATH_MAX];
volatile sig_atomic_t g_armed = 0;

void remove_and_end(int sig) {
  if (g_armed) unlink(g_doomed);
  raise(sig);  // the handler was reset on entry: the signal now ends the process
}

void catch_ending_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = remove_and_end;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

std::string base_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string why(const std::string &what, const std::string &path, int err) {
  return what + " " + path + ": " + strerror(err);
}

// A name beside target that is not in use yet: ".BASE.XXXXXX" in its
// directory.  Hidden, so that a directory listing or a glob of the
// target's kind does not pick up a file being written.
std::string unique_beside(const std::string &target, std::mt19937_64 &random, int attempt) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix;
  uint64_t bits = random() ^ static_cast<uint64_t>(attempt);
  for (int i = 0; i < 6; ++i, bits /= 62) suffix += kLetters[bits % 62];
  std::string dir = directory_of(target);
  // Built by appending: gcc 12 takes "." + string for an overlapping copy
  // in an optimised build.
  std::string name(1, '.');
  name += base_of(target);
  name += '.';
  name += suffix;
  return dir == "." && target.find('/') == std::string::npos ? name : dir + "/" + name;
}

int sync_fd(int fd) {
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  return rc;
}

std::mt19937_64 &generator() {
  static std::mt19937_64 g(std::random_device{}() ^ static_cast<uint64_t>(getpid()));
  return g;
}

// Makes backup a second name of target's file: a hard link under a new
// name, renamed over backup (so a link or file named backup is replaced,
// never written through).  Returns 0 or the errno.
int keep_as_backup(const std::string &target, const std::string &backup) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string link_name = unique_beside(backup, generator(), attempt);
    if (link(target.c_str(), link_name.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (rename(link_name.c_str(), backup.c_str()) != 0) {
      int err = errno;
      unlink(link_name.c_str());
      return err;
    }
    return 0;
  }
  return EEXIST;
}

}  // namespace

std::string directory_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool sync_parent_directory(const std::string &path, std::string &error) {
  std::string dir = directory_of(path);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = why("cannot open directory", dir, errno);
    return false;
  }
  int rc;
  do rc = fsync(fd);
  while (rc != 0 && errno == EINTR);
  // Some file systems cannot sync a directory; the renames are then as
  // durable as that file system makes them.
  bool ok = rc == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  if (!ok) error = why("cannot sync directory", dir, errno);
  close(fd);
  return ok;
}

bool create_beside(const std::string &target, NewFile &file, std::string &error) {
  std::string resolved = target;
  struct stat st;
  bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    char *real = realpath(target.c_str(), nullptr);
    if (!real) {
      error = why("cannot follow the link", target, errno);
      return false;
    }
    resolved = real;
    free(real);
    exists = stat(resolved.c_str(), &st) == 0;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error = why("cannot replace", target, EISDIR);
    return false;
  }
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = unique_beside(resolved, generator(), attempt);
    int fd;
    do fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = why("cannot create a new file in the directory of", target, errno);
      return false;
    }
    // open applied the umask; a replacement keeps the mode of what it
    // replaces.
    if (exists) (void)fchmod(fd, mode);
    file.path = path;
    file.target = resolved;
    file.fd = fd;
    return true;
  }
  error = why("cannot create a new file in the directory of", target, EEXIST);
  return false;
}

void discard(NewFile &file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (!file.path.empty()) unlink(file.path.c_str());
  file.path.clear();
}

bool install(NewFile &file, const std::string &backup, std::string &error, bool durable) {
  // The syncs follow the session's policy: with syncs off (velk --sync off)
  // neither the file nor the directory is synced.
  if (velk_unit_get_sync() == VELK_SYNC_OFF) durable = false;
  if (file.fd >= 0) {
    if (durable && sync_fd(file.fd) != 0) {
      error = why("cannot sync", file.path, errno);
      discard(file);
      return false;
    }
    int rc = close(file.fd);
    file.fd = -1;
    if (rc != 0) {
      error = why("cannot write", file.path, errno);
      discard(file);
      return false;
    }
  }
  struct stat st;
  if (!backup.empty() && lstat(file.target.c_str(), &st) == 0) {
    // The old file takes the backup name first, so that at every instant
    // the target names a whole file: the old one until the rename below,
    // the new one after it.
    int err = keep_as_backup(file.target, backup);
    if (err != 0) {
      error = why("cannot keep the old file as", backup, err);
      discard(file);
      return false;
    }
  }
  if (rename(file.path.c_str(), file.target.c_str()) != 0) {
    error = why("cannot give the new file the name", file.target, errno);
    discard(file);
    return false;
  }
  file.path.clear();
  // The names have changed: the new file is the target now, whatever the
  // directory sync says, so a failure there is reported in error only.
  if (durable) sync_parent_directory(file.target, error);
  return true;
}

RemovedOnSignal::RemovedOnSignal() {
  static const bool caught = (catch_ending_signals(), true);
  (void)caught;
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
  holding_ = sigprocmask(SIG_BLOCK, &ending, &held_) == 0;
}

void RemovedOnSignal::arm(const std::string &path) {
  if (path.size() < sizeof g_doomed) {
    memcpy(g_doomed, path.c_str(), path.size() + 1);
    g_armed = 1;
  }
  release();
}

// A signal held back until now is taken here, with the file armed.
void RemovedOnSignal::release() {
  if (holding_) sigprocmask(SIG_SETMASK, &held_, nullptr);
  holding_ = false;
}

RemovedOnSignal::~RemovedOnSignal() {
  g_armed = 0;
  release();
}

std::string sibling_name(const std::string &library) { return library + ".bak"; }

bool write_all(int fd, const char *data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace host
