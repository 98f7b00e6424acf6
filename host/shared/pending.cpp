// pending.cpp -- the registry of files being written (see pending.h).
#include "shared/pending.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "shared/fs.h"

namespace host::pending {
namespace {

constexpr int kSlots = 16;
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
  char path[PATH_MAX];
  volatile sig_atomic_t used;
};
Slot g_slots[kSlots];

// Called from a signal handler as well: unlink(2) is safe there.  Through
// the door, so that a test sees the removal.
void remove_registered() {
  for (Slot &s : g_slots) {
    if (!s.used) continue;
    fs::g_fs.unlink(s.path);
    s.used = 0;
  }
}

void remove_and_end(int sig) {
  const int err = errno;
  remove_registered();
  errno = err;
  raise(sig);  // the handler was reset on entry: the signal now ends the process
}

void at_exit() { remove_registered(); }

// Puts the handler on each ending signal whose action is the default: one
// ignored (or caught by someone else) is left as it is.  Done at every
// hold, not once: code that put a signal back to its default meanwhile
// would otherwise leave the next file unprotected.
void put_in_place() {
  static const bool at_exit_too = atexit(at_exit) == 0;
  (void)at_exit_too;
  for (int sig : kEnding) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action = {};
    action.sa_handler = remove_and_end;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

Hold::Hold() {
  put_in_place();
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : kEnding) sigaddset(&ending, sig);
  holding_ = sigprocmask(SIG_BLOCK, &ending, &before_) == 0;
}

Hold::~Hold() {
  if (holding_) sigprocmask(SIG_SETMASK, &before_, nullptr);
}

int add(const std::string &path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot &s = g_slots[i];
    if (s.used) continue;
    memcpy(s.path, path.c_str(), path.size() + 1);
    s.used = 1;
    return i;
  }
  return -1;
}

void forget(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].used = 0;
}

void remove_all() {
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : kEnding) sigaddset(&ending, sig);
  const bool held = sigprocmask(SIG_BLOCK, &ending, &before) == 0;
  remove_registered();
  if (held) sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace host::pending
