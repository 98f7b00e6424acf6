// lock.cpp -- the lock a host takes on a library file around each command,
// for units connected with shared access (velk_unit_share).
//
// The lock is flock(2) on the file itself: shared for a command that only
// reads, exclusive for one that writes.  It belongs to the open file, so it
// goes when the process ends, however it ends; there is no lock file.
//
// While no lock was held, another process may have grown the file (ADD) or
// cut it back (a write that failed half-way): every lock taken therefore
// refreshes the unit's idea of the file's size, and of its form when it was
// empty before.  The mapping follows by itself: it is a shared mapping of
// the file, and cover() maps again when the records outgrow it.
#include <errno.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/sys.h"
#include "platform/unit_table.h"
#include "velk.h"

namespace platform {
namespace {

// The first pause between two tries, and the longest: a waiter is at most
// this late after the holder has let go.
constexpr long kFirstPauseNs = 100 * 1000;
constexpr long kLongestPauseNs = 10 * 1000 * 1000;

int64_t now_ns() { return sys::monotonic_ns(); }

void pause_for(long ns) { sys::sleep_ns(ns); }

// Whether a failed flock means that the file system keeps no locks.
bool no_locks_here(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS || err == EINVAL;
}

int failed_lock(int err) { return no_locks_here(err) ? VELK_UNIT_ENOLOCK : VELK_UNIT_EIO; }

// Takes the lock: one try when timeout_ms is 0, tries until the time is
// up when it is positive, waits as long as it takes when it is negative.
int take(int fd, int operation, int64_t timeout_ms) {
  if (timeout_ms < 0) return sys::lock_fd(fd, operation) == 0 ? VELK_UNIT_OK : failed_lock(errno);
  const int64_t deadline = now_ns() + timeout_ms * 1000000;
  long pause = kFirstPauseNs;
  for (;;) {
    if (sys::lock_fd(fd, operation | LOCK_NB) == 0) return VELK_UNIT_OK;
    if (errno != EWOULDBLOCK) return failed_lock(errno);
    const int64_t left = deadline - now_ns();
    if (left <= 0) return VELK_UNIT_ETIMEDOUT;
    pause_for(left < pause ? static_cast<long>(left) : pause);
    pause = pause * 2 < kLongestPauseNs ? pause * 2 : kLongestPauseNs;
  }
}

// Brings the unit's size (and, for a file that was empty, its form) up to
// the file as another process left it.
int refresh(Unit &u) {
  struct stat st;
  if (sys::stat_fd(u.fd, &st) != 0) return VELK_UNIT_EIO;
  if (u.on_disk == 0 && st.st_size > 0) {
    bool text = true;
    int form = check_form(u.fd, st.st_size, &text);
    if (form != VELK_UNIT_OK && form != kNulFilled) return form;
    u.text = text;
    u.nul_filled = form == kNulFilled;
  }
  u.on_disk = u.records =
      u.nul_filled ? 0 : static_cast<int64_t>(st.st_size / static_cast<off_t>(record_size(u)));
  return VELK_UNIT_OK;
}

}  // namespace

int lock_unit(Unit &u, int mode, int64_t timeout_ms) {
  if (mode != VELK_LOCK_SHARED && mode != VELK_LOCK_EXCLUSIVE) return VELK_UNIT_EINVAL;
  // Records still pending belong to the lock held now, if any.
  if (!flush_unit(u)) return VELK_UNIT_EIO;
  const int operation = mode == VELK_LOCK_SHARED ? LOCK_SH : LOCK_EX;
  int result = take(u.fd, operation, timeout_ms);
  if (result != VELK_UNIT_OK) return result;
  u.lock_mode = mode;
  result = refresh(u);
  if (result != VELK_UNIT_OK) unlock_unit(u);
  return result;
}

int unlock_unit(Unit &u) {
  // What the command wrote reaches the file before anyone else may look.
  int result = flush_unit(u) ? VELK_UNIT_OK : VELK_UNIT_EIO;
  if (u.lock_mode != 0 && sys::lock_fd(u.fd, LOCK_UN) != 0 && result == VELK_UNIT_OK) result = VELK_UNIT_EIO;
  u.lock_mode = 0;
  return result;
}

}  // namespace platform
