// support.cpp -- see support.h.
#include "support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef VELK_HOST_PATH
#error "VELK_HOST_PATH must name the velk executable"
#endif

namespace reliability {
namespace {

// start_host, exec_host and finish_host must agree on dir and tag, and runs that overlap in one
// directory need different tags.
std::string stream_file(const std::string &dir, const std::string &tag, const char *what) {
  return dir + "/.velk-" + tag + "." + what;
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The velk that nobody may run: a copy of the executable and its libraries
// in a directory every user can reach, made once, since the build tree may
// lie where only its owner can go.  Removed when the tests end.
const std::string &unprivileged_host() {
  namespace fs = std::filesystem;
  // The static runs this once, on the first call. start_host calls it before fork, so the parent
  // owns the copy and later runs reuse it.
  static const std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-host-XXXXXX";
    if (!mkdtemp(dir.data())) return std::string(VELK_HOST_PATH);
    // The atexit handler can capture nothing, so the path is static. It is built before the
    // handler is registered and is therefore destroyed after the handler has run.
    static std::string remove_at_exit = dir;
    atexit([] { fs::remove_all(remove_at_exit); });
    const fs::path built(VELK_HOST_PATH);
    std::error_code ec;
    fs::create_directories(fs::path(dir) / "bin", ec);
    fs::copy(built.parent_path().parent_path() / "lib", fs::path(dir) / "lib",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    fs::copy_file(built, fs::path(dir) / "bin" / "velk", ec);
    for (const auto &e : fs::recursive_directory_iterator(dir, ec)) {
      fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                                    fs::perms::group_exec, fs::perm_options::add, ec);
    }
    // mkdtemp makes the directory with mode 0700 and the loop above visits only what lies inside
    // it, so the top needs its own change.
    fs::permissions(dir, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add, ec);
    return dir + "/bin/velk";
  }();
  return path;
}

// In the child: streams, directory, limit and user, then velk.
[[noreturn]] void exec_host(const std::string &dir, const HostRun &run, const std::string &tag,
                            const std::string &program) {
  // The streams are opened before chdir, since a relative dir would no longer resolve after it,
  // and before the change of user.
  int in = open(stream_file(dir, tag, "in").c_str(), O_RDONLY);
  int out = open(stream_file(dir, tag, "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(stream_file(dir, tag, "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // _exit keeps the child from running the parent's atexit handlers, one of which removes the
  // copied velk.
  if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(125);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (run.file_size_limit >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(run.file_size_limit),
                           static_cast<rlim_t>(run.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  if (run.unprivileged && geteuid() == 0) {
    // The uid goes last: once root is given up, the groups can no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  // Reached only when execv fails; 125 marks a failed set-up step instead.
  _exit(127);
}

}  // namespace

pid_t start_host(const std::string &dir, const HostRun &run, const std::string &tag) {
  // All three are made here, so that a child killed before it opens them
  // leaves no streams of an earlier run behind.
  {
    // The block closes the streams before fork, so the whole input is on disk when the child opens
    // it.
    std::ofstream in(stream_file(dir, tag, "in"), std::ios::binary | std::ios::trunc);
    in << run.input;
    std::ofstream out(stream_file(dir, tag, "out"), std::ios::trunc);
    std::ofstream err(stream_file(dir, tag, "err"), std::ios::trunc);
  }
  const std::string program = run.unprivileged && geteuid() == 0 ? unprivileged_host() : VELK_HOST_PATH;
  pid_t pid = fork();
  if (pid == 0) exec_host(dir, run, tag, program);
  return pid;
}

// Retries when a signal interrupts the wait. Any other failure, such as a child already reaped,
// gives exit code -2 and leaves the streams unread.
HostResult finish_host(pid_t pid, const std::string &dir, const std::string &tag) {
  HostResult r;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      r.exit_code = -2;
      return r;
    }
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = slurp(stream_file(dir, tag, "out"));
  r.err = slurp(stream_file(dir, tag, "err"));
  return r;
}

HostResult run_host(const std::string &dir, const HostRun &run) {
  pid_t pid = start_host(dir, run);
  // A failed fork shows as exit code -1 with signal 0.
  if (pid < 0) return HostResult{};
  return finish_host(pid, dir);
}

// Always 81 bytes, so record n starts at byte (n - 1) * 81, which the tests rely on to cut inserts
// out of a library.
std::string rec(const std::string &text) {
  std::string r = text.substr(0, 80);
  r.resize(80, ' ');
  return r + "\n";
}

std::string header(long nlines, long nxtdir, long nxtrec, long ndirsz) {
  char h[81];
  // Four numbers and three blanks take 27 columns, the filler 52 and the final 1 the 80th,
  // provided no number is wider than six digits.
  snprintf(h, sizeof h, "%6ld %6ld %6ld %6ld%52s1", nlines, nxtdir, nxtrec, ndirsz, "");
  return std::string(h, 80) + "\n";
}

std::string dir_line(const std::string &name, long start, long count) {
  char d[32];
  // The name is cut or filled to six columns: KEEP, 6, 2 gives "KEEP       6     2", which rec
  // fills to 80.
  snprintf(d, sizeof d, "%-6.6s%6ld%6ld", name.c_str(), start, count);
  return rec(d);
}

std::string source(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s + "END\n";
}

// n lines give n + 1 records, so {"K1"} gives 162 bytes.
std::string filed(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += rec(l);
  return s + rec("END");
}

}  // namespace reliability
