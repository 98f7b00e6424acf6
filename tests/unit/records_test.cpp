// records_test.cpp -- directory lines in both layouts and the column-18
// rule, text lines, blank records (VELK_DIRLIN, VELK_LIBLIN, VELK_BLKREC),
// and the connecting of the library units (VELK_DEFFLE).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/records.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

// Checks the library routines from two sides: the words they store in their arguments, and the
// file as read back through the operating system. The directory and text tests start with
// library(), which connects unit 19 to a prepared file, while the connecting tests leave that to
// VELK_DEFFLE. VELK_DIRLIN consults the shared VELK_IFHEAD.LAYOUT at the time of the call, so a
// test sets it first. A record that cannot be read ends the process instead of giving a result,
// and those cases therefore run as exit tests.
const int64_t kRead = 1, kWrite = 2, kLibrary = 19;
// Arrays are filled with this before a read, so a word that still holds it afterwards is one the
// routine did not store.
const int64_t kSentinel = 0x0123456789ABCDEFLL;

class StoreRecords : public VelkTest {
 protected:
  void SetUp() override {
    VelkTest::SetUp();
    VELK_VELKBK();
  }

  // Connects the library unit to a text file of these records.
  static void library(const std::vector<std::string> &records) {
    write_file("fort.19", text_records(records));
    // With no name given here and none assigned to the unit, it connects to fort.19, the file
    // written just above.
    ASSERT_EQ(velk_unit_open_direct(kLibrary, nullptr), VELK_UNIT_OK);
  }

  // Record rec of the library file as the operating system has it.
  static std::string on_disk(size_t rec) {
    // The flush comes first because records written through the unit may not have reached the file
    // yet, and read_file sees just the file.
    EXPECT_EQ(velk_unit_flush(kLibrary), VELK_UNIT_OK);
    return nth_record(read_file("fort.19"), rec);
  }
};

// ---- directory lines ------------------------------------------------------

struct DirWriteCase {
  int64_t layout;
  std::string line;
};

// Layout 1 gives start and count six columns each, and the other values tried here, negative ones
// included, give them five. Record 2 begins as 80 Zs and is written over in each round, so a
// column the routine failed to blank would show up as an old character.
TEST_F(StoreRecords, ADirectoryLineIsWrittenInTheLayoutOfTheMoment) {
  const DirWriteCase cases[] = {
      {1, "ABC       12     5"},   // name 1-6, start 7-12, count 13-18
      {0, "ABC      12    5"},     // name 1-6, start 7-11, count 12-16
      {-1, "ABC      12    5"},
      {2, "ABC      12    5"},
      {9, "ABC      12    5"},
  };
  library({"HEADER", std::string(80, 'Z')});
  for (const DirWriteCase &c : cases) {
    SCOPED_TRACE(c.layout);
    VELK_IFHEAD.LAYOUT = c.layout;
    std::vector<int64_t> name = words("ABC", 6);
    int64_t start = 12, count = 5;
    const int64_t rec = 2;
    VELK_DIRLIN(&rec, name.data(), &start, &count, &kWrite, &kLibrary);
    EXPECT_EQ(on_disk(2), record(c.line));  // the whole record, blanks to column 80
    EXPECT_EQ(on_disk(1), record("HEADER"));
  }
}

TEST_F(StoreRecords, OnlyTheFirstByteOfEachNameWordIsWritten) {
  library({"HEADER", ""});
  VELK_IFHEAD.LAYOUT = 1;
  std::vector<int64_t> name = words("EMPTY", 6);
  // Shifting EMPTY by one blank makes seven words, and the resize cuts them back to the six of a
  // name: a blank, then E, M, P, T, Y.
  name.insert(name.begin(), kBlank);
  name.resize(6);
  // The other bytes of a word are normally blanks. Here they are letters too, and the record must
  // still get a single E in column 2.
  name[1] = 0x4545454545454545LL;  // E in every byte
  int64_t start = 0, count = 42;
  const int64_t rec = 2;
  VELK_DIRLIN(&rec, name.data(), &start, &count, &kWrite, &kLibrary);
  EXPECT_EQ(on_disk(2), record(" EMPTY     0    42"));
}

// The name is given as its full six characters, blanks included, since that is what the six stored
// words spell.
struct DirReadCase {
  const char *what;
  int64_t layout;
  std::string line;
  std::string name;
  int64_t start, count;
};

