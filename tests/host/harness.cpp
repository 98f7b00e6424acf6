// harness.cpp -- velk run in a scratch directory.
#include "harness.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace velk_host_test {

Result run(const Scratch &s, const std::string &input, const std::vector<std::string> &args) {
  return velk_test::run_velk({s.work(), args, input});
}

Result run(const Scratch &s, Invocation run) {
  // The parameter is a copy, so the caller's Invocation keeps its own dir; one set there is
  // overridden.
  run.dir = s.work();
  return velk_test::run_velk(run);
}

Process spawn(const Scratch &s, const std::vector<std::string> &args) {
  return velk_test::spawn({s.work(), args});
}

bool lock_within_a_second(int fd, int operation) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // LOCK_NB makes flock return at once when the lock is held, so this loop bounds the wait, not
  // the kernel.
  while (flock(fd, operation | LOCK_NB) != 0) {
    // Only a held lock or an interrupting signal is worth another try; a bad descriptor, say,
    // fails at once.
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velk_host_test
