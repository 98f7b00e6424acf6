// lock.cpp -- waiting for the lock of a library file, the gate that puts
// a waiting writer before the readers that come after it, and the tools'
// open_for_reading (see lock.h).
#include "shared/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "shared/fs.h"
#include "shared/voice.h"
#include "velk.h"

namespace host {
namespace {

// A wait longer than this shows its line on a terminal.
constexpr int64_t kTellAfterMs = 1000;

int64_t now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// flock with a time limit, trying now and then; as velk_unit_lock does it
// for a unit.
int flock_within(int fd, int operation, int64_t timeout_ms) {
  const int64_t deadline = now_ms() + timeout_ms;
  useconds_t pause = 100;
  for (;;) {
    if (fs::flock(fd, operation | LOCK_NB) == 0) return VELK_UNIT_OK;
    if (errno != EWOULDBLOCK) {
      return (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) ? VELK_UNIT_ENOLOCK
                                                                                            : VELK_UNIT_EIO;
    }
    const int64_t left = deadline - now_ms();
    if (left <= 0) return VELK_UNIT_ETIMEDOUT;
    usleep(left * 1000 < pause ? static_cast<useconds_t>(left * 1000) : pause);
    if (pause < 10000) pause *= 2;
  }
}

// The writers' gate.  flock has no order: a reader that comes while a
// writer waits gets its shared lock at once, and readers that follow one
// another closely keep a writer out for good.  So a writer, while it waits,
// marks the file: it holds a byte-range lock of its open file description
// (F_OFD_SETLK, shared among waiting writers) on one byte far past any
// record, and readers look for the mark (F_OFD_GETLK) before they take
// their lock, and wait behind it.  Such a lock, like flock, belongs to the
// open file and goes with the process however it ends, and it does not
// touch flock's locks on a local file system.  Network and cluster file
// systems may make flock of byte-range locks, where the mark would stand
// in its own writer's way: there the gate is not used.
constexpr off_t kGateByte = static_cast<off_t>(1) << 62;
// A reader waits behind a waiting writer for this long at most, then takes
// its lock as it would without the gate: a writer that waits for a reader
// that never ends (a DUM into a pipe nobody reads) holds the others up for
// no longer.
constexpr int64_t kGateMs = 10000;

// The files whose locks this process took through lock_fd, and still
// holds while the descriptor is open on the same file.  A reader that holds
// one already passes the gate: otherwise a process that holds library a
// and waits at the gate of b could wait for a writer of b that waits for a
// reader of b that waits at the gate of a for a writer of a, which waits
// for the first process (expand -L a -L b beside expand -L b -L a), or
// for a writer that waits for the process itself (expand -L a -L a).
struct HeldLock {
  int fd;
  dev_t dev;
  ino_t ino;
};

std::vector<HeldLock> &held_locks() {
  static std::vector<HeldLock> held;
  return held;
}

// Whether this process holds a lock taken through lock_fd; forgets those
// whose descriptor was closed.
bool holds_a_lock() {
  std::vector<HeldLock> &held = held_locks();
  held.erase(std::remove_if(held.begin(), held.end(),
                            [](const HeldLock &h) {
                              struct stat st;
                              return fs::fstat(h.fd, &st) != 0 || st.st_dev != h.dev || st.st_ino != h.ino;
                            }),
             held.end());
  return !held.empty();
}

// Whether the file system of fd keeps byte-range locks apart from flock's
// (not one of the network and cluster file systems, nor FUSE).
bool gate_fits(int fd) {
  struct statfs info;
  if (fs::fstatfs(fd, &info) != 0) return false;
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9p
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x5346414F:  // AFS
    case 0x0BD00BD0:  // Lustre
      return false;
    default:
      return true;
  }
}

struct flock gate_range(short type) {
  struct flock range;
  memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kGateByte;
  range.l_len = 1;
  return range;
}

// The gate of one file, for one wait: a writer's mark, held from mark()
// until it ends, or a reader's look.  Opened by path when fd is -1.
class Gate {
 public:
  Gate(int fd, const std::string &path) : fd_(fd) {
    if (fd_ < 0) {
      fd_ = fs::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      own_ = true;
    }
    usable_ = fd_ >= 0 && gate_fits(fd_);
  }
  ~Gate() {
    if (marked_) {
      struct flock range = gate_range(F_UNLCK);
      (void)fs::lock_range(fd_, F_OFD_SETLK, &range);
    }
    if (own_ && fd_ >= 0) fs::close(fd_);
  }
  Gate(const Gate &) = delete;
  Gate &operator=(const Gate &) = delete;

