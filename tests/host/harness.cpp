// harness.cpp -- scratch directories, and velk run in them.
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

Scratch::Scratch() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-host-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  work_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ec;
  std::filesystem::remove_all(work_, ec);
}

void Scratch::write(const std::string &name, const std::string &content) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Scratch::read(const std::string &name) const { return velk_test::read_file(path(name)); }

bool Scratch::exists(const std::string &name) const {
  struct stat st;
  return lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> Scratch::files() const {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(work_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Result run(const Scratch &s, const std::string &input, const std::vector<std::string> &args) {
  return velk_test::run_velk({s.work(), args, input});
}

Result run(const Scratch &s, Invocation run) {
  run.dir = s.work();
  return velk_test::run_velk(run);
}

Process spawn(const Scratch &s, const std::vector<std::string> &args) {
  return velk_test::spawn({s.work(), args});
}

bool lock_within_a_second(int fd, int operation) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velk_host_test
