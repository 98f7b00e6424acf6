// whole_file.cpp -- see whole_file.h.
#include "shared/whole_file.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "shared/fs.h"
#include "shared/pending.h"
#include "velk.h"

namespace host {
namespace {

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
    // Pending like a new file: a signal before the rename removes the link.
    int slot;
    {
      pending::Hold hold;
      if (fs::link(target.c_str(), link_name.c_str()) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      slot = pending::add(link_name);
    }
    const int err = fs::rename(link_name.c_str(), backup.c_str()) != 0 ? errno : 0;
    if (err != 0) fs::unlink(link_name.c_str());
    pending::forget(slot);
    return err;
  }
  return EEXIST;
}

void forget(NewFile &file) {
  pending::forget(file.slot);
  file.slot = -1;
}

// Writes data into target, a FIFO, a device or standard output.
bool write_into(const std::string &target, const std::string &data, std::string &error) {
  if (target == "/dev/stdout") {
    if (fs::write_all(STDOUT_FILENO, data.data(), data.size())) return true;
    error = why("cannot write", target, errno);
    return false;
  }
  // Not waiting for a FIFO's reader: a FIFO that no process reads fails at
  // once (ENXIO) instead of hanging.
  const int fd = fs::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENXIO ? "cannot write " + target + ": no process reads from this FIFO"
                           : why("cannot write", target, errno);
    return false;
  }
  const int flags = fs::fcntl(fd, F_GETFL, 0);
  bool ok = flags >= 0 && fs::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 &&
            fs::write_all(fd, data.data(), data.size());
  const int err = errno;
  if (fs::close(fd) != 0 && ok) ok = false;
  if (!ok) error = why("cannot write", target, err ? err : errno);
  return ok;
}

// The name of group gid, or its number when it has none.
std::string group_name(gid_t gid) {
  const struct group *g = getgrgid(gid);
  return g ? std::string(g->gr_name) : std::to_string(gid);
}

// Gives the new file the group and the permission bits of st, the file it
// replaces, before anything is written into it.  The group first (a shared
// team directory relies on it): changing it may clear the set-group-ID
// bit, which the mode then puts back.  A group that the writer is not in
// stays the writer's own when group allows it; else false, with error
// saying why.  False with error empty when the mode could not be set
// (errno).  The directory's group (set-group-ID directory) may already be
// the right one, so the file's own group is what is compared.
bool take_group_and_mode(int fd, const std::string &target, const struct stat &st, Group group,
                         std::string &error) {
  error.clear();
  struct stat now;
  if (fs::fstat(fd, &now) != 0) return false;
  if (now.st_gid != st.st_gid && fs::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0 &&
      group == Group::kKept) {
    error = "cannot keep " + target + " in group " + group_name(st.st_gid) + ": " +
            (errno == EPERM ? "you are not a member of it, so a file you write cannot be in it"
                            : std::string(strerror(errno)));
    return false;
  }
  // open applied the umask; a replacement keeps the mode of what it
  // replaces.
  return fs::fchmod(fd, st.st_mode & 07777) == 0 || group == Group::kMayChange;
}

// Whether the regular file at target holds exactly data.  It is read only
// when its size is data's, in pieces, never more than data's size.
bool holds_already(const std::string &target, const std::string &data, bool follow_link) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  const int fd = fs::open(target.c_str(), flags);
  if (fd < 0) return false;
  struct stat st;
  bool same = fs::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<uint64_t>(st.st_size) == data.size();
  char piece[1 << 16];
  for (size_t at = 0; same && at < data.size();) {
    const size_t want = std::min(sizeof piece, data.size() - at);
    same = fs::pread_full(fd, piece, want, static_cast<off_t>(at)) == static_cast<ssize_t>(want) &&
           std::memcmp(piece, data.data() + at, want) == 0;
    at += want;
  }
  fs::close(fd);
  return same;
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
  int fd = fs::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = why("cannot open directory", dir, errno);
    return false;
  }
  const int rc = fs::sync(fd);
  // Some file systems cannot sync a directory; the renames are then as
  // durable as that file system makes them.
  bool ok = rc == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
  if (!ok) error = why("cannot sync directory", dir, errno);
  fs::close(fd);
  return ok;
}

