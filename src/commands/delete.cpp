// delete.cpp -- turning an insert into a deleted entry (DEL).  The entry
// keeps its directory line and its records until a pack.
//
// One write, one sync after it, so that the delete is durable when the
// command returns.  The barrier before it syncs only under a policy that
// leaves the previous command's last write unsynced: that write (a header)
// must not be overtaken by this one.
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"

extern "C" void VELK_DEL(const int64_t *cmd, int64_t *name, int64_t *status) {
  platform::CallScope scope;
  *status = commands::lookup(cmd, name);
  if (*status != 0) return;
  platform::sync_unit_if_policy(VELK_LUNITS.LUL, platform::SyncStep::kBarrier);
  commands::mark_deleted(VELK_WORDS.IDIR, store::current_layout());
  platform::sync_unit_if_policy(VELK_LUNITS.LUL, platform::SyncStep::kFinal);
}
