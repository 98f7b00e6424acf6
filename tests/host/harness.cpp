// harness.cpp -- scratch directories and the running of velk.
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef VELK_EXECUTABLE
#error "VELK_EXECUTABLE must name the velk executable"
#endif

namespace velk_host_test {
namespace {

// Works depth first, because rmdir removes only an empty directory; failures along the way are
// passed over in silence.
void remove_tree(const std::string &path) {
  DIR *d = opendir(path.c_str());
  if (d) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string full = path + "/" + name;
      struct stat st;
      // lstat does not follow links, so a link to a directory is itself unlinked instead of having
      // its target emptied.
      if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        remove_tree(full);
      } else {
        unlink(full.c_str());
      }
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

// A file that cannot be opened gives an empty string, the same as an empty file does.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// In the child: its directory, streams and limits, then velk itself.
[[noreturn]] void exec_velk(const Scratch &s, const std::vector<std::string> &args, int in_fd,
                            const std::string &out, const std::string &err, long fsize) {
  // The streams are opened before chdir, while a path from a relative TMPDIR still resolves.
  // Status 125 marks a failed set-up and 127 a failed execv; _exit skips the exit handlers and
  // stdio buffers copied from the test process.
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out_fd < 0 || err_fd < 0 || chdir(s.work().c_str()) != 0) _exit(125);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // The limit survives execv. Zero is a real limit; a negative value leaves the inherited one in
  // force.
  if (fsize >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(VELK_EXECUTABLE));
  // argv borrows the strings' storage, which stays valid until execv replaces the process.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  execv(VELK_EXECUTABLE, argv.data());
  _exit(127);
}

// Waits again when a signal interrupts it. Exit status 2 comes back as 2, an end by signal 9 as
// 128 + 9 = 137, and a failed wait as -1.
int wait_status(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

Scratch::Scratch() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-host-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  root_ = buf.data();
  work_ = root_ + "/work";
  if (mkdir(work_.c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
}

Scratch::~Scratch() { remove_tree(root_); }

void Scratch::write(const std::string &name, const std::string &content) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Scratch::read(const std::string &name) const { return slurp(path(name)); }

bool Scratch::exists(const std::string &name) const {
  struct stat st;
  return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> Scratch::files() const {
  std::vector<std::string> names;
  if (DIR *d = opendir(work_.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result run(const Scratch &s, const Options &o) {
  const std::string in = s.io("stdin"), out = s.io("stdout"), err = s.io("stderr");
  {
    // The inner block closes the stream before fork, so the whole input is on file when the child
    // opens it.
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f << o.input;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int in_fd = open(in.c_str(), O_RDONLY);
    if (in_fd < 0) _exit(125);
    exec_velk(s, o.args, in_fd, out, err, o.file_size_limit);
  }
  Result r;
  r.status = wait_status(pid);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

Result run(const Scratch &s, const std::string &input, const std::vector<std::string> &args) {
  Options o;
  o.args = args;
  o.input = input;
  return run(s, o);
}

Child spawn(const Scratch &s, const std::vector<std::string> &args, const std::string &tag) {
  Child c;
  c.out_file = s.io(tag + ".out");
  c.err_file = s.io(tag + ".err");
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  c.pid = fork();
  if (c.pid == 0) {
    // If the child kept its own copy of the write end, velk would never see the end of its input.
    close(fds[1]);
    exec_velk(s, args, fds[0], c.out_file, c.err_file, -1);
  }
  close(fds[0]);
  c.input = fds[1];
  return c;
}

// Loops because write may take only part of the text; an error other than an interruption ends it
// without a report.
void feed(const Child &c, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(c.input, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Each turn searches all the output since the start, so text that an earlier command printed
// matches at once.
bool wait_for_output(const Child &c, const std::string &text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (slurp(c.out_file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Result finish(Child &c) {
  // The close must precede the wait, since velk reads until its input ends. The -1 below keeps a
  // second call from closing a descriptor number that has been reused.
  if (c.input >= 0) close(c.input);
  c.input = -1;
  Result r;
  r.status = wait_status(c.pid);
  r.out = slurp(c.out_file);
  r.err = slurp(c.err_file);
  return r;
}

// resize pads or cuts: "END" gains 77 blanks, and text beyond column 80 is dropped.
std::string record(const std::string &text) {
  std::string r = text;
  r.resize(80, ' ');
  return r + "\n";
}

}  // namespace velk_host_test
