// header_test.cpp -- the header record (VELK_FSTREC): both layouts chosen
// by column 80, the new-library notice, fields read until the first
// failure, and the write in the current layout.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "os_layer.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

// The tests compare the whole of fort.7 with this text, so a second notice or a stray line fails
// them too.
const std::string kNotice =
    " YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n"
    " TYPE HELP FOR MORE INFORMATION\n";

const int64_t kRead = 1, kWrite = 2, kLibrary = 19;

// A header in the current layout (3, 5, 25, 10) with something other than
// blanks in every column that layout does not read, and mark in column 80.
std::string current_header(char mark) {
  // Each number fills six columns and an x stands in the gap after the first three: columns 1-6,
  // 8-13, 15-20 and 22-27. The 52 fillers bring the record to column 79, which leaves column 80
  // for mark.
  return "     3x     5x    25x    10" + std::string(52, 'j') + mark;
}

// A header in the legacy layout (3, 5, 25, 10), with digits in the columns
// that layout does not read: read in the current layout it would give
// other values.
std::string legacy_header(char mark) {
  // Here the numbers are five columns wide, in 1-5, 7-11, 13-17 and 19-23. Read six wide, columns
  // 1-6 would give 39 instead of 3, and columns 22-27 would give 107777 instead of 10, so a wrong
  // choice of layout shows in the values.
  return "    39    59   259   10" + std::string(56, '7') + mark;
}

// Drives VELK_FSTREC through the shared blocks: a test connects unit 19 to a prepared file,
// presets VELK_IFHEAD, makes the call, then checks the status, the header words, the notice on
// unit 7 and the file itself.
class StoreHeader : public VelkTest {
 protected:
  void SetUp() override {
    VelkTest::SetUp();
    // Runs before the unit numbers are set, so that whatever it leaves in VELK_LUNITS cannot
    // replace them.
    VELK_VELKBK();
    VELK_LUNITS.LUO = 7;
    VELK_LUNITS.LUL = kLibrary;
  }

  // Connects the library unit to a file holding contents.
  void library(const std::string &contents) {
    write_file("fort.19", contents);
    // A connect without a name keeps a connection the unit already has, so a test that calls this
    // in a loop must close the unit first. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_EQ(velk_unit_open_direct(kLibrary, nullptr), VELK_UNIT_OK);
  }

  static void set_fields(int64_t nlines, int64_t nxtdir, int64_t nxtrec, int64_t ndirsz) {
    VELK_IFHEAD.NLINES = nlines;
    VELK_IFHEAD.NXTDIR = nxtdir;
    VELK_IFHEAD.NXTREC = nxtrec;
    VELK_IFHEAD.NDIRSZ = ndirsz;
  }

  static std::string fields() {
    return std::to_string(VELK_IFHEAD.NLINES) + " " + std::to_string(VELK_IFHEAD.NXTDIR) + " " +
           std::to_string(VELK_IFHEAD.NXTREC) + " " + std::to_string(VELK_IFHEAD.NDIRSZ);
  }

  static int64_t read_header(int64_t mode = kRead) {
    // Neither 0 nor 1, the two results the tests expect, so a call that never sets the status is
    // noticed.
    int64_t status = 99;
    VELK_FSTREC(&mode, &kLibrary, &status);
    return status;
  }
};

struct MarkCase {
  // '1' selects the current layout; a blank or another digit selects the legacy one. LAYOUT takes
  // the digit's value, and 0 for a blank.
  char mark;          // column 80
  bool legacy_body;   // the rest of the record in the legacy layout
  int64_t layout;     // LAYOUT afterwards
};

TEST_F(StoreHeader, ColumnEightySelectsTheLayout) {
  const MarkCase cases[] = {
      {'1', false, 1}, {' ', true, 0}, {'0', true, 0}, {'2', true, 2}, {'5', true, 5}, {'9', true, 9},
  };
  for (const MarkCase &c : cases) {
    SCOPED_TRACE(std::string("column 80 '") + c.mark + "'");
    velk_unit_close(kLibrary);
    library(text_records({c.legacy_body ? legacy_header(c.mark) : current_header(c.mark)}));
    // Values no header here contains, so the expected fields can only come from the record.
    set_fields(111, 222, 333, 444);
    VELK_IFHEAD.LAYOUT = -1;
    EXPECT_EQ(read_header(), 0);
    EXPECT_EQ(VELK_IFHEAD.LAYOUT, c.layout);
    EXPECT_EQ(fields(), "3 5 25 10");
  }
  EXPECT_FALSE(file_exists("fort.7"));  // no notice
}

