// snapshot_tool.cpp -- velk snapshot: one consistent copy of a library,
// taken under a shared lock, so that a build that expands every source
// from the copy sees one state of the library however often it changes
// meanwhile.
//
// A regular COPY is written beside its target and given its name once
// complete, so that a reader of COPY sees the old copy or the new one,
// never half of one; any other COPY (a FIFO, a device) is written into.
// The bytes are cloned where the file system shares blocks between files,
// else copied in the kernel (copy_file_range), else read and written.
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shared/fs.h"
#include "shared/environment.h"
#include "shared/lock.h"
#include "shared/voice.h"
#include "shared/whole_file.h"
#include "tools/tools.h"

namespace host {
namespace {

enum { kWait = 1 };

constexpr opt::Spec kOptions[] = {
    wait_option(kWait, "wait up to SECONDS for a command that writes\nLIBRARY (0: fail at once; default 60)"),
    opt::kHelpSpec,
};

const char kAbout[] =
    "Copy LIBRARY to COPY as it stands between two commands that change it: a\n"
    "build that takes one snapshot first and expands every source from it sees\n"
    "one library.  COPY is replaced whole once complete (keeping its mode, or\n"
    "taking LIBRARY's when new); a COPY that is no regular file (a FIFO), or\n"
    "- for standard output, is written into.\n";
const char kMore[] =
    "Exit status 0 success, 2 a usage error or a file that cannot be read or\n"
    "written, 75 LIBRARY in use by another process for all of --wait.\n";

int failure(const std::string &what) {
  tell(what);
  return 2;
}

// Copies from's bytes from offset 0 to its end into to, at to's offset,
// by read and write from offset at on.  Returns 0 or the errno of the
// failure; *reading tells whether a read of from failed.
int read_and_write(int from, int to, off_t at, bool *reading) {
  static char buf[1 << 20];
  for (;;) {
    const ssize_t n = fs::pread_full(from, buf, sizeof buf, at);
    if (n <= 0) {
      *reading = n < 0;
      return n < 0 ? errno : 0;
    }
    at += n;
    if (!fs::write_all(to, buf, static_cast<size_t>(n))) return errno;
  }
}

// Copies from's bytes into to: cloned or copied in the kernel when to is
// a new regular file, else read and written.  Returns as read_and_write.
int copy_bytes(int from, int to, bool regular_target, bool *reading) {
  *reading = false;
  if (!regular_target) return read_and_write(from, to, 0, reading);
  // A clone shares the blocks: no byte is copied at all.
  if (fs::ioctl(to, FICLONE, from) == 0) return 0;
  loff_t at = 0;
  for (;;) {
    const ssize_t n = fs::copy_file_range(from, &at, to, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    // Not between these files (another file system, an old kernel):
    // read and write, from where the kernel left off.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    return read_and_write(from, to, at, reading);
  }
}

bool same_inode(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where the copy goes: COPY as given, or standard output for "-".
class Target {
 public:
  explicit Target(const std::string &copy)
      : copy_(copy), to_output_(copy == "-"), shown_(to_output_ ? "standard output" : copy) {
    exists_ = to_output_ ? fs::fstat(STDOUT_FILENO, &st_) == 0 : fs::stat(copy.c_str(), &st_) == 0;
    // No file or a regular one is replaced; anything else written into.
    replace_ = !to_output_ && (!exists_ || S_ISREG(st_.st_mode));
  }
  Target(const Target &) = delete;
  Target &operator=(const Target &) = delete;
  ~Target() { let_go(); }

  // Whether writing here would write the file that st describes.
  bool is(const struct stat &st) const { return exists_ && same_inode(st_, st); }
  const std::string &shown() const { return shown_; }
  bool replaced() const { return replace_; }
  bool is_directory() const { return exists_ && S_ISDIR(st_.st_mode); }

  // Opens the target: a new file beside a regular COPY (removed on a
  // signal until installed), standard output, or COPY itself.  A FIFO is
  // opened before the library is locked, so that waiting for its reader
  // holds no writer of the library up.  Returns the descriptor, or -1
  // with error set.
  int open(std::string &error) {
    if (replace_) {
      // The new file is pending from its first instant: an ending signal
      // removes it.  A COPY written into is not, so that ^C ends a wait
      // for a FIFO's reader or for the lock as it would.
      if (!create_beside(copy_, file_, error)) return -1;
      return fd_ = file_.fd;
    }
    if (to_output_) return fd_ = STDOUT_FILENO;
    fd_ = fs::open(copy_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) error = "cannot write " + copy_ + ": " + strerror(errno);
    return fd_;
  }
  // A new COPY takes the library's permission bits less the umask, as cp
  // makes one; one replaced kept its own (create_beside).
  void take_mode_of(const struct stat &library) {
    if (!replace_ || exists_) return;
    const mode_t mask = umask(0);
    umask(mask);
    (void)fs::fchmod(fd_, library.st_mode & 0777 & ~mask);
  }
  // Gives the new file COPY's name, or closes COPY.  The snapshot is made
  // again from the library whenever it is lost, so it is not handed to
  // the disk: what matters is that COPY names a whole copy, which the
  // rename gives.
  bool finish(std::string &error) {
    const int fd = fd_;
    fd_ = -1;
    if (replace_) return install(file_, "", error, false);
    if (to_output_ || fs::close(fd) == 0) return true;
    error = "cannot write " + copy_ + ": " + strerror(errno);
    return false;
  }

 private:
  void let_go() {
    if (replace_) discard(file_);
    else if (!to_output_ && fd_ >= 0) fs::close(fd_);
    fd_ = -1;
  }
  std::string copy_;
  bool to_output_;
  std::string shown_;
  struct stat st_ {};
  bool exists_ = false, replace_ = false;
  NewFile file_;
  int fd_ = -1;
};

std::string itself(const Target &t) { return t.shown() + ": is the library itself, not a copy of it"; }

// The copy of library into target, under a shared lock: returns the exit
// status.
int copy_under_lock(const std::string &library, int64_t wait, Target &target, int out) {
  std::string error;
  bool timed_out = false;
  const int in = open_for_reading(library, wait, error, &timed_out);
  if (timed_out) {
    tell(timed_out_message(library, wait, "no snapshot taken"));
    return kExitTimedOut;
  }
  if (in < 0) return failure(library + ": " + error);
  struct stat st;
  bool reading = false;
  int err = 0;
  if (fs::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = library + ": not a regular file";
  } else if (!target.replaced() && target.is(st)) {
    // The file locked may be another than the one looked at first (a pack
    // gave the library a new file meanwhile): a COPY written into must not
    // be it either, or the copy would feed on itself.
    error = itself(target);
  } else {
    target.take_mode_of(st);
    err = copy_bytes(in, out, target.replaced(), &reading);
  }
  fs::close(in);  // lets go of the shared lock: the copy is complete
  if (err != 0) error = reading ? library + ": cannot read: " + strerror(err)
                                : "cannot write " + target.shown() + ": " + strerror(err);
  if (!error.empty()) return failure(error);
  if (!target.finish(error)) return failure(error);
  return 0;
}

}  // namespace

constinit const opt::Command snapshot_options = {
    .name = "velk snapshot", .operands = "[LIBRARY] COPY", .specs = kOptions,
    .about = kAbout, .more = kMore, .column = 22, .environment = kToolEnvironment};

int run_snapshot_tool(int argc, char **argv) {
  opt::Parsed args;
  if (const int done = opt::parse_arguments(snapshot_options, argc, argv, args); done >= 0) return done;
  int64_t wait = kDefaultWaitSeconds;
  for (const opt::Given &g : args.given) {
    if (g.spec->id == kWait) wait = g.number;
  }
  fill_in_library(args.operands, 2, 0);
  if (args.operands.size() != 2 || args.operands[0].empty() || args.operands[1].empty()) {
    return opt::usage_error(snapshot_options, "give LIBRARY and COPY");
  }
  const std::string &library = args.operands[0];
  // The library itself (by any name, or standard output appending to it)
  // and a directory are refused before anything is made.
  Target target(args.operands[1]);
  struct stat st;
  if (fs::stat(library.c_str(), &st) == 0 && target.is(st)) return failure(itself(target));
  if (target.is_directory()) return failure("cannot write " + target.shown() + ": " + strerror(EISDIR));
  std::string error;
  const int out = target.open(error);
  if (out < 0) return failure(error);
  return copy_under_lock(library, wait, target, out);
}

}  // namespace host
