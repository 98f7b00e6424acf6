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
#include <fstream>
#include <iterator>

#ifndef VELK_HOST_PATH
#error "VELK_HOST_PATH must name the velk executable"
#endif

namespace reliability {
namespace {

std::string stream_file(const std::string &dir, const std::string &tag, const char *what) {
  return dir + "/.velk-" + tag + "." + what;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// In the child: streams, directory, limit and user, then velk.
[[noreturn]] void exec_host(const std::string &dir, const HostRun &run, const std::string &tag) {
  int in = open(stream_file(dir, tag, "in").c_str(), O_RDONLY);
  int out = open(stream_file(dir, tag, "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(stream_file(dir, tag, "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(VELK_HOST_PATH));
  for (const std::string &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(VELK_HOST_PATH, argv.data());
  _exit(127);
}

}  // namespace

pid_t start_host(const std::string &dir, const HostRun &run, const std::string &tag) {
  // All three are made here, so that a child killed before it opens them
  // leaves no streams of an earlier run behind.
  {
    std::ofstream in(stream_file(dir, tag, "in"), std::ios::binary | std::ios::trunc);
    in << run.input;
    std::ofstream out(stream_file(dir, tag, "out"), std::ios::trunc);
    std::ofstream err(stream_file(dir, tag, "err"), std::ios::trunc);
  }
  pid_t pid = fork();
  if (pid == 0) exec_host(dir, run, tag);
  return pid;
}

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
  if (pid < 0) return HostResult{};
  return finish_host(pid, dir);
}

std::string rec(const std::string &text) {
  std::string r = text.substr(0, 80);
  r.resize(80, ' ');
  return r + "\n";
}

std::string header(long nlines, long nxtdir, long nxtrec, long ndirsz) {
  char h[81];
  snprintf(h, sizeof h, "%6ld %6ld %6ld %6ld%52s1", nlines, nxtdir, nxtrec, ndirsz, "");
  return std::string(h, 80) + "\n";
}

std::string dir_line(const std::string &name, long start, long count) {
  char d[32];
  snprintf(d, sizeof d, "%-6.6s%6ld%6ld", name.c_str(), start, count);
  return rec(d);
}

std::string source(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s + "END\n";
}

std::string filed(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += rec(l);
  return s + rec("END");
}

}  // namespace reliability
