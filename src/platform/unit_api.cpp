// unit_api.cpp -- the calls a host makes on units (velk_unit_*).  They
// report a result code instead of ending the process.
#include <errno.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/sys.h"
#include "platform/unit_table.h"
#include "velk.h"

using platform::Kind;
using platform::Unit;

namespace {

// Gives a host control of numbered units, from naming and connecting to line transfer, locking,
// syncing and closing. Calls that set a unit up go through slot, which makes a slot where there is
// none, so null there means a full table. Calls that act on an existing connection look it up with
// find_unit and check its kind first. The Unit in the table is the state they share, and the file
// work is left to the platform functions.
Unit *slot(int64_t unit) { return platform::slot_for(platform::unit_number(unit)); }

}  // namespace

extern "C" {

// A null path takes the assigned name away, while an empty one is refused. An open connection is
// not touched.
int velk_unit_assign(int64_t unit, const char *path) {
  if (path && !*path) return VELK_UNIT_EINVAL;
  Unit *u = slot(unit);
  if (!u) return VELK_UNIT_EINVAL;
  char *copy = nullptr;
  // The copy is made before the old name is freed, so a failed allocation keeps the old name and a
  // path that points at u->assigned itself is still readable.
  if (path && !(copy = strdup(path))) return VELK_UNIT_EINVAL;
  free(u->assigned);
  u->assigned = copy;
  return VELK_UNIT_OK;
}

int velk_unit_open_read(int64_t unit, const char *path) {
  Unit *u = slot(unit);
  return u ? platform::connect_read(*u, path) : VELK_UNIT_EINVAL;
}

int velk_unit_open_write(int64_t unit, const char *path, int append) {
  Unit *u = slot(unit);
  return u ? platform::connect_write(*u, path, append != 0) : VELK_UNIT_EINVAL;
}

int velk_unit_open_direct(int64_t unit, const char *path) {
  Unit *u = slot(unit);
  return u ? platform::connect_direct(*u, path) : VELK_UNIT_EINVAL;
}

// From connect_direct_fd on, the descriptor belongs to the unit and is closed even on failure; the
// refusals before that call leave it open with the caller.
int velk_unit_open_direct_fd(int64_t unit, int fd, const char *name) {
  if (fd < 0 || !name || !*name) return VELK_UNIT_EINVAL;
  Unit *u = slot(unit);
  if (!u) return VELK_UNIT_EINVAL;
  if (u->kind != Kind::kNone) return VELK_UNIT_ECONN;
  return platform::connect_direct_fd(*u, fd, name, false, true);
}

// Changes only the name the unit reports, as velk_unit_connected returns it; the file on disk and
// the connection stay as they are.
int velk_unit_set_name(int64_t unit, const char *name) {
  if (!name || !*name) return VELK_UNIT_EINVAL;
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind == Kind::kNone) return VELK_UNIT_ENOTCONN;
  char *copy = strdup(name);
  if (!copy) return VELK_UNIT_EINVAL;
  free(u->path);
  u->path = copy;
  return VELK_UNIT_OK;
}

int velk_unit_rename(int64_t unit, const char *name) { return velk_unit_set_name(unit, name); }

int velk_unit_share(int64_t unit, int shared) {
  Unit *u = slot(unit);
  if (!u) return VELK_UNIT_EINVAL;
  // Whether a connection takes its own lock is settled when it is made, so the setting cannot
  // change under a direct unit.
  if (u->kind == Kind::kDirect) return VELK_UNIT_ECONN;
  u->shared_access = shared != 0;
  return VELK_UNIT_OK;
}

int velk_unit_lock(int64_t unit, int mode, int64_t timeout_ms) {
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind != Kind::kDirect) return VELK_UNIT_ENOTCONN;
  if (!u->shared_access) return VELK_UNIT_ECONN;  // it holds its file alone already
  return platform::lock_unit(*u, mode, timeout_ms);
}

int velk_unit_unlock(int64_t unit) {
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind != Kind::kDirect) return VELK_UNIT_ENOTCONN;
  if (!u->shared_access) return VELK_UNIT_ECONN;
  return platform::unlock_unit(*u);
}

int velk_unit_set_staging(int64_t unit, int staging) {
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind != Kind::kDirect) return VELK_UNIT_ENOTCONN;
  // Only a file with no record yet: a file that holds records may be a
  // library that some process reads.
  if (staging && (u->records > 0 || u->read_only || u->nul_filled)) return VELK_UNIT_ECONN;
  u->staging = staging != 0;
  return VELK_UNIT_OK;
}

int velk_unit_close(int64_t unit) {
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind == Kind::kNone) return VELK_UNIT_ENOTCONN;
  // Flushing comes first because release needs the output handed over. The unit is released even
  // when the flush fails, so VELK_UNIT_EIO here does not mean that it is still open.
  int result = platform::flush_unit(*u) ? VELK_UNIT_OK : VELK_UNIT_EIO;
  platform::release(*u);
  return result;
}

int velk_unit_flush(int64_t unit) {
  if (unit < 0) {
    Unit *failed = nullptr;
    return platform::flush_every_unit(&failed) ? VELK_UNIT_OK : VELK_UNIT_EIO;
  }
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind == Kind::kNone) return VELK_UNIT_ENOTCONN;
  return platform::flush_unit(*u) ? VELK_UNIT_OK : VELK_UNIT_EIO;
}