TEST_F(StoreRecords, ADirectoryLineIsReadInTheLayoutOfTheMomentOrByColumn18) {
  // A count in the current layout is right-justified in columns 13-18, so column 18 holds a digit,
  // while a legacy count ends in column 16. That is how a legacy line is told apart under a
  // current header. Take BIG, 678, 12345: the legacy columns 7-11 and 12-16 give 678 and 12345,
  // but six-column fields would cut the same digits into 6781 and 2345. A blank record has blank
  // number fields, which read as 0.
  const DirReadCase cases[] = {
      {"current line", 1, "ABC       12     5", "ABC   ", 12, 5},
      {"current, six digits each", 1, "SIXSIX123456654321", "SIXSIX", 123456, 654321},
      {"current deleted entry", 1, " EMPTY     0    42", " EMPTY", 0, 42},
      {"legacy line", 0, "ABC      12    5", "ABC   ", 12, 5},
      {"legacy line before any header", -1, "ABC      12    5", "ABC   ", 12, 5},
      {"legacy deleted entry", 0, " EMPTY    0   42", " EMPTY", 0, 42},
      {"legacy, five digits each", 0, "BIG   6781212345", "BIG   ", 67812, 12345},
      // Column 18 blank under a current header: the legacy layout.
      {"legacy line, current header", 1, "ABC      12    5", "ABC   ", 12, 5},
      {"legacy count 9999, current header", 1, "MAX   99999 9999", "MAX   ", 99999, 9999},
      {"legacy five-digit count, current header", 1, "BIG     67812345", "BIG   ", 678, 12345},
      {"legacy five digits each, current header", 1, "BIG   6781212345", "BIG   ", 67812, 12345},
      {"blank record, current", 1, "", "      ", 0, 0},
      {"blank record, legacy", 0, "", "      ", 0, 0},
      {"any characters in the name", 1, "a-b_c!     7     1", "a-b_c!", 7, 1},
      // Columns past the line count are not read.
      {"current, text after column 18", 1, "ABC       12     5 trailing text", "ABC   ", 12, 5},
      {"legacy, text after column 17", 0, "ABC      12    5  trailing text", "ABC   ", 12, 5},
  };
  // The header takes record 1, so the case at index i is record i + 2. The loop below keeps rec in
  // step by adding one at the end of each round.
  std::vector<std::string> records = {"HEADER"};
  for (const DirReadCase &c : cases) records.push_back(c.line);
  library(records);
  int64_t rec = 2;
  for (const DirReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    VELK_IFHEAD.LAYOUT = c.layout;
    int64_t name[8];
    for (int64_t &w : name) w = kSentinel;
    // No case expects -9, so an argument left unstored cannot pass for a right answer.
    int64_t start = -9, count = -9;
    VELK_DIRLIN(&rec, name, &start, &count, &kRead, &kLibrary);
    EXPECT_EQ(text_of(name, 6), c.name);
    EXPECT_TRUE(malformed_words(name, 6).empty());
    EXPECT_EQ(name[6], kSentinel);  // six words, no more
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(count, c.count);
    ++rec;
  }
}

TEST_F(StoreRecords, DirectoryLinesReadBackAsWritten) {
  library({"HEADER"});
  struct Line {
    int64_t layout, start, count;
  };
  // The large values fill their fields to the last digit: 999999 takes all six columns of layout
  // 1, and 99999 all five of the legacy one. No blank is then left between start and count, and
  // reading back depends on the column positions alone.
  const Line lines[] = {{1, 0, 0}, {1, 999999, 999999}, {1, 12, 1}, {0, 99999, 99999}, {0, 1, 9999}, {-1, 0, 3}};
  int64_t rec = 2;
  for (const Line &l : lines) {
    SCOPED_TRACE(rec);
    VELK_IFHEAD.LAYOUT = l.layout;
    // Each name carries its record number, N2, N3 and so on, so a line read from the wrong record
    // would not match.
    std::vector<int64_t> name = words("N" + std::to_string(rec), 6);
    int64_t start = l.start, count = l.count;
    VELK_DIRLIN(&rec, name.data(), &start, &count, &kWrite, &kLibrary);
    std::vector<int64_t> back(6, 0);
    int64_t s = -1, n = -1;
    VELK_DIRLIN(&rec, back.data(), &s, &n, &kRead, &kLibrary);
    EXPECT_EQ(back, name);
    EXPECT_EQ(s, l.start);
    EXPECT_EQ(n, l.count);
    ++rec;
  }
}

TEST_F(StoreRecords, AModeOtherThanTwoReads) {
  library({"HEADER", "ABC       12     5"});
  VELK_IFHEAD.LAYOUT = 1;
  const int64_t rec = 2;
  // The last mode has 2 in its low 32 bits but is 4294967298 as a whole. It must read, so the mode
  // is compared in all 64 bits. Had any of these modes written, the zeros in name, start and count
  // would have replaced the record checked at the end.
  for (int64_t mode : {int64_t{0}, int64_t{3}, int64_t{-1}, (int64_t{1} << 32) | 2}) {
    std::vector<int64_t> name(6, 0);
    int64_t start = 0, count = 0;
    VELK_DIRLIN(&rec, name.data(), &start, &count, &mode, &kLibrary);
    EXPECT_EQ(text_of(name), "ABC   ") << mode;
    EXPECT_EQ(start, 12) << mode;
  }
  EXPECT_EQ(on_disk(2), record("ABC       12     5"));
}