TEST_F(StoreHeader, ALetterInColumnEightyGivesTheNotice) {
  for (char mark : {'A', 'x', '*'}) {
    SCOPED_TRACE(std::string("column 80 '") + mark + "'");
    velk_unit_close(kLibrary);
    // Unit 7 is closed as well so that the next notice starts fort.7 afresh; the check below
    // expects exactly one notice in each pass.
    velk_unit_close(7);
    library(text_records({legacy_header(mark)}));
    set_fields(111, 222, 333, 444);
    EXPECT_EQ(read_header(), 1);
    EXPECT_EQ(VELK_IFHEAD.LAYOUT, -1);
    EXPECT_EQ(fields(), "111 222 333 444");
    EXPECT_EQ(read_file("fort.7"), kNotice);
  }
}

TEST_F(StoreHeader, ALibraryWithoutAHeaderRecordGivesTheNotice) {
  library("");
  set_fields(111, 222, 333, 444);
  EXPECT_EQ(read_header(), 1);
  EXPECT_EQ(fields(), "111 222 333 444");
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, -1);
  // On LUO, handed over before the routine returned.
  EXPECT_EQ(read_file("fort.7"), kNotice);
  EXPECT_EQ(read_file("fort.19"), "");

  // The same for a unit with no connection at all.
  velk_unit_close(7);
  // Unit 23 is never connected. Reading it reports a missing header and must not create its
  // default file.
  const int64_t other = 23;
  int64_t status = 99;
  VELK_FSTREC(&kRead, &other, &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file("fort.7"), kNotice);
  EXPECT_FALSE(file_exists("fort.23"));
}

TEST_F(StoreHeader, TheNoticeOnStandardOutputIsOutBeforeTheRoutineReturns) {
  library("");
  VELK_LUNITS.LUO = 6;
  // The child leaves through _exit, which flushes no stdio buffers, so the notice is captured only
  // if the routine itself handed it over.
  ChildResult r = run_in_child([] {
    int64_t status = 0;
    VELK_FSTREC(&kRead, &kLibrary, &status);
    ::_exit(static_cast<int>(status));  // nothing flushed on the way out
  });
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.out, kNotice);
  EXPECT_EQ(r.err, "");
}

struct PartialCase {
  std::string header;
  // Fields are stored one by one, with no rollback. With 2x5 in the third field, 3 and 5 are
  // stored, while 333 and 444 stay, although the fourth field holds a good 10. LAYOUT is set even
  // when the first field is bad.
  std::string fields;  // afterwards, from 111 222 333 444
  int64_t layout;
};

TEST_F(StoreHeader, FieldsAreReadUntilTheFirstBadOne) {
  const PartialCase cases[] = {
      {"    x3      5     25     10" + std::string(52, ' ') + "1", "111 222 333 444", 1},
      {"     3      5    2x5     10" + std::string(52, ' ') + "1", "3 5 333 444", 1},
      {"     3      5     25     1-" + std::string(52, ' ') + "1", "3 5 25 444", 1},
      {"    3" " " "    5" " " "   25" " " "  .10" + std::string(56, ' ') + " ", "3 5 25 444", 0},
  };
  for (const PartialCase &c : cases) {
    SCOPED_TRACE(c.header);
    velk_unit_close(kLibrary);
    velk_unit_close(7);
    library(text_records({c.header}));
    set_fields(111, 222, 333, 444);
    EXPECT_EQ(read_header(), 1);
    EXPECT_EQ(fields(), c.fields);
    EXPECT_EQ(VELK_IFHEAD.LAYOUT, c.layout);
    EXPECT_EQ(read_file("fort.7"), kNotice);
  }
}

TEST_F(StoreHeader, ARawLibraryIsReadToo) {
  library(record(current_header('1')) + record("second"));
  EXPECT_EQ(read_header(), 0);
  EXPECT_EQ(fields(), "3 5 25 10");
}

TEST_F(StoreHeader, WriteModeWritesTheCurrentLayoutAndSetsLayout) {
  library(text_records({legacy_header(' '), "DIRECTORY LINE", "TEXT LINE"}));
  set_fields(3, 5, 25, 10);
  ASSERT_EQ(VELK_IFHEAD.LAYOUT, -1);
  const BlockImage before = BlockImage::now();
  EXPECT_EQ(read_header(kWrite), 0);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
  // Word 5 is LAYOUT, going from -1 to 1. A write takes the four numbers from the block and leaves
  // them alone.
  EXPECT_EQ(BlockImage::now().changed_since(before), std::vector<std::string>{"VELK_IFHEAD[5]"});
  // On disk when the routine returns; only record 1 changed.
  EXPECT_EQ(read_file("fort.19"),
            text_records({header(3, 5, 25, 10), "DIRECTORY LINE", "TEXT LINE"}));
}

