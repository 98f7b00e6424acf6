// harness.cpp -- see harness.h.
#include "harness.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "velk.h"
#include "vantor.h"

namespace fuzz {

std::string scratch(const char *name) {
  // The lambda runs on the first call alone, so later paths share one directory; mkdtemp
  // overwrites the six X's inside pattern itself.
  static const std::string dir = [] {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot make a scratch directory");
    return pattern;
  }();
  return dir + "/" + name;
}

void write_file(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  // A zero size skips fwrite, so data may then be null. fclose is tested too, since buffered bytes
  // may fail only there.
  if (!f || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) fail("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, not as a failure.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void reset() {
  for (int64_t unit : {kLibrary, kPair, kOutput, kCommands, kSource}) velk_unit_close(unit);
  velk_unit_flush(-1);
  VELK_CHRCTR = {};
  VELK_CMMNDS = {};
  VELK_WORDS = {};
  VELK_IFHEAD = {};
  // Must precede the unit numbers set below, which it would otherwise wipe.
  VELK_LUNITS = {};
  VELK_IFCHEK = {};
  DMS_GLOBAL = {};
  VELK_VELKBK();
  velk_unit_assign(kLibrary, scratch("lib").c_str());
  velk_unit_assign(kPair, scratch("lib2").c_str());
  if (velk_unit_open_write(kOutput, "/dev/null", 0) != VELK_UNIT_OK) fail("cannot write /dev/null");
  VELK_LUNITS.LUI = kCommands;
  VELK_LUNITS.LUO = kOutput;
  VELK_LUNITS.LUL = kLibrary;
  VELK_LUNITS.LUU = kOutput;
  VELK_LUNITS.LUIDX = 1;
  VELK_LUNITS.LUV = kSource;
}

int run(const std::function<void()> &body) {
  // Other exceptions pass through to the caller.
  try {
    body();
  } catch (const Ended &e) {
    return e.status;
  }
  return -1;
}

void command_line(const std::string &text, int64_t *cmd) {
  // For "ADD N1", word 0 is 'A' and seven blanks; words 6 to 19 are all blanks.
  for (size_t i = 0; i < 20; ++i) {
    unsigned char bytes[8];
    memset(bytes, ' ', sizeof bytes);
    if (i < text.size()) bytes[0] = static_cast<unsigned char>(text[i]);
    memcpy(&cmd[i], bytes, sizeof bytes);
  }
}

void fail(const std::string &what) {
  fprintf(stderr, "fuzz: %s\n", what.c_str());
  // SIGABRT makes the fuzzer record the input as a crash.
  abort();
}

}  // namespace fuzz
