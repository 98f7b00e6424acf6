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
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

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

// Copies from's bytes from offset 0 to its end into to, at to's offset.
// Returns 0 or the errno of the failure; *reading tells whether it was a
// read of from that failed.
int copy_bytes(int from, int to, bool regular_target, bool *reading) {
  *reading = false;
  // A clone shares the blocks: no byte is copied at all.
  if (regular_target && ioctl(to, FICLONE, from) == 0) return 0;
  bool in_kernel = regular_target;
  loff_t at = 0;
  while (in_kernel) {
    const ssize_t n = copy_file_range(from, &at, to, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    // Not between these files (another file system, an old kernel):
    // read and write, from where the kernel left off.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    in_kernel = false;
  }
  static char buf[1 << 20];
  for (;;) {
    ssize_t n = pread(from, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reading = true;
      return errno;
    }
    if (n == 0) return 0;
    at += n;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// Opens a COPY that is not a regular file for writing.  A FIFO is opened
// before the library is locked, so that waiting for its reader holds no
// writer of the library up.
int open_into(const std::string &copy, std::string &error) {
  int fd;
  do fd = open(copy.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) error = "cannot write " + copy + ": " + strerror(errno);
  return fd;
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
  const std::string &library = args.operands[0], &copy = args.operands[1];
  // A write past the file size limit fails (EFBIG) instead of ending the
  // process, so that the half-written copy is removed and said why.
  signal(SIGXFSZ, SIG_IGN);
  // "-": standard output, written into as a FIFO is.
  const bool to_output = copy == "-";
  const std::string shown = to_output ? "standard output" : copy;

  // What COPY is now: the library itself (by any name, or standard output
  // appending to it) refused, no file or a regular one replaced, a
  // directory refused, anything else written into.
  struct stat target, source;
  const bool exists = to_output ? fstat(STDOUT_FILENO, &target) == 0 : stat(copy.c_str(), &target) == 0;
  if (exists && stat(library.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
      source.st_ino == target.st_ino) {
    return failure(shown + ": is the library itself, not a copy of it");
  }
  if (exists && S_ISDIR(target.st_mode)) return failure("cannot write " + shown + ": " + strerror(EISDIR));
  const bool replace = !to_output && (!exists || S_ISREG(target.st_mode));

  std::string error;
  NewFile file;
  RemovedOnSignal interrupted;
  int out = -1;
  if (replace) {
    if (!create_beside(copy, file, error)) return failure(error);
    interrupted.arm(file.path);
    out = file.fd;
  } else if (to_output) {
    out = STDOUT_FILENO;
  } else if ((out = open_into(copy, error)) < 0) {
    return failure(error);
  }
  auto let_go = [&] {
    if (replace) discard(file);
    else if (!to_output) close(out);
  };
  auto give_up = [&](const std::string &why) {
    let_go();
    return failure(why);
  };

  bool timed_out = false;
  const int in = open_for_reading(library, wait, error, &timed_out);
  if (timed_out) {
    let_go();
    tell(timed_out_message(library, wait, "no snapshot taken"));
    return kExitTimedOut;
  }
  if (in < 0) return give_up(library + ": " + error);
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return give_up(library + ": not a regular file");
  }
  // The file locked may be another than the one looked at above (a pack
  // gave the library a new file meanwhile): a COPY written into must not be
  // it either, or the copy would feed on itself.
  if (!replace && exists && st.st_dev == target.st_dev && st.st_ino == target.st_ino) {
    close(in);
    return give_up(shown + ": is the library itself, not a copy of it");
  }
  // A new COPY is made with the library's permission bits, less the umask,
  // as cp makes one; an existing one kept its own (create_beside).
  if (replace && !exists) {
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(out, st.st_mode & 0777 & ~mask);
  }
  bool reading = false;
  const int err = copy_bytes(in, out, replace, &reading);
  close(in);  // lets go of the shared lock: the copy is complete
  if (err != 0) {
    return give_up(reading ? library + ": cannot read: " + strerror(err) : "cannot write " + shown + ": " + strerror(err));
  }

  if (to_output) return 0;
  if (!replace) {
    if (close(out) != 0) return failure("cannot write " + copy + ": " + strerror(errno));
    return 0;
  }
  // The snapshot is made again from the library whenever it is lost, so
  // it is not handed to the disk: what matters is that COPY names a whole
  // copy, which the rename gives.
  if (!install(file, "", error, false)) return failure(error);
  return 0;
}

}  // namespace host
