// command_lock.cpp -- the lock each command takes on the library, and the
// session brought up to date with what other processes did since its last
// command: the header they rewrote, the file they packed.
//
// Another process's pack gives the library name to a new file while it
// holds the old one exclusively.  A session therefore checks, once it holds
// its lock, that the name still names the file it locked; when it does not,
// the session lets go, connects the library units to the name afresh and
// locks again.  Waiters on the old file wake when the packer lets go, find
// the name moved and follow it in the same way.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shared/lock.h"
#include "librarian/session.h"
#include "shared/fs.h"
#include "velk.h"
#include "shared/whole_file.h"
#include "librarian/command_lock.h"
#include "shared/voice.h"

namespace host {
namespace {

// Whether the library name still names the file of the current library
// unit.  Connecting a connected unit to a name succeeds only when the name
// names the unit's file, and then changes nothing.
bool name_names_current_unit(const Session &s) {
  return velk_unit_open_direct(VELK_LUNITS.LUL, s.library_file.c_str()) == VELK_UNIT_OK;
}

// Whether the library's name names nothing now: another process renamed
// or removed the library.  Connecting the name would then create an empty
// file, which only INI may do.
bool name_is_gone(const Session &s) {
  struct stat st;
  return fs::stat(s.library_file.c_str(), &st) != 0 && errno == ENOENT;
}

// The library went away under the session: says so, and lets the session
// go on as one started without a library, where only INI makes one.
void lose_library(Session &s) {
  velk_unit_close(kLibraryUnits[0]);
  velk_unit_close(kLibraryUnits[1]);
  s.has_library = false;
  s.library_missing = true;
  s.library_created = false;
  complain("%s: the library went away under the session (renamed or removed); nothing done",
           s.settings.library.c_str());
}

// Another process packed the library: both library units give up their
// files and the current one connects to the name, as at start.
void follow_name(Session &s) {
  velk_unit_close(kLibraryUnits[0]);
  velk_unit_close(kLibraryUnits[1]);
  connect_library_units(s);
}

// Reads the header again.  Quiet, what the system writes goes to
// kQuietUnit (/dev/null): the notice of a file without a header was given
// at start and is not repeated before every command.
void read_header(Session &s, bool quiet) {
  const int64_t luo = VELK_LUNITS.LUO;
  if (quiet) VELK_LUNITS.LUO = quiet_unit();
  const int64_t read_mode = 1;
  int64_t status = 0;
  VELK_FSTREC(&read_mode, &VELK_LUNITS.LUL, &status);
  VELK_LUNITS.LUO = luo;
  s.has_library = status == 0;
}

enum class Held { kYes, kTimedOut, kGone };

// Takes the lock, following the name as often as other processes pack
// meanwhile.  kGone (with nothing held) when the name names nothing.
Held lock_current_file(Session &s, int mode, const std::string &outcome) {
  Wait wait(s.settings.wait_seconds, s.settings.library);
  for (;;) {
    std::string error;
    switch (wait.lock_unit(VELK_LUNITS.LUL, mode, error)) {
      case Locked::kYes: break;
      case Locked::kTimedOut:
        tell(timed_out_message(s.settings.library, s.settings.wait_seconds, outcome));
        s.timed_out = true;
        // Under --json the object says so in a field of its own, so that
        // a program tells a busy library from a failed command.
        s.answer.fields.boolean("busy", true);
        return Held::kTimedOut;
      case Locked::kNoLocks:
        tell(s.settings.library + ": the file system keeps no locks; going on without them, safe for one user only");
        s.locks = false;
        if (name_is_gone(s)) return Held::kGone;
        if (!name_names_current_unit(s)) follow_name(s);
        return Held::kYes;
      case Locked::kFailed:
        tell(s.settings.library + ": cannot lock: " + error);
        exit(2);
    }
    if (name_is_gone(s)) {
      velk_unit_unlock(VELK_LUNITS.LUL);
      return Held::kGone;
    }
    if (name_names_current_unit(s)) return Held::kYes;
    velk_unit_unlock(VELK_LUNITS.LUL);
    follow_name(s);
  }
}

}  // namespace

int64_t quiet_unit() {
  if (velk_unit_connected(kQuietUnit, nullptr, 0) == VELK_UNIT_WRITE ||
      velk_unit_open_write(kQuietUnit, "/dev/null", 0) == VELK_UNIT_OK) {
    return kQuietUnit;
  }
  return VELK_LUNITS.LUO;
}

void connect_library_units(Session &s) {
  s.names[0] = s.library_file;
  s.names[1] = sibling_name(s.library_file);
  // Only the first unit is connected by name.  The other is connected by
  // the pack, to the new file it creates beside the library; it is never
  // given the sibling's name, which may be a link planted to be written
  // through.
  // Connected through the name as the user typed it (a link reaches the
  // same file), so that the unit service's reports name it that way.
  velk_unit_assign(kLibraryUnits[0], s.settings.library.c_str());
  velk_unit_assign(kLibraryUnits[1], nullptr);
  for (int64_t unit : kLibraryUnits) velk_unit_share(unit, 1);
  VELK_LUNITS.LUL = kLibraryUnits[0];
  VELK_LUNITS.LUIDX = 1;
  const int64_t pair_unit = kLibraryUnits[0];
  const int64_t index = 1;
  VELK_DEFFLE(&s.settings.maxrec, &pair_unit, &index);
}

Begun begin_command(Session &s, int mode, const char *what, bool quiet) {
  Held held = Held::kYes;
  if (s.locks) {
    const std::string outcome = what ? std::string(what) + " not carried out" : "no command carried out";
    held = lock_current_file(s, mode, outcome);
  } else if (name_is_gone(s)) {
    held = Held::kGone;
  } else if (!name_names_current_unit(s)) {
    follow_name(s);
  }
  if (held == Held::kTimedOut) return Begun::kTimedOut;
  if (held == Held::kGone) {
    lose_library(s);
    return Begun::kRefused;
  }
  const bool had_library = s.has_library;
  read_header(s, quiet);
  // A library that another process emptied (": > LIBRARY") is no library
  // now; the session says what happened to it once, and refuses the command.
  struct stat st;
  if (had_library && !s.has_library && fs::stat(s.library_file.c_str(), &st) == 0 && st.st_size == 0) {
    complain("%s: the library was cut to nothing by another process; nothing done", s.settings.library.c_str());
    end_command(s);
    return Begun::kRefused;
  }
  return Begun::kYes;
}

void end_command(Session &s) {
  if (!s.locks) return;
  // A pack leaves the file it packed from locked too.
  for (int64_t unit : kLibraryUnits) {
    int rc = velk_unit_unlock(unit);
    if (rc != VELK_UNIT_OK && rc != VELK_UNIT_ENOTCONN) {
      tell(s.settings.library + ": " + velk_unit_strerror(rc));
      exit(2);
    }
  }
}

}  // namespace host
