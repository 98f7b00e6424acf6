// check_target.cpp -- the integrity check on a file of arbitrary bytes,
// through velk --check's own entry (reading the file, printing the
// report).  The report of the file and that of the same bytes in memory
// must agree.
#include <cstdint>
#include <cstdio>
#include <string>

#include "check.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *devnull = fopen("/dev/null", "w");
  const std::string path = fuzz::scratch("checked");
  fuzz::write_file(path, data, size);
  const int status = host::check_library(path.c_str(), devnull);
  const host::Report image = host::check_image(reinterpret_cast<const char *>(data), size);
  if (status != (image.sound() ? 0 : 1)) fuzz::fail("the check of the file and of its bytes disagree");
  for (const host::Problem &p : image.problems) {
    if (p.text.empty() || p.text.find('\n') != std::string::npos) fuzz::fail("a problem that is not one line");
  }
  return 0;
}
