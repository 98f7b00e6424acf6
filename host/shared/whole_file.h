// whole_file.h -- writing a file whole under a name of its own beside its
// target, then giving it the target's name in one step.
//
// Every file that the host or a tool replaces as a whole (the packed or
// imported library, what GET or expand writes) is made this way, so that a
// failed or killed writer leaves the target as it was, and a planted link
// in the target's directory is never written through: the new file is
// created exclusively and never by following a link, and the target's
// name is then replaced by rename, which replaces a link itself.
#pragma once

#include <signal.h>

#include <string>

namespace host {

struct NewFile {
  std::string path;    // its name while it is being written
  std::string target;  // the name it is to take
  int fd = -1;         // open for reading and writing; -1 once closed
};

// Creates an empty file in the directory of target, under a hidden name
// that no other file has, exclusively and never through a link.  Its
// permission bits are target's when target exists, else 0666 less the
// umask.  A target that is a symbolic link is resolved first, so that the
// link keeps naming the file that replaces the one it named.  Returns
// false with error set (naming the file as given) when it cannot.
bool create_beside(const std::string &target, NewFile &file, std::string &error);

// Hands file's data to the disk (unless durable is false or the sync
// policy, velk_unit_set_sync, is off), closes it, and
// gives it target's name.  When backup is not empty, the file that target
// named before (if any) keeps that name as well: backup is replaced, and a
// link named backup is replaced, never followed.  The directory is synced
// after the names change (unless durable is false).  Returns false when
// the names did not change: target names what it named before, file is
// removed, and error says why.  Once target names the new file it returns
// true; error then tells a directory sync that failed, if any.
bool install(NewFile &file, const std::string &backup, std::string &error, bool durable = true);

// Closes and removes a file that is not to be installed.
void discard(NewFile &file);

// Made before a file is created, it holds an interrupt (^C), SIGTERM and
// SIGHUP back until arm() names the file just made (or until it ends, when
// none was made).  From then until it ends, such a signal removes that
// file before it ends the process as it would have, so that a build
// stopped half-way leaves no partial copy, and one that came before arm()
// removes it too.  A signal the process was started ignoring (nohup, a
// background job) stays ignored.  One at a time.
class RemovedOnSignal {
 public:
  RemovedOnSignal();
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal &) = delete;
  RemovedOnSignal &operator=(const RemovedOnSignal &) = delete;

  void arm(const std::string &path);

 private:
  void release();
  sigset_t held_;
  bool holding_ = false;
};

// Syncs the directory that holds path, so that a name made or changed
// there is on the disk.  A file system that cannot sync a directory counts
// as success.
bool sync_parent_directory(const std::string &path, std::string &error);

// The file that keeps the library as it was before the last pack.
std::string sibling_name(const std::string &library);

// Writes all n bytes at data to fd, again after an interrupted or short
// write; false with errno set.
bool write_all(int fd, const char *data, size_t n);

// Whether paths a and b name the same existing file.
bool same_file(const std::string &a, const std::string &b);

// The directory part of a path ("." when there is none).
std::string directory_of(const std::string &path);

}  // namespace host
