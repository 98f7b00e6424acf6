// harness.h -- a scratch directory for each host test, and velk run in it
// through the shared runner (velk_runner.h).
#pragma once

#include <string>
#include <vector>

#include "library_records.h"
#include "velk_runner.h"

namespace velk_host_test {

using velk_test::Process;
using velk_test::Result;
using velk_test::Invocation;

// A fresh directory for one test, removed with everything in it at the
// end.  velk runs in work().
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  const std::string &work() const { return work_; }
  std::string path(const std::string &name) const { return work_ + "/" + name; }

  void write(const std::string &name, const std::string &content) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // The names in work(), sorted.
  std::vector<std::string> files() const;

 private:
  std::string work_;
};

// Runs velk in s.work() with this standard input and these arguments, and
// waits for it.
Result run(const Scratch &s, const std::string &input, const std::vector<std::string> &args = {});
// The same with the runner's other settings (run.dir is set to s.work()).
Result run(const Scratch &s, Invocation run);
// Starts velk in s.work() with a pipe as its standard input.
Process spawn(const Scratch &s, const std::vector<std::string> &args = {});

// Takes flock(2) of operation (LOCK_SH, LOCK_EX) on fd for a test, trying
// for a second at most: false when another process holds the file, so that
// the test fails at once instead of hanging until its time-out.
bool lock_within_a_second(int fd, int operation);

// One library record of 80 columns as velk writes it, with its newline.
inline std::string record(const std::string &text) { return velk_test::text_record(text); }
// A line of exactly 80 characters as GET copies it, with its newline.
inline std::string copied(const std::string &text) { return velk_test::text_record(text); }

}  // namespace velk_host_test
