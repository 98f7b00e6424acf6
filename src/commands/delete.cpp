// delete.cpp -- turning an insert into a deleted entry (DEL).  The entry
// keeps its directory line and its records until a pack.
//
// One write, one sync after it, so that the delete is durable when the
// command returns.  A line whose changed columns lie across a sector
// boundary is written under a delete note instead (store/note.cpp): two
// header writes and two syncs more, for that line only.  The barrier before it syncs only under a policy that
// leaves the previous command's last write unsynced: that write (a header)
// must not be overtaken by this one.
//
// Every live entry of the name is deleted, not only the first one that
// reads find: a REP killed after filing its new text leaves the name filed
// twice, and a DEL that left the second would leave the name in the
// library.  The later entries go first, then a barrier, then the one
// reads find, so that a DEL killed or cut on the way leaves reads as they
// were.
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"

extern "C" void VELK_DEL(const int64_t *cmd, int64_t *name, int64_t *status) {
  platform::CallScope scope;
  *status = commands::lookup(cmd, name);
  if (*status != 0) return;
  platform::sync_unit_if_policy(VELK_LUNITS.LUL, platform::SyncStep::kBarrier);
  const int64_t found = VELK_WORDS.IDIR;
  const bool current = store::current_layout();
  commands::delete_every_entry(name, found + 1, VELK_IFHEAD.NLINES + 1, current);
  commands::mark_deleted(found, current);
  platform::sync_unit_if_policy(VELK_LUNITS.LUL, platform::SyncStep::kFinal);
}
