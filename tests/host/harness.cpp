// harness.cpp -- velk run in a scratch directory.
#include "harness.h"

namespace velk_host_test {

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

}  // namespace velk_host_test