TEST_F(StoreHeader, ALegacyHeaderWrittenBackIsReadInTheCurrentLayout) {
  // The 23 columns are padded with blanks to 80, so column 80 is blank and the legacy layout is
  // read.
  library(text_records({"  123" " " "  456" " " "  789" " " " 1011"}));
  ASSERT_EQ(read_header(), 0);
  ASSERT_EQ(VELK_IFHEAD.LAYOUT, 0);
  ASSERT_EQ(fields(), "123 456 789 1011");
  EXPECT_EQ(read_header(kWrite), 0);
  set_fields(0, 0, 0, 0);
  VELK_IFHEAD.LAYOUT = -1;
  EXPECT_EQ(read_header(), 0);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
  EXPECT_EQ(fields(), "123 456 789 1011");
}

TEST_F(StoreHeader, SixDigitValuesFitTheCurrentLayout) {
  library("");
  // 999999 fills all six columns of a current field; a legacy field has only five.
  set_fields(999999, 100000, 999999, 1);
  read_header(kWrite);
  EXPECT_EQ(nth_record(read_file("fort.19"), 1), "999999 100000 999999      1" + std::string(52, ' ') + "1");
  set_fields(0, 0, 0, 0);
  EXPECT_EQ(read_header(), 0);
  EXPECT_EQ(fields(), "999999 100000 999999 1");
}

TEST_F(StoreHeader, EveryModeButTwoReadsAndOnlyTheHeaderWordsChange) {
  const std::string file = text_records({current_header('1')});
  library(file);
  // The last value has 2 in its low 32 bits and still reads: the mode is compared as a whole word,
  // unlike the unit number.
  for (int64_t mode : {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{-1}, int64_t{-2}, (int64_t{1} << 32) | 2}) {
    SCOPED_TRACE(mode);
    // Every other word holds a pattern that must survive the call.
    BlockImage::fill(0x5C);
    // The fill has overwritten the unit numbers too. LUO is put back for the notice; the library
    // unit is passed as an argument.
    VELK_LUNITS.LUO = 7;
    set_fields(0, 0, 0, 0);
    // The presets differ from all five results, so each header word must show up as changed.
    VELK_IFHEAD.LAYOUT = 77;
    const BlockImage before = BlockImage::now();
    EXPECT_EQ(read_header(mode), 0);
    EXPECT_EQ(fields(), "3 5 25 10");
    EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
    EXPECT_EQ(read_file("fort.19"), file);
    const std::vector<std::string> header = {"VELK_IFHEAD[1]", "VELK_IFHEAD[2]", "VELK_IFHEAD[3]", "VELK_IFHEAD[4]",
                                             "VELK_IFHEAD[5]"};
    EXPECT_EQ(BlockImage::now().changed_since(before), header);
  }
}

TEST_F(StoreHeader, TheUnitIsTheLow32BitsOfItsWord) {
  library("");
  set_fields(1, 3, 12, 10);
  // As a whole this word is 21474836499, the number in the file name that must not appear below;
  // its low half is 19.
  const int64_t unit = (int64_t{5} << 32) | kLibrary;
  int64_t status = 99;
  VELK_FSTREC(&kWrite, &unit, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(nth_record(read_file("fort.19"), 1), "     1      3     12     10" + std::string(52, ' ') + "1");
  EXPECT_FALSE(file_exists("fort.21474836499"));
}

TEST_F(StoreHeader, AFailedHeaderWriteEndsTheProcess) {
  library(text_records({current_header('1')}));
  set_fields(4, 6, 30, 10);
  auto failing = [] {
    // Count 0 makes the very next write fail. EXPECT_EXIT runs this in a child process, so the
    // switch stays off in the test itself. No flush follows the call, so the routine must hand the
    // record over itself for the failure to show.
    velk_test::os::fail_write_at(0, ENOSPC);
    int64_t status = 0;
    VELK_FSTREC(&kWrite, &kLibrary, &status);
  };
  EXPECT_EXIT(failing(), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: write of record 1 failed: No space left on device\n$");
  EXPECT_EQ(read_file("fort.19"), text_records({current_header('1')}));

  // Unlike a read, which returns status 1 for an unconnected unit, a write to one ends the
  // process.
  const int64_t unconnected = 24;
  int64_t status = 0;
  EXPECT_EXIT(VELK_FSTREC(&kWrite, &unconnected, &status), ::testing::ExitedWithCode(2),
              "^velk: [^)]*: write of record 1 failed: ");
}

}  // namespace
