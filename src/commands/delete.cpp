// delete.cpp -- turning an insert into a deleted entry (DEL).  The entry
// keeps its directory line and its records until a pack.
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"

extern "C" void VELK_DEL(const int64_t *cmd, int64_t *name, int64_t *status) {
  platform::CallScope scope;
  *status = commands::lookup(cmd, name);
  if (*status != 0) return;
  commands::mark_deleted(VELK_WORDS.IDIR, store::current_layout());
}
