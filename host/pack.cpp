// pack.cpp -- PAC, and keeping the library name on the current library.
//
// The system packs onto the other unit of the pair and makes it current;
// the file under the library name still holds the old library.  After a
// pack the host syncs the packed file and exchanges the two names, so that
// the library name names the packed library and the sibling name the
// library as it was before.  The units keep their open files across the
// rename, so a second pack in the session packs back onto the first file.
#include <unistd.h>

#include <string>

#include "commands.h"
#include "swap.h"
#include "velk.h"

namespace host {
namespace {

// Index (0 or 1) of the current library unit in the pair.
int current_index() { return VELK_LUNITS.LUL == kLibraryUnits[1] ? 1 : 0; }

// Makes the library name name the current unit's file.  Returns false with
// error set when the names could not be exchanged (they then stay as they
// were, and the next start opens the library as it was before the pack).
bool follow_current(Session &s, std::string &error) {
  const int now = current_index();
  if (s.names[now] == s.library_file) return true;
  // The packed file is on the disk before the names change (the pack has
  // synced it already unless the policy is off, and this sync then costs
  // nothing); with syncs off neither it nor the directory is synced.
  const bool durable = velk_unit_get_sync() != VELK_SYNC_OFF;
  int rc = durable ? velk_unit_sync(VELK_LUNITS.LUL) : VELK_UNIT_OK;
  if (rc != VELK_UNIT_OK) {
    error = std::string("cannot sync the packed library: ") + velk_unit_strerror(rc);
    return false;
  }
  const int other = 1 - now;
  if (!exchange_names(s.names[other], s.names[now], error, durable)) return false;
  std::swap(s.names[0], s.names[1]);
  // The units keep their files; the assignments follow the names only so
  // that each unit's assigned name stays the name of its file.
  velk_unit_assign(kLibraryUnits[0], s.names[0].c_str());
  velk_unit_assign(kLibraryUnits[1], s.names[1].c_str());
  return true;
}

}  // namespace

Outcome run_pac(Session &s, const Line &line) {
  // A pack ends by giving the library's name to the packed file: a library
  // the user may not change must not be replaced that way.
  const std::string &current = s.names[current_index()];
  if (access(current.c_str(), W_OK) != 0) {
    say(" LIBRARY %s CANNOT BE CHANGED, SO IT IS NOT PACKED", current.c_str());
    return Outcome::kFailed;
  }
  int64_t status = 0;
  VELK_PAC(line.cmd, &status, &s.settings.maxrec);
  if (status == 0) {
    std::string error;
    const std::string packed_on = s.names[current_index()];
    if (!follow_current(s, error)) {
      say(" LIBRARY PACKED INTO %s, BUT %s STILL NAMES THE OLD ONE: %s", packed_on.c_str(),
          s.settings.library.c_str(), upper(error).c_str());
      return Outcome::kFailed;
    }
    say(" LIBRARY PACKED: %s, %s; THE OLD LIBRARY IS KEPT IN %s",
        count_of(VELK_IFHEAD.NLINES, "INSERT", "INSERTS").c_str(),
        count_of(VELK_IFHEAD.NDIRSZ, "DIRECTORY RECORD", "DIRECTORY RECORDS").c_str(),
        s.names[1 - current_index()].c_str());
    return Outcome::kDone;
  }
  if (status == 1) {
    say(" PAC NEEDS A DIRECTORY SIZE: PAC <DIRECTORY SIZE>");
    return Outcome::kFailed;
  }
  if (status == 3) {
    int64_t count = 0;
    VELK_NUM(&count);
    say(" DIRECTORY SIZE %s IS TOO SMALL: IT MUST EXCEED THE %s IN THE LIBRARY",
        line.words[1].c_str(), count_of(count, "INSERT", "INSERTS").c_str());
    return Outcome::kFailed;
  }
  return refuse_size(line, status, s.settings.maxrec);
}

}  // namespace host
