// lock.cpp -- waiting for the lock of a library file (see lock.h).
#include "shared/lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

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
  int last = VELK_UNIT_OK;
  Locked got = wait_for([&](int64_t ms) { return last = velk_unit_lock(unit, mode, ms); });
  if (got == Locked::kFailed) error = velk_unit_strerror(last);
  return got;
}

Locked Wait::lock_fd(int fd, int operation, std::string &error) {
  Locked got = wait_for([&](int64_t ms) { return flock_within(fd, operation, ms); });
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