  // A writer marks the file for its wait; a reader waits while a writer
  // waits, until deadline_ms or for kGateMs.
  void pass(bool writer, int64_t deadline_ms) {
    if (writer) {
      struct flock range = gate_range(F_RDLCK);
      marked_ = usable_ && fs::lock_range(fd_, F_OFD_SETLK, &range) == 0;
      return;
    }
    if (holds_a_lock()) return;
    const int64_t until = std::min(deadline_ms, now_ms() + kGateMs);
    useconds_t pause = 200;
    while (writer_waits() && now_ms() < until) {
      usleep(pause);
      if (pause < 5000) pause *= 2;
    }
  }

 private:
  bool writer_waits() {
    if (!usable_) return false;
    struct flock range = gate_range(F_WRLCK);
    if (fs::lock_range(fd_, F_OFD_GETLK, &range) != 0) {
      usable_ = false;  // no such locks here (an old kernel): no gate
      return false;
    }
    return range.l_type != F_UNLCK;
  }

  int fd_;
  bool own_ = false;
  bool usable_ = false;
  bool marked_ = false;
};

Locked locked_of(int result) {
  switch (result) {
    case VELK_UNIT_OK: return Locked::kYes;
    case VELK_UNIT_ETIMEDOUT: return Locked::kTimedOut;
    case VELK_UNIT_ENOLOCK: return Locked::kNoLocks;
    default: return Locked::kFailed;
  }
}

}  // namespace

Wait::Wait(int64_t seconds, std::string file) : deadline_ms_(now_ms() + seconds * 1000), file_(std::move(file)) {}

// Tries at once; then, on a terminal, waits up to about a second in silence
// before one line says what the rest of the wait is for.
template <typename Try>
Locked Wait::wait_for(Try try_for_ms) {
  Locked got = locked_of(try_for_ms(0));
  if (got != Locked::kTimedOut) return got;
  int64_t left = deadline_ms_ - now_ms();
  if (left <= 0) return got;
  if (!told_ && is_terminal(STDERR_FILENO)) {
    int64_t first = left < kTellAfterMs ? left : kTellAfterMs;
    got = locked_of(try_for_ms(first));
    if (got != Locked::kTimedOut) return got;
    left = deadline_ms_ - now_ms();
    if (left <= 0) return got;
    const long long seconds = (left + 999) / 1000;
    tell_aside(file_ + ": waiting for another process that is using it (up to " + std::to_string(seconds) +
               " more " + (seconds == 1 ? "second" : "seconds") + ")");
    told_ = true;
  }
  return locked_of(try_for_ms(left));
}

Locked Wait::lock_unit(int64_t unit, int mode, std::string &error) {
  Gate gate(-1, file_);
  gate.pass(mode == VELK_LOCK_EXCLUSIVE, deadline_ms_);
  int last = VELK_UNIT_OK;
  Locked got = wait_for([&](int64_t ms) { return last = velk_unit_lock(unit, mode, ms); });
  if (got == Locked::kFailed) error = velk_unit_strerror(last);
  return got;
}

Locked Wait::lock_fd(int fd, int operation, std::string &error) {
  Gate gate(fd, file_);
  gate.pass(operation == LOCK_EX, deadline_ms_);
  Locked got = wait_for([&](int64_t ms) { return flock_within(fd, operation, ms); });
  struct stat st;
  if (got == Locked::kYes && fs::fstat(fd, &st) == 0) held_locks().push_back({fd, st.st_dev, st.st_ino});
  if (got == Locked::kFailed) error = strerror(errno);
  return got;
}

std::string in_use_text(const std::string &file, int64_t seconds) {
  std::string text = file + ": in use by another process";
  if (seconds > 0) text += " for all of " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
  return text;
}

std::string timed_out_message(const std::string &file, int64_t seconds, const std::string &outcome) {
  return in_use_text(file, seconds) + "; " + outcome + ", nothing changed";
}

int open_for_reading(const std::string &path, int64_t seconds, std::string &error, bool *timed_out) {
  *timed_out = false;
  Wait wait(seconds, path);
  for (;;) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = fs::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = std::string("cannot open: ") + strerror(errno);
      return -1;
    }
    struct stat held, named;
    if (fs::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return fd;  // the reader reports it
    switch (wait.lock_fd(fd, LOCK_SH, error)) {
      case Locked::kYes: break;
      case Locked::kNoLocks:
        tell(path + ": the file system keeps no locks; reading it without one");
        return fd;
      case Locked::kTimedOut:
        *timed_out = true;
        fs::close(fd);
        return -1;
      case Locked::kFailed:
        error = "cannot lock: " + error;
        fs::close(fd);
        return -1;
    }
    // Packed while this process waited: the name now names the new file.
    if (fs::stat(path.c_str(), &named) == 0 && (named.st_dev != held.st_dev || named.st_ino != held.st_ino)) {
      fs::close(fd);
      continue;
    }
    return fd;
  }
}

}  // namespace host
