// expand_shelf.cpp -- a library as velk expand reads it: the file read
// whole, judged by the integrity check, its live entries indexed by name
// once, so that each INCLUDE line costs one hash lookup per library.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "check.h"
#include "expand.h"

namespace host::expand {
namespace {

constexpr size_t kColumns = 80;

std::string trim_right(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

// Reads the whole of the file at path into image.
bool read_whole(const std::string &path, std::string &image, std::string &error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = path + ": " + strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + (S_ISDIR(st.st_mode) ? ": is a directory" : ": not a regular file");
    close(fd);
    return false;
  }
  image.clear();
  image.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    image.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace

bool load_shelf(std::string image, Shelf &shelf, std::string &error) {
  Report report = check_image(image.data(), image.size());
  if (!report.sound()) {
    error = shelf.label + ": not a sound library ('velk check " + shelf.label + "' tells why)";
    return false;
  }
  shelf.image = std::move(image);
  shelf.record = report.text ? kColumns + 1 : kColumns;
  shelf.index.clear();
  shelf.index.reserve(report.live.size());
  for (const Entry &e : report.live) {
    shelf.index.emplace(trim_right(e.name), Shelf::Place{e.start, e.count});  // the first stays
  }
  return true;
}

bool open_shelf(const std::string &path, Shelf &shelf, std::string &error) {
  shelf.label = path;
  std::string image;
  if (!read_whole(path, image, error)) return false;
  return load_shelf(std::move(image), shelf, error);
}

std::vector<std::string_view> insert_lines(const Shelf &shelf, Shelf::Place place) {
  std::vector<std::string_view> lines;
  if (place.count <= 0) return lines;
  lines.reserve(static_cast<size_t>(place.count));
  const std::string_view image(shelf.image);
  for (int64_t i = 0; i < place.count; ++i) {
    // The check has made sure that every record of a live entry is whole.
    const size_t at = static_cast<size_t>(place.start - 1 + i) * shelf.record;
    std::string_view line = image.substr(at, kColumns);
    size_t n = line.size();
    while (n > 0 && line[n - 1] == ' ') --n;
    lines.push_back(line.substr(0, n));
  }
  if (!lines.empty() && is_end_line(lines.back())) lines.pop_back();
  return lines;
}

}  // namespace host::expand
