// connect.cpp -- the unit table and the connecting of units to files.
//
// Divisions: the table; names; connecting for reading, writing and direct
// access (file form check and lock); disconnecting.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sys.h"
#include "platform/unit_table.h"
#include "velk.h"

namespace platform {
namespace {

Unit g_units[kMaxUnits] = {};
Unit *g_last = nullptr;  // the unit found last: most transfers repeat it

// Connects a preconnected standard stream on first sight.
void preconnect(Unit &u) {
  int fd = -1;
  Kind kind = Kind::kNone;
  const char *name = nullptr;
  if (u.number == 5) fd = 0, kind = Kind::kRead, name = "standard input";
  if (u.number == 6) fd = 1, kind = Kind::kWrite, name = "standard output";
  if (u.number == 0) fd = 2, kind = Kind::kWrite, name = "standard error";
  if (fd < 0) return;
  u.fd = fd;
  u.kind = kind;
  u.owns_fd = false;
  u.path = strdup(name);
  u.terminal = kind == Kind::kWrite && sys::is_terminal(fd);
}

char *dup_or_null(const char *s) { return s ? strdup(s) : nullptr; }

}  // namespace

Unit *find_unit(int32_t number) {
  if (g_last && g_last->used && g_last->number == number) return g_last;
  for (Unit &u : g_units) {
    if (u.used && u.number == number) return g_last = &u;
  }
  if (number == 0 || number == 5 || number == 6) return slot_for(number);
  return nullptr;
}

Unit *slot_for(int32_t number) {
  for (Unit &u : g_units) {
    if (u.used && u.number == number) return g_last = &u;
  }
  for (Unit &u : g_units) {
    if (!u.used) {
      u = Unit{};
      u.used = true;
      u.number = number;
      u.fd = -1;
      preconnect(u);
      return g_last = &u;
    }
  }
  return nullptr;
}

const Unit *unit_mapping(const void *addr) {
  const char *a = static_cast<const char *>(addr);
  for (const Unit &u : g_units) {
    if (u.used && u.kind == Kind::kDirect && u.map && a >= u.map && a < u.map + u.map_len) return &u;
  }
  return nullptr;
}

bool flush_every_unit(Unit **failed) {
  for (Unit &u : g_units) {
    if (u.used && !flush_unit(u)) {
      *failed = &u;
      return false;
    }
  }
  return true;
}

bool sync_every_unit() {
  bool ok = true;
  for (Unit &u : g_units) {
    if (u.used && u.owns_fd && u.kind != Kind::kNone && u.kind != Kind::kRead && sys::sync_fd(u.fd) != 0) ok = false;
  }
  return ok;
}

void discard_pending(Unit &u) {
  u.run_count = 0;
  u.out_len = 0;
}

const char *default_name(const Unit &u, char *buf, size_t size) {
  if (u.assigned) return u.assigned;
  snprintf(buf, size, "fort.%d", static_cast<int>(u.number));
  return buf;
}

void disconnect(Unit &u) {
  if (u.map) sys::unmap(u.map, u.map_len);
  if (u.owns_fd && u.fd >= 0) sys::close_fd(u.fd);  // closing releases the lock
  free(u.in);
  free(u.out);
  free(u.run);
  free(u.path);
  char *assigned = u.assigned;
  bool shared_access = u.shared_access;
  int32_t number = u.number;
  u = Unit{};
  u.used = true;
  u.number = number;
  u.fd = -1;
  u.assigned = assigned;
  u.shared_access = shared_access;
}

void release(Unit &u) {
  disconnect(u);
  // A slot with a name assigned keeps it for the unit's next connection;
  // any other slot is given back to the table.
  if (!u.assigned && !u.shared_access) {
    if (g_last == &u) g_last = nullptr;
    u.used = false;
  }
}

namespace {

// Takes the unit over for a new connection to fd.
void attach(Unit &u, Kind kind, int fd, const char *path) {
  u.kind = kind;
  u.fd = fd;
  u.owns_fd = true;
  u.path = dup_or_null(path);
  u.terminal = kind == Kind::kWrite && sys::is_terminal(fd);
}

// Before a unit takes a new connection (already open as fd), its old one
// hands its pending output over and is disconnected.  When the output
// cannot be handed over, the new file is closed and the unit keeps its
// connection with the output, so that the failure is reported and
// nothing is dropped without a word.
bool hand_over_and_disconnect(Unit &u, int fd) {
  if (u.kind == Kind::kNone) return true;
  if (!flush_unit(u)) {
    int err = errno;
    sys::close_fd(fd);
    errno = err;
    return false;
  }
  disconnect(u);
  return true;
}

int open_result(int err) {
  (void)err;
  return VELK_UNIT_EOPEN;
}

}  // namespace

int connect_read(Unit &u, const char *path) {
  char buf[32];
  if (!path) path = default_name(u, buf, sizeof buf);
  // A FIFO without a writer is opened at once, not waited for: its first
  // read then finds the end of the file, and the host can tell the user.
  int fd = sys::open_no_wait(path, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return open_result(errno);
  if (!hand_over_and_disconnect(u, fd)) return VELK_UNIT_EIO;
  attach(u, Kind::kRead, fd, path);
  return VELK_UNIT_OK;
}

int connect_write(Unit &u, const char *path, bool append) {
  char buf[32];
  if (!path) path = default_name(u, buf, sizeof buf);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  // A FIFO that no process reads is refused (ENXIO), not waited for.
  int fd = sys::open_no_wait(path, flags, 0666);
  if (fd < 0) return open_result(errno);
  if (!hand_over_and_disconnect(u, fd)) return VELK_UNIT_EIO;
  attach(u, Kind::kWrite, fd, path);
  return VELK_UNIT_OK;
}

namespace {

// Whether the file holds NUL bytes alone (up to a size a directory of a
// million records reaches): what a power cut leaves of a file whose size
// reached the disk before its data.
bool only_nul_bytes(int fd, off_t size) {
  constexpr off_t kLargest = off_t{128} << 20;
  if (size > kLargest) return false;
  char buf[65536];
  for (off_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(sizeof buf)));
    if (sys::pread_full(fd, buf, want, at) != static_cast<ssize_t>(want)) return false;
    for (size_t i = 0; i < want; ++i) {
      if (buf[i] != '\0') return false;
    }
    at += static_cast<off_t>(want);
  }
  return true;
}

}  // namespace

