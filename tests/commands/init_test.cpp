// init_test.cpp -- making the library unit an empty library (INI): the
// size word, the question and its answer, and what is written.
#include <filesystem>
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

// Checks INI in the order it works: the size word is examined first, then the question is printed
// and one answer read, and after a yes the header and blank directory are written. Each way of
// stopping before the write must leave the file as it was. The ini() helper passes the command
// line and record limit and returns the status, while answers come from a file that stands in for
// terminal input and has to be in place before the call.
class CommandInit : public CommandTest {
 protected:
  int64_t ini(const std::string &line, int64_t maxrec = 1000) {
    const Words20 cmd = command(line);
    // A value the tests never expect, so a command that returns without setting a status fails the
    // comparison.
    int64_t status = -1;
    VELK_INI(cmd.data(), &status, &maxrec);
    return status;
  }

  // A library of one insert in a directory of 3: six records.
  static std::vector<std::string> existing() { return library(3, {{"A", {"A1", "END"}}}); }
};

const std::vector<std::string> kQuestion = {
    "",
    " IF THE INITIALIZE COMMAND IS USED, ALL INSERTS",
    " IN THE LIBRARY WILL BE LOST.  DO YOU WANT TO",
    " INITIALIZE THE LIBRARY? (Y/N)",
};

TEST_F(CommandInit, ASizeWordThatCannotBeUsedIsRefusedBeforeTheQuestion) {
  struct Case {
    std::string line;
    int64_t maxrec, status;
  };
  // A size n needs n + 1 records, so with MAXREC 10 the size 10 is refused. Zero is reported as 3
  // even when MAXREC is 0 too. A tab does not separate words, so "INI\t5" has no size word. Where
  // a word holds bad characters, the results fit a reading from the right in which the first
  // non-digit decides: "A-" meets the minus and gives 4, "-A" meets the letter and gives 5.
  const Case cases[] = {
      {"INI", 1000, 1},
      {"", 1000, 1},
      {"INI 0", 1000, 3},
      {"INI 000", 1000, 3},
      {"INI 0", 0, 3},
      {"INI 10", 10, 6},
      {"INI 11", 10, 6},
      {"INI 9999999999999999", 1000, 6},
      {"I 999999999999999999", 1000, 6},
      {"INI99999999999999999", 1000, 1},
      {"INI\t5", 1000, 1},
      {"INI 999998", 5000000, 6},  // NXTREC would need seven digits
      {"INI -5", 1000, 4},
      {"INI 5-", 1000, 4},
      {"INI A-", 1000, 4},
      {"INI 5A", 1000, 5},
      {"INI -A", 1000, 5},
      {"INI +5", 1000, 5},
  };
  load(existing());
  const std::string before = read_file(path("lib19"));
  // No answer file exists: reading one would end the process.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line + " MAXREC " + std::to_string(c.maxrec));
    // A marker no directory walk would leave, showing that a refused command does not touch the
    // cursor.
    VELK_WORDS.IDIR = -7;
    EXPECT_EQ(ini(c.line, c.maxrec), c.status);
    EXPECT_EQ(terminal(), std::vector<std::string>{});
    EXPECT_EQ(VELK_IFHEAD.NDIRSZ, 3);
    EXPECT_EQ(VELK_IFHEAD.NXTREC, 7);
    EXPECT_EQ(VELK_IFHEAD.NLINES, 1);
    EXPECT_EQ(VELK_WORDS.IDIR, -7);
  }
  EXPECT_EQ(read_file(path("lib19")), before);
}

