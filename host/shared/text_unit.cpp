// text_unit.cpp -- units on files held in memory (see text_unit.h).
//
// The unit service connects units by name, so a memory file is connected
// through its name in /proc/self/fd, which opens the same file again; the
// host's own descriptor can then be closed, or kept to read what the unit
// wrote.
#include "shared/text_unit.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "velk.h"

namespace host {

int memory_file(const char *name, std::string &error) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) error = strerror(errno);
  return fd;
}

std::string name_of_fd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool connect_text(int64_t unit, const std::string &text, const std::string &name, std::string &error) {
  const int fd = memory_file(name.c_str(), error);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = strerror(n < 0 ? errno : EIO);
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  errno = 0;
  const int rc = velk_unit_open_read(unit, name_of_fd(fd).c_str());
  const int open_error = errno;
  close(fd);
  if (rc != VELK_UNIT_OK) {
    error = open_error ? strerror(open_error) : velk_unit_strerror(rc);
    return false;
  }
  velk_unit_rename(unit, name.c_str());
  return true;
}

}  // namespace host
