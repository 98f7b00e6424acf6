// expand_read.cpp -- the sources as velk expand reads them: whole from
// their files, or as the output of cpp run on them first (--cpp), so that
// the INCLUDE lines of branches that the compiler's preprocessor drops are
// never looked at.  cpp is started directly with its arguments as a
// vector: nothing of a source or an option reaches a shell.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "tools/expand.h"
#include "shared/fs.h"

extern char **environ;

namespace host::expand {
namespace {

// The arguments: traditional mode, as gfortran -cpp preprocesses (no C
// tokens: a Fortran apostrophe or // is text), C99 so that the
// non-reserved names linux and unix are not macros (a Fortran variable may
// be called so), and __GFORTRAN__ as gfortran -cpp defines it.
std::vector<std::string> arguments(const Preprocessor &cpp, const std::string &path) {
  std::vector<std::string> args = {cpp.program, "-traditional", "-std=c99", "-D__GFORTRAN__=1"};
  args.insert(args.end(), cpp.options.begin(), cpp.options.end());
  // A source named -x would be read as an option.
  args.push_back(!path.empty() && path[0] == '-' ? "./" + path : path);
  return args;
}

// Reads fd to its end into text, at most room bytes; false with error set
// on a read error (what names where it was read) or when there is more.
bool read_all(int fd, const std::string &path, const std::string &what, size_t room, std::string &text,
              std::string &error) {
  text.clear();
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = fs::read_some(fd, buf, sizeof buf);
    if (n < 0) {
      error = path + ": " + what + strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (static_cast<size_t>(n) > room - text.size()) {
      error = path + ": the SOURCEs come to more than " + std::to_string(kMaxSourceBytes >> 20) +
              " MiB, the most that velk expand reads";
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

bool preprocess(const Preprocessor &cpp, const std::string &path, size_t room, std::string &text,
                std::string &error) {
  const std::vector<std::string> args = arguments(cpp, path);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (fs::pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("cannot run cpp: ") + strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  // posix_spawnp looks a name without a slash up on PATH, as a shell
  // would, and runs a path as it is.
  const int started = posix_spawnp(&pid, cpp.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  fs::close(out[1]);
  if (started != 0) {
    fs::close(out[0]);
    error = "cannot run " + cpp.program + ": " + strerror(started);
    return false;
  }
  const bool read = read_all(out[0], path, "reading cpp's output: ", room, text, error);
  if (!read) kill(pid, SIGTERM);  // the child of this call, by its id
  fs::close(out[0]);
  int status = 0;
  const bool waited = fs::waitpid(pid, &status, 0) == pid;
  const int wait_error = errno;
  if (!read) return false;
  // Without its status, cpp's output may be what it wrote before it failed.
  if (!waited) {
    error = path + ": " + cpp.program + " could not be waited for: " + strerror(wait_error) + "; nothing written";
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = path + ": " + cpp.program +
          (WIFEXITED(status) ? " ended with exit status " + std::to_string(WEXITSTATUS(status))
                             : " was ended by signal " + std::to_string(WTERMSIG(status))) +
          "; nothing written";
  return false;
}

bool read_source(const std::string &path, size_t room, std::string &text, std::string &error) {
  const int fd = fs::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + strerror(errno);
    return false;
  }
  const bool read = read_all(fd, path, "", room, text, error);
  fs::close(fd);
  return read;
}

}  // namespace host::expand
