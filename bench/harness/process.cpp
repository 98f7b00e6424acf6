// process.cpp -- fork, exec and wait4, with the clock around them.
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char **environ;

namespace bench {
namespace {

// The monotonic clock is not moved when the system time is set, so differences stay valid. The
// cast comes before the multiplication to keep it in 64 bits.
int64_t now_ns() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The value after "key=" at the start of a line of out, or -1.
int64_t value_of(const std::string &out, const char *key) {
  const std::string k = std::string(key) + "=";
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (out.compare(at, k.size(), k) == 0) return std::strtoll(out.c_str() + at + k.size(), nullptr, 10);
    at = end + 1;
  }
  return -1;
}

std::string joined(const std::vector<std::string> &argv) {
  std::string s;
  for (const std::string &a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

}  // namespace

Sample run_measured(const std::vector<std::string> &argv, int max_status) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copies made as its outputs
  // 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  Sample s;
  const int64_t t0 = now_ns();
  pid_t pid = 0;
  int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end, or the read loop below would never see the end of the
  // output.
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(err));
  }
  std::string text;
  char buf[4096];
  // The output is drained before waiting: a child that filled the pipe would block, and the wait
  // would never end.
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  struct rusage ru;
  // wait4 returns the usage of this one child, so its peak memory is not mixed with that of
  // earlier runs. The loop repeats only after an interrupting signal.
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  s.wall_ns = now_ns() - t0;
  s.peak_kb = ru.ru_maxrss;
  // A child ended by a signal fails whatever max_status is, as it has no exit status to compare.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > max_status) {
    throw std::runtime_error("failed: " + joined(argv) + "\n" + text);
  }
  s.inner_ns = value_of(text, "ns");
  s.first_ns = value_of(text, "first");
  return s;
}

}  // namespace bench
