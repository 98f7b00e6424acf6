// durable.cpp -- the sync policy and the sync points of the commands, and
// the platform's calls into the host's data-management library.
//
// A power cut keeps only what reached the disk, and what was handed to
// the system since the last sync reaches it in any order, torn at sector
// boundaries.  The commands therefore call sync_unit_if_policy() at the
// points where order matters (each command's file explains its own); the
// policy decides which of those points sync.
#include <errno.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/sys.h"
#include "platform/unit_table.h"

namespace platform {
namespace {

SyncPolicy g_policy = SyncPolicy::kFull;

bool wanted(SyncStep step) {
  switch (g_policy) {
    case SyncPolicy::kFull: return true;
    case SyncPolicy::kOrdered: return step == SyncStep::kBarrier;
    case SyncPolicy::kOff: return false;
  }
  return true;
}

}  // namespace

void set_sync_policy(SyncPolicy policy) { g_policy = policy; }

SyncPolicy sync_policy() { return g_policy; }

bool sync_direct_unit(Unit &u) {
  if (!flush_unit(u)) return false;
  if (u.written) {
    if (sys::datasync_fd(u.fd) != 0) return false;
    u.written = false;
  }
  if (u.name_unsynced && !u.staging) {
    if (sys::sync_parent_directory(u.path ? u.path : ".") != 0) return false;
    u.name_unsynced = false;
  }
  return true;
}

void sync_unit_if_policy(int64_t unit, SyncStep step) {
  const int32_t number = unit_number(unit);
  Unit *u = find_unit(number);
  if (!u || u->kind != Kind::kDirect) end_io_failure(number, Op::kSync, 0, "the unit is not connected for direct access");
  if (u->staging) {
    // No process reads a staging file before the command has returned and
    // the host has given it a name of its own, after a sync: its records
    // are handed over in their order at each step, and synced once, at the
    // end.  The host makes that name durable; the mark ends here.
    if (g_policy != SyncPolicy::kOff && !flush_unit(*u)) {
      end_io_failure(number, Op::kWrite, u->run_first, strerror(errno));
    }
    if (step != SyncStep::kFinal) return;
    u->staging = false;
    u->name_unsynced = false;
    if (g_policy == SyncPolicy::kOff) return;
  } else if (!wanted(step)) {
    return;
  }
  if (!flush_unit(*u)) end_io_failure(number, Op::kWrite, u->run_first, strerror(errno));
  if (!sync_direct_unit(*u)) end_io_failure(number, Op::kSync, 0, strerror(errno));
}

void change_case(int64_t *vector, int64_t count, int64_t mode) { sys::change_case(vector, count, mode); }

int64_t run_mode() { return sys::run_mode(); }

// A pipe whose writer has gone reports its end at once: the pause keeps
// the wait for more input from spinning.
void pause_for_input() { sys::sleep_ns(20 * 1000 * 1000); }

}  // namespace platform
