// test_support.h -- what every test folder shares.
//
//  - ScratchDirTest: a fixture that runs each test in a fresh ScratchDir
//    (scratch_dir.h) and returns to the runner's directory afterwards.
//  - Character words built from strings and read back, independently of
//    the library's own helpers, so that a fault there cannot hide itself.
//  - Whole-file reads and writes; 80-column records and library files
//    written by hand come from library_records.h, which this includes.
//  - run_in_child(): runs a function in a forked child and captures its
//    exit status, standard output and standard error.
//
// Free of velk's own headers: tests against the shared library and
// internal tests both include it, and link velk_test_support, which
// holds what is compiled (scratch_dir.cpp).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "library_records.h"
#include "scratch_dir.h"

namespace velk_test {

// ---- character words ------------------------------------------------------

// The character word for c: its code in the first byte (lowest address),
// blanks in the other seven.
inline int64_t char_word(unsigned char c) {
  unsigned char bytes[8];
  std::memset(bytes, ' ', sizeof bytes);
  bytes[0] = c;
  int64_t w;
  std::memcpy(&w, bytes, sizeof w);
  return w;
}

inline const int64_t kBlank = char_word(' ');

// True when w has exactly the character-word form.
inline bool is_char_word(int64_t w) {
  unsigned char bytes[8];
  std::memcpy(bytes, &w, sizeof bytes);
  for (int i = 1; i < 8; ++i) {
    if (bytes[i] != ' ') return false;
  }
  return true;
}

// The first byte of a word: the character a character word holds.
inline char char_of(int64_t w) {
  unsigned char bytes[8];
  std::memcpy(bytes, &w, sizeof bytes);
  return static_cast<char>(bytes[0]);
}

// The characters of s as character words, blank words appended up to
// length (when length is larger than s).
inline std::vector<int64_t> words(std::string_view s, size_t length = 0) {
  std::vector<int64_t> v;
  for (char c : s) v.push_back(char_word(static_cast<unsigned char>(c)));
  while (v.size() < length) v.push_back(kBlank);
  return v;
}

// The characters that n words hold.
inline std::string text_of(const int64_t *w, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(char_of(w[i]));
  return s;
}
inline std::string text_of(const std::vector<int64_t> &v) { return text_of(v.data(), v.size()); }

// Positions (from 0) of the words among n that are not character words.
inline std::vector<size_t> malformed_words(const int64_t *w, size_t n) {
  std::vector<size_t> bad;
  for (size_t i = 0; i < n; ++i) {
    if (!is_char_word(w[i])) bad.push_back(i);
  }
  return bad;
}

// ---- records and files ----------------------------------------------------

// Record n (from 1) of the bytes of a file of size-byte records, without
// its terminator; empty when the file is too short.
inline std::string nth_record(const std::string &file, size_t n, size_t size = 81) {
  size_t at = (n - 1) * size;
  if (at + 80 > file.size()) return {};
  return file.substr(at, 80);
}

inline void write_file(const std::string &path, std::string_view contents) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

// ---- a fresh directory per test -------------------------------------------

// Each test runs in a new ScratchDir (scratch_dir.h) as its current
// directory; the runner's directory is restored, and the scratch directory
// removed, afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved_cwd_, 0) << std::strerror(errno);
    scratch_.emplace();
    ASSERT_EQ(::chdir(dir().c_str()), 0) << std::strerror(errno);
  }

  void TearDown() override {
    if (saved_cwd_ >= 0) {
      EXPECT_EQ(::fchdir(saved_cwd_), 0) << std::strerror(errno);
      ::close(saved_cwd_);
      saved_cwd_ = -1;
    }
    scratch_.reset();
  }

  // The scratch directory, an absolute path.
  const std::string &dir() const { return scratch_->dir(); }
  std::string path(std::string_view name) const { return scratch_->path(name); }
  const ScratchDir &scratch() const { return *scratch_; }

 private:
  int saved_cwd_ = -1;
  std::optional<ScratchDir> scratch_;  // made in SetUp, so that a failure is the test's
};

// ---- a forked child ---------------------------------------------------------

struct ChildResult {
  int status = 0;  // as waitpid reports it
  std::string out;
  std::string err;

  bool exited() const { return WIFEXITED(status); }
  int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  int signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
};

// Runs body in a forked child whose standard input reads input and whose
// standard output and error are captured.  When body returns, the child
// ends with _exit(0): nothing is flushed on its behalf, so what the parent
// sees is exactly what was handed to the operating system.  Failed
// assertions inside body are not reported; let body end with an exit code
// instead.
inline ChildResult run_in_child(const std::function<void()> &body, std::string_view input = {}) {
  ChildResult result;
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    body();
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Feed the input and drain both outputs together, so that neither side
  // blocks on a full pipe.
  ::signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  int to_child = in[1];
  if (input.empty()) ::close(to_child), to_child = -1;
  int open_outputs = 2;
  while (open_outputs > 0 || to_child >= 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::string *sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open_outputs;
      }
    }
    if (to_child >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(to_child, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      if (n < 0 && errno != EINTR && errno != EAGAIN) fed = input.size();
      if (fed == input.size()) ::close(to_child), to_child = -1;
    }
  }
  while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace velk_test
