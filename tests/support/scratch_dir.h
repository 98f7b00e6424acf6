// scratch_dir.h -- the one scratch directory of every test: made fresh
// under $TMPDIR (else /tmp), removed with everything in it at the end.
//
// A test that runs velk in it holds a ScratchDir (the host tests call it
// Scratch); a fixture whose test works in it as the current directory
// derives from ScratchDirTest (test_support.h), which holds one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk_test {

class ScratchDir {
 public:
  // Throws std::runtime_error when no directory can be made.
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  // The directory, an absolute path when $TMPDIR is one.
  const std::string &dir() const { return dir_; }
  // The same, by the name the host tests use: where velk runs.
  const std::string &work() const { return dir_; }
  std::string path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  // Writes name (in the directory) whole: content and nothing else.
  void write(std::string_view name, std::string_view content) const;
  // The whole of name; empty when it cannot be read.
  std::string read(std::string_view name) const;
  // Whether name is there (a dangling link counts).
  bool exists(std::string_view name) const;
  // The names in the directory, sorted.
  std::vector<std::string> files() const;

 private:
  std::string dir_;
};

}  // namespace velk_test
