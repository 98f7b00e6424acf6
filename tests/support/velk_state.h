// velk_state.h -- a clean system for each internal test.
//
// For test programs linked with the library's objects (velk_test()): the
// unit table, the data blocks, the host's run-mode word and the table of
// system calls are process-wide, and a test program runs many tests in one
// process.  VelkTest puts them back to their state at load around each test
// in a fresh scratch directory.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "os_layer.h"
#include "platform/unit_table.h"
#include "test_support.h"
#include "vantor.h"
#include "velk.h"

namespace velk_test {

// The highest unit number reset_velk() looks at; tests that use larger
// numbers close those units themselves.
constexpr int kHighestTestUnit = 999;

// Disconnects every unit up to kHighestTestUnit (the standard streams 0, 5
// and 6 excepted), takes back assigned names, and zeroes the data blocks,
// DMS_GLOBAL, puts the real system calls back in the platform's table
// (no countdown, no record) and the sync policy back to full.
inline void reset_velk() {
  velk_test::os::reset();
  velk_unit_set_sync(VELK_SYNC_FULL);
  for (int32_t n = 1; n <= kHighestTestUnit; ++n) {
    if (n == 5 || n == 6) continue;
    // find_unit makes no slot for an unknown unit: the table is not filled.
    if (!platform::find_unit(n)) continue;
    velk_unit_close(n);
    velk_unit_share(n, 0);
    velk_unit_assign(n, nullptr);
  }
  std::memset(&VELK_CHRCTR, 0, sizeof VELK_CHRCTR);
  std::memset(&VELK_CMMNDS, 0, sizeof VELK_CMMNDS);
  std::memset(&VELK_WORDS, 0, sizeof VELK_WORDS);
  std::memset(&VELK_IFHEAD, 0, sizeof VELK_IFHEAD);
  std::memset(&VELK_LUNITS, 0, sizeof VELK_LUNITS);
  std::memset(&VELK_IFCHEK, 0, sizeof VELK_IFCHEK);
  std::memset(&DMS_GLOBAL, 0, sizeof DMS_GLOBAL);
}

// Every word of the six data blocks, to see which words a call changed.
struct BlockImage {
  struct Block {
    const char *name;
    const void *address;
    size_t words;
  };
  static constexpr size_t kWords = 10 + 6 + 4 + 5 + 8 + 1;

  int64_t word[kWords];

  static std::vector<Block> blocks() {
    return {{"VELK_CHRCTR", &VELK_CHRCTR, 10}, {"VELK_CMMNDS", &VELK_CMMNDS, 6}, {"VELK_WORDS", &VELK_WORDS, 4},
            {"VELK_IFHEAD", &VELK_IFHEAD, 5},  {"VELK_LUNITS", &VELK_LUNITS, 8}, {"VELK_IFCHEK", &VELK_IFCHEK, 1}};
  }

  static BlockImage now() {
    BlockImage image;
    size_t at = 0;
    for (const Block &b : blocks()) {
      std::memcpy(image.word + at, b.address, b.words * 8);
      at += b.words;
    }
    return image;
  }

  // Fills every word of every block with one byte pattern.
  static void fill(unsigned char byte) {
    for (const Block &b : blocks()) std::memset(const_cast<void *>(b.address), byte, b.words * 8);
  }

  // The words that differ from before, as "VELK_IFHEAD[5]" (positions from
  // 1, as a host counts them).
  std::vector<std::string> changed_since(const BlockImage &before) const {
    std::vector<std::string> out;
    size_t at = 0;
    for (const Block &b : blocks()) {
      for (size_t i = 0; i < b.words; ++i, ++at) {
        if (word[at] != before.word[at]) out.push_back(std::string(b.name) + "[" + std::to_string(i + 1) + "]");
      }
    }
    return out;
  }
};

class VelkTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    reset_velk();
  }
  void TearDown() override {
    reset_velk();
    ScratchDirTest::TearDown();
  }
};

}  // namespace velk_test
