// velk_runner.cpp -- see velk_runner.h.
#include "velk_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#ifndef VELK_EXECUTABLE
#error "VELK_EXECUTABLE must name the velk executable"
#endif

namespace velk_test {
namespace {

namespace fs = std::filesystem;

// A directory of the runner's own, made the first time it is needed and
// removed with everything in it when the test program ends.
std::string own_directory(const char *stem) {
  const char *tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  if (!mkdtemp(dir.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  static std::vector<std::string> made;
  if (made.empty()) {
    std::atexit([] {
      std::error_code ec;
      for (const std::string &d : made) fs::remove_all(d, ec);
    });
  }
  made.push_back(dir);
  return dir;
}

// Where the streams of the processes go: a fresh pair of names for each.
std::string stream_name(const char *what) {
  static const std::string dir = own_directory("velk-streams");
  static unsigned long next = 0;
  return dir + "/" + std::to_string(getpid()) + "-" + std::to_string(++next) + "." + what;
}

// The velk that nobody may run: a copy of the executable and its libraries
// in a directory every user can reach, made once, since the build tree may
// lie where only its owner can go.
const std::string &unprivileged_velk() {
  static const std::string path = [] {
    const std::string dir = own_directory("velk-host");
    const fs::path built(VELK_EXECUTABLE);
    std::error_code ec;
    fs::create_directories(fs::path(dir) / "bin", ec);
    fs::copy(built.parent_path().parent_path() / "lib", fs::path(dir) / "lib",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    fs::copy_file(built, fs::path(dir) / "bin" / "velk", ec);
    const fs::perms everyone =
        fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec;
    for (const auto &e : fs::recursive_directory_iterator(dir, ec)) {
      fs::permissions(e.path(), everyone, fs::perm_options::add, ec);
    }
    fs::permissions(dir, everyone, fs::perm_options::add, ec);
    return dir + "/bin/velk";
  }();
  return path;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int open_stream(const std::string &path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// Forks and runs velk with in_fd as its standard input; the streams are
// opened here, before it starts, so that a velk killed at once still
// leaves (empty) streams of its own.
Process launch(const Invocation &run, int in_fd, int input_end) {
  Process p;
  p.out_file = stream_name("out");
  p.err_file = stream_name("err");
  const int out_fd = open_stream(p.out_file, O_WRONLY | O_CREAT | O_TRUNC);
  const int err_fd = open_stream(p.err_file, O_WRONLY | O_CREAT | O_TRUNC);
  const bool as_user = run.user.uid != 0 && geteuid() == 0;
  const std::string program =
      (run.unprivileged || as_user) && geteuid() == 0 ? unprivileged_velk() : VELK_EXECUTABLE;
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : run.args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  // The environment, made before the fork: this one's, without the
  // variables that change velk's defaults, and run.env.
  std::vector<std::string> vars;
  for (char **e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool replaced = name == "VELK_LIBRARY" || name == "VELK_PATH";
    for (const auto &kv : run.env) replaced = replaced || kv.first == name;
    if (!replaced) vars.push_back(var);
  }
  for (const auto &[name, value] : run.env) vars.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (std::string &v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  p.pid = fork();
  if (p.pid == 0) {
    // In the child: streams, directory, limit and user, then velk.
    if (dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(125);
    if (!run.dir.empty() && chdir(run.dir.c_str()) != 0) _exit(125);
    if (run.file_size_limit >= 0) {
      const struct rlimit limit = {static_cast<rlim_t>(run.file_size_limit),
                                   static_cast<rlim_t>(run.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (as_user) {
      if (setgroups(run.user.groups.size(), run.user.groups.data()) != 0 || setgid(run.user.gid) != 0 ||
          setuid(run.user.uid) != 0) {
        _exit(125);
      }
    } else if (run.unprivileged && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in_fd);
  close(out_fd);
  close(err_fd);
  if (p.pid < 0) {
    if (input_end >= 0) close(input_end);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  p.input = input_end;
  return p;
}

}  // namespace

std::string Result::describe() const {
  std::string s = signal ? "signal " + std::to_string(signal) : "exit " + std::to_string(exit_code);
  return s + "\n--- standard output:\n" + out + "--- standard error:\n" + err;
}

Result run_velk(const Invocation &run) {
  Process p = start(run);
  return finish(p);
}

Process start(const Invocation &run) {
  const std::string in = stream_name("in");
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f << run.input;
    if (!f) throw std::runtime_error("cannot write " + in);
  }
  const int in_fd = open_stream(in, O_RDONLY);
  unlink(in.c_str());  // the open descriptor keeps it for velk
  return launch(run, in_fd, -1);
}

Process spawn(const Invocation &run) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  Process p = launch(run, fds[0], fds[1]);
  feed(p, run.input);
  return p;
}

void feed(Process &p, const std::string &text) {
  // A velk that has ended must fail the test's expectations, not kill the
  // test program.
  signal(SIGPIPE, SIG_IGN);
  size_t done = 0;
  while (p.input >= 0 && done < text.size()) {
    const ssize_t n = write(p.input, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void close_input(Process &p) {
  if (p.input >= 0) close(p.input);
  p.input = -1;
}

namespace {

bool wait_for_text(Process &p, const std::string &file, const std::string &text, int timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    // Whether it has ended is asked first: its output is then whole.
    const bool over = ended(p);
    if (slurp(file).find(text) != std::string::npos) return true;
    if (over) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool wait_for_output(Process &p, const std::string &text, int timeout_seconds) {
  return wait_for_text(p, p.out_file, text, timeout_seconds);
}

bool wait_for_error(Process &p, const std::string &text, int timeout_seconds) {
  return wait_for_text(p, p.err_file, text, timeout_seconds);
}

bool ended(Process &p) {
  if (p.raw_status >= 0) return true;
  int raw = 0;
  if (p.pid <= 0 || waitpid(p.pid, &raw, WNOHANG) != p.pid) return false;
  p.raw_status = raw;
  return true;
}

void kill_process(const Process &p, int sig) {
  if (p.pid > 0 && p.raw_status < 0) kill(p.pid, sig);
}

Result finish(Process &p) {
  close_input(p);
  Result r;
  if (p.pid <= 0) return r;
  while (p.raw_status < 0) {
    int raw = 0;
    if (waitpid(p.pid, &raw, 0) == p.pid) {
      p.raw_status = raw;
    } else if (errno != EINTR) {
      throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
  }
  if (WIFEXITED(p.raw_status)) r.exit_code = WEXITSTATUS(p.raw_status);
  if (WIFSIGNALED(p.raw_status)) r.signal = WTERMSIG(p.raw_status);
  r.out = slurp(p.out_file);
  r.err = slurp(p.err_file);
  unlink(p.out_file.c_str());
  unlink(p.err_file.c_str());
  p.pid = -1;
  return r;
}

}  // namespace velk_test
