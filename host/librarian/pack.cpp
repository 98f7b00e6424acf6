// pack.cpp -- PAC, and giving the packed library the library's name.
//
// The system packs onto the other unit of the pair and makes it current.
// Before it does, the host connects that unit to a new file created
// exclusively beside the library (never through a link, with the
// library's mode and group), so that no file is ever opened by the
// sibling's name for writing.  A packer who is not in the library's group
// is refused before anything is written: the packed library would leave
// the team's group, and the others could no longer write it.  After a
// pack that succeeded, the new file is synced and takes the library's
// name in one rename; the old library keeps the
// sibling name (a file or link of that name is replaced, not followed).
// When that fails, the session goes back to the old unit and its header,
// the new file is removed, and the library is as it was before the pack:
// whatever a later command confirms is in the file that LIBRARY names.
//
// A library file with more than one name (hard links) is not packed: the
// rename would give the packed library to one name and leave the others
// on the old file, and inserts filed through them would be lost at the
// next pack.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "librarian/commands.h"
#include "shared/fs.h"
#include "shared/whole_file.h"
#include "velk.h"

namespace host {
namespace {

// Index (0 or 1) of the current library unit in the pair.
int current_index() { return VELK_LUNITS.LUL == kLibraryUnits[1] ? 1 : 0; }

// Removes the files that packs killed before they finished left beside the
// library: hidden names of the form the new file takes (".BASE.XXXXXX"),
// regular files that no process holds locked.  A pack under way holds its
// file locked through its unit.
void remove_killed_packs(const std::string &library) {
  const std::string dir = directory_of(library);
  size_t slash = library.find_last_of('/');
  const std::string prefix = "." + (slash == std::string::npos ? library : library.substr(slash + 1)) + ".";
  std::vector<std::string> names;
  if (!fs::list(dir, names, true)) return;
  for (const std::string &name : names) {
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = dir + "/" + name;
    int fd = fs::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fs::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        fs::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fs::unlink(path.c_str());
    }
    fs::close(fd);
  }
}

// Whether the library file holds raw 80-byte records (no newlines), as
// the unit would judge it: a newline after the first 80 bytes makes it
// text, a size that is a multiple of 80 without one raw.  An empty or
// missing file is text, as a new library is written.
bool holds_raw_records(const std::string &library) {
  const int fd = fs::open(library.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char c = 0;
  bool raw = fs::fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size % 80 == 0 &&
             !(st.st_size > 80 && fs::pread_full(fd, &c, 1, 80) == 1 && c == '\n');
  fs::close(fd);
  return raw;
}

// The pack's handling of the pair of units, in one place.
//
// begin: connects the other unit to a new file beside the library.
// finish: after the system packed onto it, gives the new file the
//   library's name, keeping the old one under the sibling name, and closes
//   the old unit; on failure, goes back to the old unit (see undo).
// undo: makes the old unit current again, re-reads its header, disconnects
//   the other unit and removes the new file.
struct PackUnits {
  int old_index = 0;
  NewFile packing;  // the file being packed into, until it has its name

  bool begin(Session &s, std::string &error) {
    old_index = current_index();
    const int64_t other = kLibraryUnits[1 - old_index];
    velk_unit_close(other);  // the file of an earlier pack, or nothing
    remove_killed_packs(s.library_file);
    if (!create_beside(s.library_file, packing, error, true, Group::kKept)) return false;
    // A new file is written as text records; one that holds a record
    // already keeps that record's form.  A library of raw records is packed
    // into raw records, so the new file starts with one raw record, which
    // the pack writes over with the header.
    const bool raw = holds_raw_records(s.library_file);
    if (raw && !fs::write_all(packing.fd, std::string(80, ' ').data(), 80)) {
      error = std::string("cannot write the new file ") + packing.path + ": " + strerror(errno);
      discard(packing);
      return false;
    }
    // The unit takes the descriptor over: the new file is never opened
    // again by its name.  Its reports name it after the library as the
    // user typed it, not by the hidden name that is gone when it fails.
    const std::string reported = s.settings.library + " (the packed copy)";
    int rc = velk_unit_open_direct_fd(other, packing.fd, reported.c_str());
    if (rc != VELK_UNIT_ECONN && rc != VELK_UNIT_EINVAL) packing.fd = -1;
    if (rc != VELK_UNIT_OK) {
      error = std::string("cannot connect the new file ") + packing.path + ": " + velk_unit_strerror(rc);
      discard(packing);
      return false;
    }
    // Locked until the command ends, like the library: once it has the
    // library's name, a process that opens it waits for the pack's end.
    // Nobody else knows the file yet, so the lock is granted at once.
    velk_unit_lock(other, VELK_LOCK_EXCLUSIVE, 0);
    // No process reads the new file before finish gives it the library's
    // name, after a sync: the pack may write it whole and sync it once.
    // Were the mark refused (a file of raw records is not empty), the pack
    // would sync it at each step as it does any other file.
    if (!raw) (void)velk_unit_set_staging(other, 1);
    return true;
  }

  void undo() {
    const int64_t other = kLibraryUnits[1 - old_index];
    VELK_LUNITS.LUL = kLibraryUnits[old_index];
    VELK_LUNITS.LUIDX = old_index + 1;
    const int64_t read_mode = 1;
    int64_t status = 0;
    VELK_FSTREC(&read_mode, &VELK_LUNITS.LUL, &status);
    velk_unit_close(other);
    discard(packing);
  }

  bool finish(Session &s, std::string &error) {
    const int64_t packed = kLibraryUnits[1 - old_index];
    // The packed library is on the disk before it takes the library's name
    // (the pack has synced it already unless the policy is off, and this
    // sync then costs nothing); with syncs off neither it nor the
    // directory is synced.
    const bool durable = velk_unit_get_sync() != VELK_SYNC_OFF;
    int rc = durable ? velk_unit_sync(packed) : velk_unit_flush(packed);
    if (rc != VELK_UNIT_OK) {
      error = std::string("cannot write the packed library: ") + velk_unit_strerror(rc);
      undo();
      return false;
    }
    if (!install(packing, sibling_name(s.library_file), error, durable)) {
      // install removed the new file; the names are as they were.
      undo();
      return false;
    }
    // The names have changed: error may still tell of a directory sync
    // that failed, but the packed library is the library now.
    velk_unit_rename(packed, s.settings.library.c_str());
    // The old unit keeps the old library, now the sibling, connected until
    // the next pack replaces it.
    velk_unit_rename(kLibraryUnits[old_index], sibling_name(s.library_file).c_str());
    return true;
  }
};

// Says why the library must not be packed, if it must not.  Removes the
// names a killed pack left on the library file.
bool refused(const Session &s) {
  // A pack ends by giving the library's name to the packed file: a library
  // the user may not change must not be replaced that way.
  if (fs::access(s.library_file.c_str(), W_OK) != 0) {
    say(" LIBRARY %s CANNOT BE CHANGED, SO IT IS NOT PACKED", s.settings.library.c_str());
    return true;
  }
  struct stat st;
  if (fs::stat(s.library_file.c_str(), &st) != 0 || st.st_nlink <= 1) return false;
  const std::vector<std::string> own = own_links(s.library_file, st);
  if (st.st_nlink - own.size() <= 1) {
    for (const std::string &name : own) fs::unlink(name.c_str());
    return false;
  }
  complain("%s has %ju hard links, so it is not packed: the packed library would take this name and "
       "leave the others on the old file. Keep one name (make the others symbolic links to it), "
       "then pack again.",
       s.settings.library.c_str(), static_cast<uintmax_t>(st.st_nlink - own.size()));
  return true;
}

}  // namespace

Outcome run_pac(Session &s, const Line &line) {
  if (refused(s)) return Outcome::kFailed;
  PackUnits units;
  std::string error;
  if (!units.begin(s, error)) {
    complain("the library is not packed: %s", error.c_str());
    return Outcome::kFailed;
  }
  int64_t status = 0;
  VELK_PAC(line.cmd, &status, &s.settings.maxrec);
  set_status(s, status);
  if (status == 0) {
    s.answer.fields.number("directory_size", VELK_IFHEAD.NDIRSZ);
    if (!units.finish(s, error)) {
      complain("the pack failed, and %s is as it was before it: %s", s.settings.library.c_str(), error.c_str());
      return Outcome::kFailed;
    }
    if (!error.empty()) {
      // The packed library has the name, but the rename was not synced: it
      // may not outlive a power cut, so the pack is not confirmed.
      complain("the packed library is in place, but the pack is not confirmed: %s", error.c_str());
      return Outcome::kFailed;
    }
    say(" LIBRARY PACKED: %s, %s; THE OLD LIBRARY IS KEPT IN %s",
        count_of(VELK_IFHEAD.NLINES, "INSERT", "INSERTS").c_str(),
        count_of(VELK_IFHEAD.NDIRSZ, "DIRECTORY RECORD", "DIRECTORY RECORDS").c_str(),
        sibling_name(s.library_file).c_str());
    return Outcome::kDone;
  }
  units.undo();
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