// Decides the form of an existing file from its size and the end of its
// first record, without reading the rest: a library of 999,999 records must
// connect as fast as an empty one.  A newline after the first 80 bytes makes
// it text, whatever its size: a write past the end that was cut short (a
// killed process) leaves part of a record after the last whole one, which
// is not part of the library and is written over by the next record there.
// Only a file of neither form is read further, to tell the NUL bytes of a
// cut write (kNulFilled) from anything else.
int check_form(int fd, off_t size, bool *text) {
  if (size == 0) {
    *text = true;  // a new library is written as text
    return VELK_UNIT_OK;
  }
  if (size > 80) {
    char c = 0;
    if (sys::pread_full(fd, &c, 1, 80) != 1) return VELK_UNIT_EIO;
    if (c == '\n') {
      *text = true;
      return VELK_UNIT_OK;
    }
  }
  if (size % 80 == 0) {
    *text = false;
    return VELK_UNIT_OK;
  }
  if (only_nul_bytes(fd, size)) {
    *text = true;
    return kNulFilled;
  }
  return VELK_UNIT_EFORM;
}

int connect_direct(Unit &u, const char *path) {
  char buf[32];
  bool named = path != nullptr;
  if (!path) path = default_name(u, buf, sizeof buf);

  struct stat st;
  if (u.kind == Kind::kDirect) {
    // No name given: the unit keeps the file it has, even if that file has
    // since been renamed (the host swaps names after a pack).
    if (!named) return VELK_UNIT_OK;
    if (sys::stat_path(path, &st) == 0 && st.st_dev == u.dev && st.st_ino == u.ino) return VELK_UNIT_OK;
    return VELK_UNIT_ECONN;
  }

  // O_NONBLOCK: opening a FIFO for reading alone would wait for a writer;
  // it is refused below instead.  Regular files ignore the flag.
  // A file that connecting creates is marked, so that the first sync of
  // the unit also syncs the directory: until then the new name may not
  // survive a power cut.
  bool read_only = false, created = false;
  int fd = sys::open_file(path, O_RDWR | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = sys::open_file(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NONBLOCK, 0666);
    // EEXIST: made by another process meanwhile, or a link to a file not
    // there yet; opened as before, and counted as made here, since a
    // directory sync too many costs little.
    if (fd < 0 && errno == EEXIST) fd = sys::open_file(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    created = fd >= 0;
  }
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = sys::open_file(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    read_only = true;
  }
  if (fd < 0) return errno == EISDIR ? VELK_UNIT_EFORM : open_result(errno);
  return connect_direct_fd(u, fd, path, read_only, created);
}

int connect_direct_fd(Unit &u, int fd, const char *path, bool read_only, bool created) {
  struct stat st;
  if (sys::stat_fd(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    sys::close_fd(fd);
    return VELK_UNIT_EFORM;
  }
  // A unit with shared access is locked by the host around each command;
  // any other holds the file alone for as long as it is connected.
  if (!u.shared_access && sys::lock_fd(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    sys::close_fd(fd);
    return err == EWOULDBLOCK ? VELK_UNIT_EBUSY : VELK_UNIT_EIO;
  }
  bool text = true;
  int form = check_form(fd, st.st_size, &text);
  if (form != VELK_UNIT_OK && form != kNulFilled) {
    sys::close_fd(fd);
    return form;
  }
  if (!hand_over_and_disconnect(u, fd)) return VELK_UNIT_EIO;
  attach(u, Kind::kDirect, fd, path);
  u.name_unsynced = created;
  u.text = text;
  u.read_only = read_only;
  u.nul_filled = form == kNulFilled;
  u.dev = st.st_dev;
  u.ino = st.st_ino;
  u.on_disk = u.records =
      u.nul_filled ? 0 : static_cast<int64_t>(st.st_size / static_cast<off_t>(record_size(u)));
  return VELK_UNIT_OK;
}

}  // namespace platform

namespace platform {

void open_direct_or_end(int32_t number) {
  Unit *u = slot_for(number);
  if (!u) end_io_failure(number, Op::kConnect, 0, "too many units");
  int result = connect_direct(*u, nullptr);
  if (result == VELK_UNIT_EOPEN) end_io_failure(number, Op::kConnect, 0, strerror(errno));
  if (result != VELK_UNIT_OK) end_io_failure(number, Op::kConnect, 0, velk_unit_strerror(result));
}

}  // namespace platform
