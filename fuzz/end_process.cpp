// end_process.cpp -- the fuzz build's one exit: output is handed over as in
// the system's own, then control goes back to the target instead of the
// process ending.
#include "harness.h"
#include "platform/platform.h"
#include "platform/unit_table.h"

namespace platform {

void end_process(int status) {
  Unit *failed = nullptr;
  while (!flush_every_unit(&failed)) discard_pending(*failed);
  throw fuzz::Ended{status};
}

}  // namespace platform