bool create_beside(const std::string &target, NewFile &file, std::string &error, bool follow_link,
                   Group group) {
  std::string resolved = target;
  struct stat st;
  bool exists = fs::lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode) && follow_link) {
    if (!fs::real_path(target, resolved)) {
      error = why("cannot follow the link", target, errno);
      return false;
    }
    exists = fs::stat(resolved.c_str(), &st) == 0;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    error = why("cannot replace", target, EISDIR);
    return false;
  }
  // A link replaced as a link gives nothing of its own to the new file.
  if (exists && S_ISLNK(st.st_mode)) exists = false;
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = unique_beside(resolved, generator(), attempt);
    // No signal between the file's making and its registering: one that
    // comes meanwhile is taken when the hold ends, and removes the file.
    pending::Hold hold;
    const int fd = fs::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = why("cannot create a new file in the directory of", target, errno);
      return false;
    }
    file.slot = pending::add(path);
    file.path = path;
    file.target = resolved;
    file.fd = fd;
    if (exists && !take_group_and_mode(fd, target, st, group, error)) {
      if (error.empty()) error = why("cannot keep the mode of", target, errno);
      discard(file);
      return false;
    }
    return true;
  }
  error = why("cannot create a new file in the directory of", target, EEXIST);
  return false;
}

void discard(NewFile &file) {
  if (file.fd >= 0) fs::close(file.fd);
  file.fd = -1;
  if (!file.path.empty()) fs::unlink(file.path.c_str());
  forget(file);
  file.path.clear();
}

bool install(NewFile &file, const std::string &backup, std::string &error, bool durable) {
  // The syncs follow the session's policy: with syncs off (velk --sync off)
  // neither the file nor the directory is synced.
  if (velk_unit_get_sync() == VELK_SYNC_OFF) durable = false;
  if (file.fd >= 0) {
    if (durable && fs::sync(file.fd) != 0) {
      error = why("cannot sync", file.path, errno);
      discard(file);
      return false;
    }
    int rc = fs::close(file.fd);
    file.fd = -1;
    if (rc != 0) {
      error = why("cannot write", file.path, errno);
      discard(file);
      return false;
    }
  }
  struct stat st;
  if (!backup.empty() && fs::lstat(file.target.c_str(), &st) == 0) {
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
  if (fs::rename(file.path.c_str(), file.target.c_str()) != 0) {
    error = why("cannot give the new file the name", file.target, errno);
    discard(file);
    return false;
  }
  forget(file);
  file.path.clear();
  // The names have changed: the new file is the target now, whatever the
  // directory sync says, so a failure there is reported in error only.
  if (durable) sync_parent_directory(file.target, error);
  return true;
}

bool written_in_place(const std::string &target, bool follow_link) {
  if (target.rfind("/dev/", 0) == 0) return true;
  struct stat st;
  const int rc = follow_link ? fs::stat(target.c_str(), &st) : fs::lstat(target.c_str(), &st);
  return rc == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

bool write_whole(const std::string &target, const std::string &data, std::string &error, const WholeWrite &how) {
  if (written_in_place(target, how.follow_link)) return write_into(target, data, error);
  if (how.keep_same && holds_already(target, data, how.follow_link)) return true;
  NewFile file;
  if (!create_beside(target, file, error, how.follow_link)) return false;
  if (!fs::write_all(file.fd, data.data(), data.size())) {
    error = why("cannot write", target, errno);
    discard(file);
    return false;
  }
  error.clear();
  return install(file, how.backup, error, how.durable) && error.empty();
}

bool write_new(const std::string &path, const std::string &data, std::string &error, bool &exists) {
  exists = false;
  NewFile file;
  {
    pending::Hold hold;
    file.fd = fs::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file.fd < 0) {
      exists = errno == EEXIST;
      error = why("cannot create", path, errno);
      return false;
    }
    file.path = path;
    file.slot = pending::add(path);
  }
  bool ok = fs::write_all(file.fd, data.data(), data.size());
  int err = errno;
  const int rc = fs::close(file.fd);
  file.fd = -1;
  if (ok && rc != 0) ok = false, err = errno;
  if (!ok) {
    error = why("cannot write", path, err);
    discard(file);
    return false;
  }
  forget(file);
  return true;
}

std::string sibling_name(const std::string &library) { return library + ".bak"; }

std::vector<std::string> own_links(const std::string &library, const struct stat &held) {
  const std::string sibling = sibling_name(library), dir = directory_of(library);
  const std::string prefix = "." + base_of(sibling) + ".";
  auto same = [&held](const std::string &path) {
    struct stat st;
    return fs::lstat(path.c_str(), &st) == 0 && st.st_dev == held.st_dev && st.st_ino == held.st_ino;
  };
  std::vector<std::string> own;
  if (same(sibling)) own.push_back(sibling);
  std::vector<std::string> names;
  if (!fs::list(dir, names, true)) return own;
  for (const std::string &name : names) {
    const std::string path = dir + "/" + name;
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0 && same(path)) {
      own.push_back(path);
    }
  }
  return own;
}

bool same_file(const std::string &a, const std::string &b) { return fs::same_file(a, b); }

}  // namespace host
