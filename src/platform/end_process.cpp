// end_process.cpp -- the one exit of the system.  Every end of the process
// (I/O failure, stop code) comes here after its report is out.  A fuzzing
// build links its own version in place of this file.
#include <cstdlib>

#include "platform/platform.h"
#include "platform/unit_table.h"

namespace platform {

void end_process(int status) {
  Unit *failed = nullptr;
  while (!flush_every_unit(&failed)) discard_pending(*failed);
  std::exit(status);
}

}  // namespace platform
