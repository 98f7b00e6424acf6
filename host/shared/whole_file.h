// whole_file.h -- writing a file whole under a name of its own beside its
// target, then giving it the target's name in one step.
//
// Every file that the host or a tool replaces as a whole (the packed or
// imported library, what GET, expand and export write) is made this way,
// so that a failed or killed writer leaves the target as it was, and a
// planted link in the target's directory is never written through: the
// new file is created exclusively and never by following a link, and the
// target's name is then replaced by rename, which replaces a link itself.
// The new file is registered as pending (pending.h) from the moment it
// exists until it has its name, so that an ending signal or exit removes
// it.  Only a regular file (or no file) is replaced: a FIFO or a device,
// or a link to one, is written into (write_whole).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace host {

struct NewFile {
  std::string path;    // its name while it is being written
  std::string target;  // the name it is to take
  int fd = -1;         // open for reading and writing; -1 once closed
  int slot = -1;       // its place among the pending files
};

// What becomes of a group that the new file cannot be given (the writer is
// not a member of the group of the file it replaces).
enum class Group {
  kMayChange,  // the new file has the writer's group: no error (a copy of
               // the writer's own, such as GET's or expand's output)
  kKept,       // no file is made, and error says why: a library in a
               // team's group would leave the team with its next writer
};

// Creates an empty file in the directory of target, under a hidden name
// that no other file has, exclusively and never through a link, and
// registers it as pending.  Its permission bits and group are target's
// when target exists (given to it before it is written: a group the user
// is not in is kept or refused as group says), else 0666 less the umask
// and the directory's group.  A target that is a symbolic link is
// resolved first, so that the link keeps naming the file that replaces the
// one it named -- unless follow_link is false: the link itself is then
// replaced.  Returns false with error set (naming the file as given) when
// it cannot.
bool create_beside(const std::string &target, NewFile &file, std::string &error, bool follow_link = true,
                   Group group = Group::kMayChange);

// Hands file's data to the disk (unless durable is false or the sync
// policy, velk_unit_set_sync, is off), closes it, and gives it target's
// name.  When backup is not empty, the file that target named before (if
// any) keeps that name as well: backup is replaced, and a link named
// backup is replaced, never followed.  The directory is synced after the
// names change (unless durable is false).  Returns false when the names
// did not change: target names what it named before, file is removed,
// and error says why.  Once target names the new file it returns true;
// error then tells a directory sync that failed, if any, which the caller
// reports as a failure of its command: the rename may not outlive a power
// cut.
bool install(NewFile &file, const std::string &backup, std::string &error, bool durable = true);

// Closes and removes a file that is not to be installed.
void discard(NewFile &file);

// How write_whole writes.
struct WholeWrite {
  std::string backup;       // as for install
  bool durable = true;      // as for install
  bool follow_link = true;  // as for create_beside
  // A regular target that holds data already is left as it is: not
  // written, its time stamp unchanged, so that what make builds from it is
  // not built again.  It is read for that only when its size is data's.
  bool keep_same = false;
};

// Whether target is written into rather than replaced: a FIFO, a device
// or a socket (through a link too, unless follow_link is false), or a name
// under /dev/, which is one of the process's streams or a device even
// when it leads to a regular file (/dev/stdout redirected to one).
bool written_in_place(const std::string &target, bool follow_link = true);

// Gives target the content data: a regular file or none is replaced whole
// (create_beside, the data, install), anything written_in_place is opened
// for writing (a FIFO without a reader fails at once) and written into;
// /dev/stdout is standard output itself.  With how.keep_same, a target
// that holds data already is not touched.  False with error set when any
// step failed, the directory sync after the rename included; a target
// that was to be replaced then names the old file, unless only that sync
// failed.
bool write_whole(const std::string &target, const std::string &data, std::string &error,
                 const WholeWrite &how = {});

// Creates path exclusively (never through a link) and writes data into
// it in place, pending (removed by an ending signal or exit) until it is
// whole.  For a file that did not exist and that nothing names until the
// writer says it is whole (export's new files, named by the manifest
// written last).  Not synced.  False with error set; exists is then true
// when path was there already (nothing was written).
bool write_new(const std::string &path, const std::string &data, std::string &error, bool &exists);

// Syncs the directory that holds path, so that a name made or changed
// there is on the disk.  A file system that cannot sync a directory counts
// as success.
bool sync_parent_directory(const std::string &path, std::string &error);

// The file that keeps the library as it was before the last pack.
std::string sibling_name(const std::string &library);

// The second names of the file at library (held: its status) that a pack
// or an import killed on its way leaves: the sibling (the old library had
// taken it, the new one not yet the library's name) and the hidden link
// made on the way to it.  They are the writer's own, not the user's.
// library is the file's own name (links resolved).
std::vector<std::string> own_links(const std::string &library, const struct stat &held);

// Whether paths a and b name the same existing file.
bool same_file(const std::string &a, const std::string &b);

// The directory part of a path ("." when there is none).
std::string directory_of(const std::string &path);

}  // namespace host
