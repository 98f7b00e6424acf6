// scratch_dir.cpp -- making, filling and removing a scratch directory.
#include "scratch_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velk_test {

// Gives a test its own directory on disk: the constructor makes it, the other methods reach files
// by joining a name to dir_, and the destructor deletes the whole tree. Making and writing throw
// on failure, while removal stays quiet.
ScratchDir::ScratchDir() {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-test-XXXXXX";
  // mkdtemp replaces the X's in pattern itself, so dir_ can take the real name only after this
  // call.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error_code, remove_all reports a failed removal there and does not throw out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void ScratchDir::write(std::string_view name, std::string_view content) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path(name));
}

std::string ScratchDir::read(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ScratchDir::exists(std::string_view name) const {
  struct stat st;
  return ::lstat(path(name).c_str(), &st) == 0;
}

std::vector<std::string> ScratchDir::files() const {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  // directory_iterator promises no order; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velk_test
