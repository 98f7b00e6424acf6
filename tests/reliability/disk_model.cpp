// disk_model.cpp -- the disk behind the power-cut simulation (see
// disk_model.h).
#include "disk_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "platform/os.h"

namespace power_cut {
namespace {

using platform::os::kSystem;

// One change since the last sync: a write of data at offset, or a new
// size (truncate true).
struct Change {
  bool truncate;
  int64_t offset;  // the write's first byte, or the new size
  std::string data;
};

struct File {
  std::string synced;            // on the disk as of the last sync
  std::vector<Change> changes;   // since then, in order
  bool name_durable = true;      // false: made, its directory not synced since
};

struct Model {
  std::map<std::string, File> files;        // by the path they were opened by
  std::map<int, std::string> open_files;    // fd -> path
  std::map<int, std::string> directories;   // fd -> directory path
  std::function<void()> hook;
  SyncCount syncs;
};

Model &model() {
  static Model m;
  return m;
}

std::string read_whole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string directory_of(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void event() {
  if (model().hook) model().hook();
}

void apply(std::string &bytes, const Change &c) {
  if (c.truncate) {
    bytes.resize(static_cast<size_t>(c.offset), '\0');
    return;
  }
  const size_t end = static_cast<size_t>(c.offset) + c.data.size();
  if (bytes.size() < end) bytes.resize(end, '\0');
  std::copy(c.data.begin(), c.data.end(), bytes.begin() + c.offset);
}

int model_open(const char *path, int flags, mode_t mode) {
  struct stat st;
  const bool existed = kSystem.stat(path, &st) == 0;
  int fd = kSystem.open(path, flags, mode);
  if (fd < 0) return fd;
  Model &m = model();
  if (flags & O_DIRECTORY) {
    m.directories[fd] = path;
    return fd;
  }
  if (kSystem.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fd;
  if (!m.files.count(path)) {
    File f;
    f.synced = existed ? read_whole(path) : std::string();
    f.name_durable = existed;
    m.files[path] = f;
  }
  m.open_files[fd] = path;
  return fd;
}

int model_close(int fd) {
  model().open_files.erase(fd);
  model().directories.erase(fd);
  return kSystem.close(fd);
}

File *file_of(int fd) {
  Model &m = model();
  auto it = m.open_files.find(fd);
  return it == m.open_files.end() ? nullptr : &m.files[it->second];
}

ssize_t model_pwrite(int fd, const void *buf, size_t size, off_t offset) {
  ssize_t n = kSystem.pwrite(fd, buf, size, offset);
  if (File *f = file_of(fd); f && n > 0) {
    f->changes.push_back({false, offset, std::string(static_cast<const char *>(buf), static_cast<size_t>(n))});
    event();
  }
  return n;
}

int model_ftruncate(int fd, off_t size) {
  int r = kSystem.ftruncate(fd, size);
  if (File *f = file_of(fd); f && r == 0) {
    f->changes.push_back({true, size, {}});
    event();
  }
  return r;
}

// A sync of a file or a directory the model knows is made in the model
// only; anything else is passed on.
int model_sync(int fd, int (*real)(int)) {
  Model &m = model();
  if (auto d = m.directories.find(fd); d != m.directories.end()) {
    for (auto &[path, f] : m.files) {
      if (directory_of(path) == d->second) f.name_durable = true;
    }
    ++m.syncs.directories;
    event();
    return 0;
  }
  if (File *f = file_of(fd)) {
    for (const Change &c : f->changes) apply(f->synced, c);
    f->changes.clear();
    ++m.syncs.files;
    event();
    return 0;
  }
  return real(fd);
}

int model_fsync(int fd) { return model_sync(fd, kSystem.fsync); }
int model_fdatasync(int fd) { return model_sync(fd, kSystem.fdatasync); }

}  // namespace

void install_disk() {
  model() = Model{};
  platform::os::Table t = kSystem;
  t.open = model_open;
  t.close = model_close;
  t.pwrite = model_pwrite;
  t.ftruncate = model_ftruncate;
  t.fsync = model_fsync;
  t.fdatasync = model_fdatasync;
  platform::os::g_os = t;
}

void remove_disk() {
  platform::os::g_os = kSystem;
  model() = Model{};
}

void on_disk_event(std::function<void()> hook) { model().hook = std::move(hook); }

SyncCount sync_count() { return model().syncs; }

std::optional<std::string> after_cut(const std::string &path, std::mt19937_64 &rng) {
  Model &m = model();
  auto it = m.files.find(path);
  if (it == m.files.end()) return read_whole(path);
  const File &f = it->second;
  if (!f.name_durable && rng() % 2 == 0) return std::nullopt;

  // The sizes the file had since the last sync; the disk holds one of them.
  std::vector<size_t> sizes{f.synced.size()};
  std::string shape(f.synced.size(), '\0');
  for (const Change &c : f.changes) {
    apply(shape, c);
    sizes.push_back(shape.size());
  }
  const size_t extent = *std::max_element(sizes.begin(), sizes.end());
  const size_t size = sizes[rng() % sizes.size()];

  // Each sector holds its content as of one of the changes that touched
  // it (0: as synced).
  std::string image(extent, '\0');
  std::copy(f.synced.begin(), f.synced.end(), image.begin());
  const size_t sectors = (extent + kSector - 1) / kSector;
  for (size_t s = 0; s < sectors; ++s) {
    const size_t lo = s * kSector, hi = std::min(extent, lo + kSector);
    std::vector<const Change *> touching;
    for (const Change &c : f.changes) {
      const size_t from = static_cast<size_t>(c.offset);
      const size_t to = c.truncate ? extent : from + c.data.size();
      if (from < hi && to > lo) touching.push_back(&c);
    }
    if (touching.empty()) continue;
    const size_t version = rng() % (touching.size() + 1);
    std::string sector = f.synced.size() > lo ? f.synced.substr(lo, kSector) : std::string();
    sector.resize(hi - lo, '\0');
    for (size_t v = 0; v < version; ++v) {
      const Change &c = *touching[v];
      if (c.truncate) {
        const size_t keep = static_cast<size_t>(c.offset) > lo ? static_cast<size_t>(c.offset) - lo : 0;
        if (keep < sector.size()) std::fill(sector.begin() + static_cast<ptrdiff_t>(keep), sector.end(), '\0');
        continue;
      }
      const size_t from = std::max(lo, static_cast<size_t>(c.offset));
      const size_t to = std::min(hi, static_cast<size_t>(c.offset) + c.data.size());
      std::copy(c.data.begin() + static_cast<ptrdiff_t>(from - static_cast<size_t>(c.offset)),
                c.data.begin() + static_cast<ptrdiff_t>(to - static_cast<size_t>(c.offset)),
                sector.begin() + static_cast<ptrdiff_t>(from - lo));
    }
    std::copy(sector.begin(), sector.end(), image.begin() + static_cast<ptrdiff_t>(lo));
  }
  image.resize(size, '\0');
  return image;
}

}  // namespace power_cut
