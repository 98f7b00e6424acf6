// ends_test.cpp -- the ends of the process: stop codes, and I/O failures
// (injected through the write-fault switch), each with its one line on
// standard error, and the output handed over before it.
#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "os_layer.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

class PlatformEnds : public VelkTest {};

TEST_F(PlatformEnds, AStopCodeIsTheExitStatusAndALineOnStandardError) {
  EXPECT_EXIT(platform::stop(16), ::testing::ExitedWithCode(16), "^STOP 16\n$");
  EXPECT_EXIT(platform::stop(32), ::testing::ExitedWithCode(32), "^STOP 32\n$");
}

TEST_F(PlatformEnds, AStopHandsOverPendingOutputFirst) {
  platform::open_direct_or_end(19);
  auto pending_then_stop = [] {
    platform::write_record(19, 2, record("RECORD TWO").c_str());
    platform::write_line(34, "line", 4);
    platform::stop(16);
  };
  EXPECT_EXIT(pending_then_stop(), ::testing::ExitedWithCode(16), "^STOP 16\n$");
  EXPECT_EQ(read_file("fort.19"), text_records({"", "RECORD TWO"}));
  EXPECT_EQ(read_file("fort.34"), "line\n");
}

TEST_F(PlatformEnds, AFailedRecordWriteNamesUnitFileAndRecord) {
  platform::open_direct_or_end(19);
  platform::write_record(19, 1, record("ON DISK").c_str());
  platform::flush_all();
  auto failing_write = [] {
    platform::write_record(19, 3, record("LOST").c_str());
    velk_test::os::fail_write_at(0, ENOSPC);
    platform::flush_all();
  };
  // Records 2 and 3 go over as one run starting at 2.
  EXPECT_EXIT(failing_write(), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: write of record 2 failed: No space left on device\n$");
  EXPECT_EQ(read_file("fort.19"), text_records({"ON DISK"}));
}

TEST_F(PlatformEnds, AFailedLineWriteNamesUnitAndFile) {
  auto failing_write = [] {
    platform::write_line(34, "text", 4);
    velk_test::os::fail_write_at(0, EIO);
    platform::flush_all();
  };
  EXPECT_EXIT(failing_write(), ::testing::ExitedWithCode(2),
              "^velk: fort\\.34: write failed: Input/output error\n$");
  EXPECT_EQ(read_file("fort.34"), "");
}

TEST_F(PlatformEnds, TheFaultSwitchCountsDownWrites) {
  // Two hand-overs succeed, the third fails: the first two records are on
  // disk, the third is not.
  platform::open_direct_or_end(19);
  auto third_fails = [] {
    velk_test::os::fail_write_at(2, ENOSPC);
    for (int rec = 1; rec <= 3; ++rec) {
      platform::write_record(19, rec, record("R" + std::to_string(rec)).c_str());
      platform::flush_all();
    }
  };
  EXPECT_EXIT(third_fails(), ::testing::ExitedWithCode(2), "^velk: fort\\.19: write of record 3 failed: ");
  EXPECT_EQ(read_file("fort.19"), text_records({"R1", "R2"}));
}

TEST_F(PlatformEnds, WritingAUnitThatIsNotDirectEndsTheProcess) {
  EXPECT_EXIT(platform::write_record(77, 1, record("X").c_str()), ::testing::ExitedWithCode(2),
              "^velk: [^)]*: write of record 1 failed: the unit is not connected for direct access\n$");
  EXPECT_FALSE(file_exists("fort.77"));
}

}  // namespace