int velk_unit_sync(int64_t unit) {
  int result = velk_unit_flush(unit);
  if (result != VELK_UNIT_OK) return result;
  if (unit < 0) return platform::sync_every_unit() ? VELK_UNIT_OK : VELK_UNIT_EIO;
  // No null test is needed: the flush above has already returned VELK_UNIT_ENOTCONN for a unit
  // without a connection.
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (u->kind == Kind::kDirect) return platform::sync_direct_unit(*u) ? VELK_UNIT_OK : VELK_UNIT_EIO;
  return platform::sys::sync_fd(u->fd) == 0 ? VELK_UNIT_OK : VELK_UNIT_EIO;
}

int velk_unit_set_sync(int policy) {
  if (policy != VELK_SYNC_OFF && policy != VELK_SYNC_FULL && policy != VELK_SYNC_ORDERED) return VELK_UNIT_EINVAL;
  platform::set_sync_policy(static_cast<platform::SyncPolicy>(policy));
  return VELK_UNIT_OK;
}

int velk_unit_get_sync(void) { return static_cast<int>(platform::sync_policy()); }

int velk_unit_connected(int64_t unit, char *path, size_t size) {
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind == Kind::kNone) return VELK_UNIT_NONE;
  if (path && size > 0) {
    const char *name = u->path ? u->path : "";
    size_t n = strlen(name);
    // A name too long is cut to leave room for the NUL: with size 5, fort.7 has n = 6, is cut to 4
    // and comes back as fort.
    if (n >= size) n = size - 1;
    memcpy(path, name, n);
    path[n] = '\0';
  }
  switch (u->kind) {
    case Kind::kRead: return VELK_UNIT_READ;
    case Kind::kWrite: return VELK_UNIT_WRITE;
    case Kind::kDirect: return VELK_UNIT_DIRECT;
    case Kind::kNone: break;
  }
  return VELK_UNIT_NONE;
}

int velk_unit_read_line(int64_t unit, char *buf, size_t size, size_t *length) {
  if (!buf || size == 0) return VELK_UNIT_EINVAL;
  const char *why = nullptr;
  size_t full = 0;
  // One byte is held back for the NUL. With size 81, a line of 100 bytes stores 80 and sets
  // *length to 100, which is how a caller sees that the line was cut.
  long n = platform::read_line_raw(platform::unit_number(unit), buf, size - 1, &full, &why);
  if (n == -1) return VELK_UNIT_EOF;
  if (n < 0) {
    Unit *u = platform::find_unit(platform::unit_number(unit));
    // The kind separates the two causes: a unit connected for reading had a failed read, any other
    // was not open for reading at all.
    return (u && u->kind == Kind::kRead) ? VELK_UNIT_EIO : VELK_UNIT_ENOTCONN;
  }
  buf[n] = '\0';
  if (length) *length = full;
  return VELK_UNIT_OK;
}

int velk_unit_write_line(int64_t unit, const char *text, size_t length) {
  if (!text && length > 0) return VELK_UNIT_EINVAL;
  Unit *u = slot(unit);
  if (!u) return VELK_UNIT_EINVAL;
  // An unconnected unit is first opened on its default file, without append: its assigned name,
  // else fort.N.
  if (u->kind == Kind::kNone) {
    int result = platform::connect_write(*u, nullptr, false);
    if (result != VELK_UNIT_OK) return result;
  }
  if (u->kind != Kind::kWrite) return VELK_UNIT_ECONN;
  if (!platform::append_line(*u, text ? text : "", length)) return VELK_UNIT_EIO;
  return platform::flush_unit(*u) ? VELK_UNIT_OK : VELK_UNIT_EIO;
}

int velk_unit_rewind(int64_t unit) {
  Unit *u = platform::find_unit(platform::unit_number(unit));
  if (!u || u->kind != Kind::kRead) return VELK_UNIT_ENOTCONN;
  if (platform::sys::seek_start(u->fd) < 0) return VELK_UNIT_EIO;
  // The window still holds bytes from the old position; emptying it makes the next read fetch from
  // the start of the file.
  u->in_pos = u->in_len = 0;
  return VELK_UNIT_OK;
}

const char *velk_unit_strerror(int result) {
  switch (result) {
    case VELK_UNIT_OK: return "success";
    case VELK_UNIT_ENOTCONN: return "the unit is not connected";
    case VELK_UNIT_EOPEN: return "the file cannot be opened";
    case VELK_UNIT_EBUSY: return "the file is in use by another process";
    case VELK_UNIT_EFORM: return "the file is not a library of 80-column records";
    case VELK_UNIT_ECONN: return "the unit is connected in another way or to another file";
    case VELK_UNIT_EIO: return "input/output error";
    case VELK_UNIT_EINVAL: return "invalid argument";
    case VELK_UNIT_EOF: return "end of file";
    case VELK_UNIT_ETIMEDOUT: return "the file stayed locked by another process until the time ran out";
    case VELK_UNIT_ENOLOCK: return "the file system keeps no locks";
  }
  return "unknown result";
}

}  // extern "C"
