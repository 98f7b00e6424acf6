// lookup_test.cpp -- finding an insert by name (CHE) and counting the
// inserts (NUM), and what both leave in the shared fields.
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

constexpr int64_t kUntouched = -777;

class CommandLookup : public CommandTest {
 protected:
  // Directory: ABC (3 lines), a deleted entry (2), AB (1), ABCDEF (4),
  // XYZ12 (2).
  void SetUp() override {
    CommandTest::SetUp();
    if (HasFatalFailure()) return;
    load(library(10, {{"ABC", {"A1", "A2", "END"}},
                      {"GONE", {"G1", "END"}, true},
                      {"AB", {"END"}},
                      {"ABCDEF", {"F1", "F2", "F3", "END"}},
                      {"XYZ12", {"X1", "END"}}}));
  }

  int64_t che(const std::string &line, Words20 *name) {
    const Words20 cmd = command(line);
    int64_t status = -1;
    VELK_CHE(cmd.data(), name->data(), &status);
    return status;
  }
};

// Libraries of other shapes, each written by the test itself.
class CommandLookupFile : public CommandTest {};

TEST_F(CommandLookup, FindsTheFirstEntryWhoseSixCharactersMatch) {
  struct Case {
    std::string line;
    int64_t status, idir, inslen;
    std::string name;  // the name buffer's first eight positions
  };
  const Case cases[] = {
      {"CHE ABC", 0, 2, 3, "ABC   ##"},
      {"CHE AB", 0, 4, 1, "AB    ##"},
      {"CHE ABCDEF", 0, 5, 4, "ABCDEF##"},
      {"CHE ABCDEFGH", 0, 5, 4, "ABCDEFGH"},  // the name is its first six characters
      {"CHE XYZ12", 0, 6, 2, "XYZ12 ##"},
      {"   CHE    XYZ12   MORE", 0, 6, 2, "XYZ12 ##"},
      // Not found: IDIR past the last line, INSLEN the last line's count.
      {"CHE abc", 1, 7, 2, "abc   ##"},
      {"CHE EMPTY", 1, 7, 2, "EMPTY ##"},  // a deleted entry never matches
      {"CHE ABCD", 1, 7, 2, "ABCD  ##"},
      {"CHE \xC1\xC2\xC3", 1, 7, 2, "\xC1\xC2\xC3   ##"},
      // No name: the command word stays unpadded, IDIR and INSLEN alone.
      {"CHE", 2, kUntouched, kUntouched, "CHE#####"},
      {"", 2, kUntouched, kUntouched, "########"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    VELK_WORDS.IDIR = kUntouched;
    VELK_IFCHEK.INSLEN = kUntouched;
    Words20 name = name_buffer();
    EXPECT_EQ(che(c.line, &name), c.status);
    EXPECT_EQ(VELK_WORDS.IDIR, c.idir);
    EXPECT_EQ(VELK_IFCHEK.INSLEN, c.inslen);
    EXPECT_EQ(text_of(name.data(), 8), c.name);
    EXPECT_EQ(text_of(name.data() + 8, 12), std::string(12, '#'));
  }
}

TEST_F(CommandLookup, LeavesTheFullLengthOfALongNameInNchar) {
  Words20 name = name_buffer();
  EXPECT_EQ(che("CHE ABCDEFGHIJKLMNOP", &name), 0);
  EXPECT_EQ(VELK_WORDS.NCHAR, 16);
  EXPECT_EQ(text_of(name.data(), name.size()), "ABCDEFGHIJKLMNOP####");
}

TEST_F(CommandLookup, ANameWordOfMalformedCharacterWordsMatchesNothing) {
  // Byte for byte "ABC", but the words are not in character-word form.
  Words20 cmd = command("CHE ABC");
  for (int i = 4; i < 7; ++i) cmd[static_cast<size_t>(i)] &= 0xFF;
  Words20 name = name_buffer();
  int64_t status = -1;
  VELK_CHE(cmd.data(), name.data(), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(VELK_WORDS.IDIR, 7);
}

TEST_F(CommandLookup, CountsLiveEntriesAndLeavesTheCursorPastTheDirectory) {
  int64_t count = kUntouched;
  VELK_NUM(&count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(VELK_WORDS.IDIR, 7);
}

TEST_F(CommandLookupFile, AnEmptyDirectoryIsWalkedWithoutReadingARecord) {
  // NLINES 0 in a file that holds only its header: a read of record 2
  // would end the process.
  load({header(0, 2, 12, 10)});
  VELK_IFCHEK.INSLEN = kUntouched;
  Words20 name = name_buffer();
  const Words20 cmd = command("CHE ABC");
  int64_t status = -1, count = kUntouched;
  VELK_CHE(cmd.data(), name.data(), &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(VELK_WORDS.IDIR, 2);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, kUntouched);
  VELK_WORDS.IDIR = kUntouched;
  VELK_NUM(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VELK_WORDS.IDIR, 2);
}

TEST_F(CommandLookupFile, LegacyDirectoryLinesAreFoundWithTheirCounts) {
  load(library(5, {{"OLD", {"L1", "L2", "END"}}, {"GONE", {"END"}, true}, {"LAST", {"END"}}}, true));
  ASSERT_NE(VELK_IFHEAD.LAYOUT, 1);
  Words20 name = name_buffer();
  const Words20 cmd = command("CHE OLD");
  int64_t status = -1, count = -1;
  VELK_CHE(cmd.data(), name.data(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 3);
  VELK_NUM(&count);
  EXPECT_EQ(count, 2);
}

TEST_F(CommandLookupFile, LegacyLinesOfEveryFormGiveTheAnswersOfTheirFields) {
  // Directory records 2-9; the lines with a sign or with text past column
  // 16 read as their fields say, whichever way the walk reads them.
  std::vector<std::string> recs = library(
      8, {{"AAA", {"END"}}, {"BBB", {"B1", "END"}}, {"CCC", {"END"}}, {"DDD", {"END"}}, {"EEE", {"E1", "E2", "END"}}},
      true);
  recs[2] = record("BBB     +11   +2");
  recs[3] = record("CCC      13    1 text past column 16");
  recs[4] = record("DDD   1  4     1");
  load(recs);
  ASSERT_NE(VELK_IFHEAD.LAYOUT, 1);
  struct Case {
    std::string line;
    int64_t status, idir, inslen;
  };
  const Case cases[] = {{"CHE AAA", 0, 2, 1}, {"CHE BBB", 0, 3, 2}, {"CHE CCC", 0, 4, 1},
                        {"CHE DDD", 0, 5, 1}, {"CHE EEE", 0, 6, 3}, {"CHE ZZZ", 1, 7, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const Words20 cmd = command(c.line);
    Words20 name = name_buffer();
    int64_t status = -1;
    VELK_CHE(cmd.data(), name.data(), &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(VELK_WORDS.IDIR, c.idir);
    EXPECT_EQ(VELK_IFCHEK.INSLEN, c.inslen);
  }
}

TEST_F(CommandLookupFile, ADamagedDirectoryEndsTheProcessWithOneReport) {
  struct Case {
    const char *what;
    std::vector<std::string> recs;
  };
  std::vector<std::string> bad_count = library(3, {{"ABC", {"END"}}, {"XYZ", {"END"}}});
  bad_count[2] = record("XYZ      6   1X");
  // A line that does not match is read all the same.
  std::vector<std::string> bad_start = library(3, {{"ABC", {"END"}}, {"BAD", {"END"}}, {"XYZ", {"END"}}});
  bad_start[2] = record("BAD    +-6     1");
  std::vector<std::string> short_directory = {header(3, 5, 6, 3), dir_line("ABC", 5, 1)};
  std::vector<std::string> bad_legacy = library(3, {{"ABC", {"END"}}, {"BAD", {"END"}}, {"XYZ", {"END"}}}, true);
  bad_legacy[2] = record("BAD       6   1X");
  const Case cases[] = {{"a count that is not a number", bad_count},
                        {"a legacy count that is not a number", bad_legacy},
                        {"a start record that is not a number", bad_start},
                        {"NLINES past the end of the file", short_directory}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    load(c.recs);
    const Words20 cmd = command("CHE XYZ");
    EXPECT_EXIT(
        {
          Words20 name = name_buffer();
          int64_t status = -1;
          VELK_CHE(cmd.data(), name.data(), &status);
        },
        ::testing::ExitedWithCode(2), "^velk: [^\n]*\n$");
    EXPECT_EXIT(
        {
          int64_t count = -1;
          VELK_NUM(&count);
        },
        ::testing::ExitedWithCode(2), "^velk: [^\n]*\n$");
    velk_unit_close(19);
  }
}

}  // namespace
