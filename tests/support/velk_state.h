// velk_state.h -- a clean system for each internal test.
//
// For test programs linked with the library's objects (velk_test()): the
// unit table, the data blocks, the host's run-mode word and the write-fault
// switch are process-wide, and a test program runs many tests in one
// process.  VelkTest puts them back to their state at load around each test
// in a fresh scratch directory.
#pragma once

#include <cstring>

#include "platform/sys.h"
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
// DMS_GLOBAL and the fault switch.
inline void reset_velk() {
  platform::sys::g_faults = {-1, 0};
  for (int32_t n = 1; n <= kHighestTestUnit; ++n) {
    if (n == 5 || n == 6) continue;
    // find_unit makes no slot for an unknown unit: the table is not filled.
    if (!platform::find_unit(n)) continue;
    velk_unit_close(n);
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
