// history.cpp -- the history file: where it is, opening it safely, its
// lines, appending one.
#include "librarian/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared/fs.h"
#include "shared/whole_file.h"

namespace host {
namespace {

std::string variable(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

std::string home() {
  std::string dir = variable("HOME");
  if (!dir.empty()) return dir;
  const struct passwd *pw = getpwuid(geteuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// Makes each missing directory on the way to dir (mode 0700, as the user's
// state directories are made); the caller checks dir itself.
void make_directories(const std::string &dir) {
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1)) {
    (void)fs::mkdir(dir.substr(0, at).c_str(), 0700);
  }
}

// Opens the history's own directory, never through a link, and checks that
// it is the user's; when it had to be made, gives it mode 0700 whatever
// the umask took away.
bool check_directory(const std::string &dir, std::string &error) {
  make_directories(dir);
  const bool made = fs::mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    error = "cannot make the directory " + dir + ": " + strerror(errno);
    return false;
  }
  const int fd = fs::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    error = fs::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                ? dir + " is a symbolic link, which velk does not follow there"
                : "cannot open the directory " + dir + ": " + strerror(err);
    return false;
  }
  struct stat st;
  bool ok = fs::fstat(fd, &st) == 0;
  if (!ok) error = "cannot read the status of " + dir + ": " + strerror(errno);
  if (ok && st.st_uid != geteuid()) {
    error = dir + " belongs to another user";
    ok = false;
  }
  if (ok && made && fs::fchmod(fd, 0700) != 0) {
    error = "cannot make " + dir + " private: " + strerror(errno);
    ok = false;
  }
  fs::close(fd);
  return ok;
}

}  // namespace

std::string history_path(std::string &error) {
  // A relative XDG_STATE_HOME is no place at all: it would put the file in
  // whatever directory the session started in.
  std::string state = variable("XDG_STATE_HOME");
  if (state.empty() || state[0] != '/') {
    const std::string dir = home();
    if (dir.empty() || dir[0] != '/') {
      error = "neither XDG_STATE_HOME nor HOME names a directory for it";
      return "";
    }
    state = dir + "/.local/state";
  }
  while (state.size() > 1 && state.back() == '/') state.pop_back();
  return state + "/velk/history";
}

HistoryFile::~HistoryFile() {
  if (fd_ >= 0) fs::close(fd_);
}

bool HistoryFile::open(const std::string &path, std::string &error) {
  path_ = path;
  lines_.clear();
  if (!check_directory(directory_of(path), error) || !open_file(error) || !read_lines(error)) return false;
  struct stat st;
  if (fs::fstat(fd_, &st) != 0 || static_cast<size_t>(st.st_size) <= kRewriteBytes) return true;
  // Grown too long: the kept lines alone, written whole in its place (the
  // name is replaced, a link there never followed), then opened again.
  std::string kept;
  for (const std::string &line : lines_) kept += line + "\n";
  fs::close(fd_);
  fd_ = -1;
  WholeWrite how;
  how.durable = false;
  how.follow_link = false;
  if (!write_whole(path, kept, error, how)) return false;
  return open_file(error);
}

// Opens path_ for appending: made with mode 0600 when it is not there (the
// umask does not take that from it), never through a link, and only when
// it is a regular file of the user's.
bool HistoryFile::open_file(std::string &error) {
  const char *path = path_.c_str();
  const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  struct stat st;
  // A device or a FIFO found there is not opened at all.
  if (fs::lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    error = path_ + (S_ISLNK(st.st_mode) ? " is a symbolic link, which velk does not follow there"
                                         : " is not a regular file");
    return false;
  }
  bool made = true;
  int fd = fs::open(path, flags | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = fs::open(path, flags);
  }
  if (fd < 0) {
    error = errno == ELOOP ? path_ + " is a symbolic link, which velk does not follow there"
                           : "cannot open " + path_ + ": " + strerror(errno);
    return false;
  }
  bool ok = fs::fstat(fd, &st) == 0;
  if (!ok) error = "cannot read the status of " + path_ + ": " + strerror(errno);
  if (ok && (!S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
    error = path_ + (S_ISREG(st.st_mode) ? " belongs to another user" : " is not a regular file");
    ok = false;
  }
  if (ok && made && fs::fchmod(fd, 0600) != 0) {
    error = "cannot make " + path_ + " private: " + strerror(errno);
    ok = false;
  }
  if (!ok) {
    fs::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

// The last kKeptLines lines, read from no more than the last kRewriteBytes
// of the file, so that a huge one costs no more than a small one.
bool HistoryFile::read_lines(std::string &error) {
  struct stat st;
  if (fs::fstat(fd_, &st) != 0) {
    error = "cannot read the status of " + path_ + ": " + strerror(errno);
    return false;
  }
  const off_t size = st.st_size;
  const off_t from = size > static_cast<off_t>(kRewriteBytes) ? size - static_cast<off_t>(kRewriteBytes) : 0;
  std::string text(static_cast<size_t>(size - from), '\0');
  const ssize_t n = fs::pread_full(fd_, text.data(), text.size(), from);
  if (n < 0) {
    error = "cannot read " + path_ + ": " + strerror(errno);
    return false;
  }
  text.resize(static_cast<size_t>(n));
  size_t at = 0;
  // Read from the middle, the first line is only the end of one.
  if (from > 0) {
    const size_t first_end = text.find('\n');
    at = first_end == std::string::npos ? text.size() : first_end + 1;
  }
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines_.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (lines_.size() > kKeptLines) lines_.erase(lines_.begin(), lines_.end() - kKeptLines);
  return true;
}

bool HistoryFile::append(const std::string &line, std::string &error) {
  if (fd_ < 0) return true;
  const std::string text = line + "\n";
  if (fs::write_all(fd_, text.data(), text.size())) return true;
  error = "cannot write " + path_ + ": " + strerror(errno);
  fs::close(fd_);
  fd_ = -1;
  return false;
}

}  // namespace host