TEST_F(CommandInit, OnlyAnAnswerBeginningWithYConfirms) {
  struct Case {
    std::string answer;
    int64_t status;
  };
  // The first character alone decides, in either case. Leading blanks and tabs are not skipped, so
  // " Y" is a no, as is an empty line.
  const Case cases[] = {
      {"Y", 0}, {"y", 0}, {"yes please", 0}, {"Yn", 0}, {"Y\r", 0},
      {"", 2},  {"N", 2}, {"n", 2},          {" Y", 2}, {"\tY", 2}, {"X", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("answer \"" + c.answer + "\"");
    // An earlier case may have rewritten the library, so each one starts again from a newly loaded
    // file.
    velk_unit_close(19);
    load(existing());
    const std::string before = read_file(path("lib19"));
    answer(c.answer);
    EXPECT_EQ(ini("INI 2"), c.status);
    EXPECT_EQ(terminal(), kQuestion);
    if (c.status == 2) {
      EXPECT_EQ(read_file(path("lib19")), before);
      EXPECT_EQ(VELK_IFHEAD.NDIRSZ, 3);
      EXPECT_EQ(VELK_IFHEAD.NXTREC, 7);
    } else {
      EXPECT_EQ(records()[0], header(0, 2, 4, 2));
    }
  }
}

TEST_F(CommandInit, WritesTheHeaderAndBlankDirectoryAndLeavesTheRecordsAfterIt) {
  const std::vector<std::string> old = existing();
  load(old);
  answer("Y");
  EXPECT_EQ(ini("INI 2 MORE WORDS"), 0);
  // The old library has directory records 2 to 4 and text in 5 and 6. A size of 2 rewrites records
  // 1 to 3; A1 and END stay in the file but lie beyond the new NXTREC of 4. The extra words on the
  // command are ignored.
  std::vector<std::string> expected = old;
  expected[0] = header(0, 2, 4, 2);
  expected[1] = kBlankRecord;
  expected[2] = kBlankRecord;
  EXPECT_EQ(records(), expected);
  EXPECT_EQ(VELK_IFHEAD.NLINES, 0);
  EXPECT_EQ(VELK_IFHEAD.NXTDIR, 2);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 4);
  EXPECT_EQ(VELK_IFHEAD.NDIRSZ, 2);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
  // Discards the question, so that directory() returns the report's lines alone.
  terminal();
  EXPECT_EQ(directory(), (std::vector<std::string>{"", " NUMBER OF INSERTS:      0",
                                                   "      3 LIBRARY RECORDS USED/  1000 ALLOCATED."}));
}

TEST_F(CommandInit, ASizeOneBelowMaxrecIsAccepted) {
  connect_library();
  answer("y");
  EXPECT_EQ(ini("INI 0009", 10), 0);
  // Nine directory records and the header fill all ten allowed records, leaving NXTREC at 11, one
  // past the limit. Leading zeros in "0009" do not matter.
  std::vector<std::string> expected(10, kBlankRecord);
  expected[0] = header(0, 2, 11, 9);
  EXPECT_EQ(records(), expected);
}

TEST_F(CommandInit, TheLargestSizeTheHeaderCanHoldIsAccepted) {
  connect_library();
  answer("Y");
  EXPECT_EQ(ini("INI 999997", 5000000), 0);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 999999);
  // A record takes 81 bytes, 80 characters and a newline. The file is about 81 million bytes long,
  // so its size and its first and last records are checked instead of its whole content.
  EXPECT_EQ(std::filesystem::file_size(path("lib19")), 999998u * 81);
  EXPECT_EQ(record_at(path("lib19"), 1), header(0, 2, 999999, 999997));
  EXPECT_EQ(record_at(path("lib19"), 999998), kBlankRecord);
}

TEST_F(CommandInit, ALegacyLibraryComesOutInTheCurrentLayout) {
  load(library(3, {{"OLD", {"END"}}}, true));
  // Makes sure the library really was loaded as legacy; otherwise the LAYOUT check after INI would
  // prove nothing.
  ASSERT_NE(VELK_IFHEAD.LAYOUT, 1);
  answer("Y");
  EXPECT_EQ(ini("INI 3"), 0);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
  EXPECT_EQ(records()[0], header(0, 2, 5, 3));
}

TEST_F(CommandInit, TheEndOfTheTerminalInputEndsTheProcessWithTheLibraryUntouched) {
  load(existing());
  const std::string before = read_file(path("lib19"));
  // An input file without any line differs from an empty answer: the empty line is a refusal with
  // status 2, while the end of input ends the process.
  write_file(path("answer"), "");
  ASSERT_EQ(velk_unit_open_read(kLui, nullptr), VELK_UNIT_OK);
  EXPECT_EXIT(ini("INI 2"), ::testing::ExitedWithCode(2), "^velk: [^\n]*\n$");
  // The question was printed by the child process before its read failed, and the library must
  // still be byte for byte the same.
  EXPECT_EQ(terminal(), kQuestion);
  EXPECT_EQ(read_file(path("lib19")), before);
}

}  // namespace
