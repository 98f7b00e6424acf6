// harness.h -- running the built velk executable in a scratch directory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velk_host_test {

// A fresh directory for one test, removed with everything in it at the
// end.  velk runs in work(); the captured streams live beside it, so that
// they never show up among the files a session leaves.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  const std::string &work() const { return work_; }
  std::string path(const std::string &name) const { return work_ + "/" + name; }
  std::string io(const std::string &name) const { return root_ + "/" + name; }

  void write(const std::string &name, const std::string &content) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
  // The names in work(), sorted.
  std::vector<std::string> files() const;

 private:
  std::string root_;
  std::string work_;
};

struct Result {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
};

struct Options {
  std::vector<std::string> args;
  std::string input;           // what standard input holds
  long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, when not negative
};

// Runs velk in s.work() and waits for it.
Result run(const Scratch &s, const Options &o);
Result run(const Scratch &s, const std::string &input, const std::vector<std::string> &args = {});

// A velk that keeps running until its standard input is closed.
struct Child {
  pid_t pid = -1;
  int input = -1;  // write end of its standard input
  std::string out_file;
  std::string err_file;
};

Child spawn(const Scratch &s, const std::vector<std::string> &args, const std::string &tag);
// Writes text to the child's standard input.
void feed(const Child &c, const std::string &text);
// Waits until the child's standard output contains text; false after 30 s.
bool wait_for_output(const Child &c, const std::string &text);
// Closes its input and waits for it to end.
Result finish(Child &c);

// One library record of 80 columns as velk writes it, with its newline.
std::string record(const std::string &text);
// A line of exactly 80 characters as GET copies it, with its newline.
inline std::string copied(const std::string &text) { return record(text); }

}  // namespace velk_host_test
