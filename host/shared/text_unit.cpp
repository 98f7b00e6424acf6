// text_unit.cpp -- units on scratch files (see text_unit.h).
//
// The unit service connects units by name, so a file in memory is
// connected through its name in /proc/self/fd, which opens the same file
// again; the host's own descriptor can then be closed, or kept to read what
// the unit wrote.
#include "shared/text_unit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared/fs.h"
#include "velk.h"

namespace host {
namespace {

constexpr const char *kProcFds = "/proc/self/fd/";

}  // namespace

int scratch_file(const char *name, std::string &path, std::string &error) {
  int fd = fs::memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) {
    path = kProcFds + std::to_string(fd);
    if (fs::access(path.c_str(), F_OK) == 0) return fd;
    fs::close(fd);  // no /proc to open it by
  }
  const char *tmp = getenv("TMPDIR");
  path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-XXXXXX";
  fd = fs::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) error = std::string(strerror(errno)) + " (no file in memory, and none in " + path + ")";
  return fd;
}

void forget_name(const std::string &path) {
  if (path.rfind(kProcFds, 0) != 0) fs::unlink(path.c_str());
}

bool connect_text(int64_t unit, const std::string &text, const std::string &name, std::string &error) {
  std::string path;
  const int fd = scratch_file(name.c_str(), path, error);
  if (fd < 0) return false;
  if (!fs::write_all(fd, text.data(), text.size())) {
    error = strerror(errno ? errno : EIO);
    fs::close(fd);
    forget_name(path);
    return false;
  }
  errno = 0;
  const int rc = velk_unit_open_read(unit, path.c_str());
  const int open_error = errno;
  fs::close(fd);
  forget_name(path);
  if (rc != VELK_UNIT_OK) {
    error = open_error ? strerror(open_error) : velk_unit_strerror(rc);
    return false;
  }
  velk_unit_rename(unit, name.c_str());
  return true;
}

}  // namespace host
