// library_view.cpp -- opening, locking, mapping and judging a library for
// the tools that read it.
#include "tools/library_view.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "shared/fs.h"
#include "shared/lock.h"

namespace host {
namespace {

constexpr size_t kColumns = 80;

// The first problem that makes the library unsound, as the check prints it.
std::string first_damage(const Report &r) {
  for (const Problem &p : r.problems) {
    if (!is_damage(p.kind)) continue;
    std::string where;
    if (p.first > 0) {
      where = p.last > p.first ? "records " + std::to_string(p.first) + "-" + std::to_string(p.last)
                               : "record " + std::to_string(p.first);
      where += ": ";
    }
    return where + p.text;
  }
  return "not sound";
}

}  // namespace

LibraryView::~LibraryView() {
  if (mapped_) fs::munmap(const_cast<char *>(data_), size_);
  if (fd_ >= 0) fs::close(fd_);  // releases the lock
}

bool LibraryView::open(const std::string &path, std::string &error, int64_t wait_seconds) {
  // The one place where a reading tool waits for the library: a shared
  // lock on the whole file, so that no command changes it while the tool
  // reads, held until the view is closed.  A FIFO is opened without
  // waiting for a writer.
  fd_ = open_for_reading(path, wait_seconds, error, &timed_out_);
  if (timed_out_) {
    error = in_use_text(path, wait_seconds);
    return false;
  }
  if (fd_ < 0) {
    error = path + ": " + error;
    return false;
  }
  struct stat st;
  if (fs::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
    return false;
  }
  // The size is taken again under the lock: a command may have changed
  // the file while the lock was awaited.
  if (fs::fstat(fd_, &st) != 0) {
    error = path + ": cannot read: " + strerror(errno);
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_ > 0) {
    void *p = fs::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
      error = path + ": cannot map: " + strerror(errno);
      return false;
    }
    data_ = static_cast<const char *>(p);
    mapped_ = true;
    madvise(p, size_, MADV_SEQUENTIAL);
  }
  report_ = check_image(data_, size_);
  if (!report_.sound()) {
    error = path + ": " + first_damage(report_) + " (velk check " + path + " tells more)";
    return false;
  }
  std::set<std::string> seen;
  for (const Entry &e : report_.live) {
    if (seen.insert(e.name).second) inserts_.push_back(e);
  }
  return true;
}

const char *LibraryView::record(int64_t n) const {
  return data_ + static_cast<size_t>(n - 1) * (report_.text ? kColumns + 1 : kColumns);
}

const char *LibraryView::line(const Entry &e, int64_t i) const { return record(e.start + i); }

std::string trimmed_name(const std::string &name) {
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  return name.substr(0, n);
}

size_t trimmed_length(const char *line) {
  size_t n = kColumns;
  while (n > 0 && line[n - 1] == ' ') --n;
  return n;
}

}  // namespace host