TEST_F(StoreRecords, AnUnreadableDirectoryLineEndsTheProcess) {
  // Column 18 holds the 5, so the line is taken in the current layout and its start field, columns
  // 7-12, ends in 1x, which is no number. Record 9 lies past the two records of the file and fails
  // with a message of its own.
  library({"HEADER", "ABC       1x     5"});
  VELK_IFHEAD.LAYOUT = 1;
  std::vector<int64_t> name(6, 0);
  int64_t start = 0, count = 0;
  const int64_t bad = 2, missing = 9;
  EXPECT_EXIT(VELK_DIRLIN(&bad, name.data(), &start, &count, &kRead, &kLibrary), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: read of record 2 failed: [^\n]+\n$");
  EXPECT_EXIT(VELK_DIRLIN(&missing, name.data(), &start, &count, &kRead, &kLibrary), ::testing::ExitedWithCode(2),
              "^velk: fort\\.19: read of record 9 failed: no such record\n$");
}

// ---- text lines and blank records -------------------------------------------

TEST_F(StoreRecords, ATextOfFiveWordsWritesTheSameRecordAsEightyWithBlanks) {
  library({"HEADER"});
  std::vector<int64_t> eighty = words("HELLO", 80);
  // This vector holds just the five words that n5 announces. The blanks in columns 6-80 of the
  // record have to come from the routine, not from the caller's array.
  std::vector<int64_t> five = words("HELLO");
  const int64_t r2 = 2, r3 = 3, n80 = 80, n5 = 5;
  VELK_LIBLIN(&r2, &n80, eighty.data(), &kWrite, &kLibrary);
  VELK_LIBLIN(&r3, &n5, five.data(), &kWrite, &kLibrary);
  EXPECT_EQ(on_disk(2), record("HELLO"));
  EXPECT_EQ(on_disk(3), on_disk(2));
}

TEST_F(StoreRecords, ReadingStoresCountWordsOfTheExactForm) {
  // The first part has 52 characters, and 27 dots and a bar bring it to 80. The bar in column 80
  // shows that the last column is read as well.
  const std::string text = "Mixed case, digits 0123456789 and symbols !@#$%^&*()" + std::string(27, '.') + "|";
  ASSERT_EQ(text.size(), 80u);
  library({velk_test::header(3, 5, 25, 10), text});
  const int64_t header = 1, line = 2, n80 = 80, n5 = 5;

  // Two words more than a record has columns, so a store past the 80th lands in buf[80] and is
  // noticed.
  int64_t buf[82];
  for (int64_t &w : buf) w = kSentinel;
  VELK_LIBLIN(&line, &n80, buf, &kRead, &kLibrary);
  EXPECT_EQ(text_of(buf, 80), text);
  EXPECT_TRUE(malformed_words(buf, 80).empty());
  EXPECT_EQ(buf[80], kSentinel);

  // Fewer columns: only those words are stored.  Any record reads as text.
  for (int64_t &w : buf) w = kSentinel;
  VELK_LIBLIN(&header, &n5, buf, &kRead, &kLibrary);
  EXPECT_EQ(text_of(buf, 5), "     ");
  EXPECT_EQ(buf[5], kSentinel);

  // A count of zero or less stores nothing and is not an error.
  for (int64_t none : {int64_t{0}, int64_t{-3}}) {
    buf[0] = kSentinel;
    VELK_LIBLIN(&line, &none, buf, &kRead, &kLibrary);
    EXPECT_EQ(buf[0], kSentinel) << none;
  }
}

TEST_F(StoreRecords, ABlankRecordIsEightyBlanksAnywhere) {
  library({"HEADER", std::string(80, 'Z')});
  // Record 2 exists and is overwritten. Record 5 lies beyond the end of the two-record file, so
  // writing it also brings records 3 and 4 into being, and these must be blank too.
  const int64_t r2 = 2, r5 = 5;
  VELK_BLKREC(&r2, &kLibrary);
  VELK_BLKREC(&r5, &kLibrary);
  EXPECT_EQ(velk_unit_flush(kLibrary), VELK_UNIT_OK);
  EXPECT_EQ(read_file("fort.19"), text_records({"HEADER", "", "", "", ""}));
}

// ---- the library units --------------------------------------------------------

struct DeffleCase {
  int64_t runmode;
  int64_t index;
  int unit;  // 0: none connected
};

TEST_F(StoreRecords, TheRunModeAndIndexChooseTheUnitToConnect) {
  // Run modes 0, 3 and the negative ones connect a unit, while 1, 2, 4 and 100 connect none. Index
  // 2 chooses unit 20, and the other indexes tried, even 0, 3 and -2, fall to unit 19.
  const DeffleCase cases[] = {
      {0, 1, 19}, {0, 2, 20}, {0, 0, 19}, {0, 3, 19}, {0, -2, 19},
      {-1, 1, 19}, {-1, 2, 20}, {3, 1, 19}, {3, 2, 20}, {-5, 2, 20},
      {1, 1, 0}, {1, 2, 0}, {2, 1, 0}, {2, 2, 0}, {4, 1, 0}, {100, 2, 0},
  };
  for (const DeffleCase &c : cases) {
    SCOPED_TRACE("run mode " + std::to_string(c.runmode) + ", index " + std::to_string(c.index));
    // Each row starts afresh and without either file, because a connection or file left by the row
    // before would be mistaken for this row's.
    reset_velk();
    VELK_VELKBK();
    std::remove("fort.19");
    std::remove("fort.20");
    DMS_GLOBAL.WORD[34] = c.runmode;
    // Taken after the run mode is set, so that any difference found later is the work of
    // VELK_DEFFLE.
    const BlockImage before = BlockImage::now();
    // The first two arguments are not looked at.
    VELK_DEFFLE(nullptr, nullptr, &c.index);
    EXPECT_TRUE(BlockImage::now().changed_since(before).empty());
    EXPECT_EQ(velk_unit_connected(19, nullptr, 0), c.unit == 19 ? VELK_UNIT_DIRECT : VELK_UNIT_NONE);
    EXPECT_EQ(velk_unit_connected(20, nullptr, 0), c.unit == 20 ? VELK_UNIT_DIRECT : VELK_UNIT_NONE);
    // Connecting alone creates the file, before any record is written.
    EXPECT_EQ(file_exists("fort.19"), c.unit == 19);
    EXPECT_EQ(file_exists("fort.20"), c.unit == 20);
    EXPECT_EQ(DMS_GLOBAL.WORD[34], c.runmode);  // read, never written
  }
}

TEST_F(StoreRecords, TheUnitNumbersAreFixedWhateverLupairHolds) {
  // These differ from the usual units, so a routine that went by LUPAIR would connect 41 for index
  // 2 and not 20.
  VELK_LUNITS.LUPAIR[0] = 40;
  VELK_LUNITS.LUPAIR[1] = 41;
  const int64_t two = 2;
  VELK_DEFFLE(nullptr, nullptr, &two);
  EXPECT_EQ(velk_unit_connected(20, nullptr, 0), VELK_UNIT_DIRECT);
  EXPECT_EQ(velk_unit_connected(41, nullptr, 0), VELK_UNIT_NONE);
}

TEST_F(StoreRecords, ConnectingKeepsAnExistingLibraryAndAConnectionAsTheyAre) {
  const std::string file = text_records({header(1, 3, 12, 10), dir_line("ABC", 12, 5)});
  write_file("fort.19", file);
  const int64_t one = 1;
  VELK_DEFFLE(nullptr, nullptr, &one);
  EXPECT_EQ(read_file("fort.19"), file);

  VELK_IFHEAD.LAYOUT = 1;
  const int64_t rec = 3;
  std::vector<int64_t> name = words("NEW", 6);
  int64_t start = 20, count = 2;
  VELK_DIRLIN(&rec, name.data(), &start, &count, &kWrite, &kLibrary);
  // A second connect keeps the connection and what was written through it.
  VELK_DEFFLE(nullptr, nullptr, &one);
  // Read without a flush by the test: the new record must be in the file by the time the second
  // connect returns.
  EXPECT_EQ(read_file("fort.19"), file + record("NEW       20     2") + "\n");
}

TEST_F(StoreRecords, TheHostsNameForAUnitIsTheFileConnected) {
  // The name has to be assigned before the unit is connected. It then takes the place of fort.20,
  // which is not even created.
  ASSERT_EQ(velk_unit_assign(20, "second.lib"), VELK_UNIT_OK);
  const int64_t two = 2;
  VELK_DEFFLE(nullptr, nullptr, &two);
  char name[32] = "";
  EXPECT_EQ(velk_unit_connected(20, name, sizeof name), VELK_UNIT_DIRECT);
  EXPECT_STREQ(name, "second.lib");
  EXPECT_FALSE(file_exists("fort.20"));
}

}  // namespace
