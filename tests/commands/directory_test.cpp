// directory_test.cpp -- the directory report (DIR).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

// Checks the directory report by building a library file, loading it into the shared VELK_IFHEAD
// fields, running DIR and comparing the terminal lines with literal text. Small hand-computed
// libraries cover which parts of the report appear and whether nouns are singular or plural,
// handwritten directory lines cover field parsing, and the generated Numbered libraries cover
// volume and a failure part way through. The report must leave the file and header fields as they
// were, though it moves VELK_WORDS.IDIR past the last directory line. Unit 19 has to be closed
// before another library is loaded in the same test.
class CommandDirectory : public CommandTest {};

TEST_F(CommandDirectory, ReportsTheInsertsTheSpaceUsedAndWhatAPackWouldGiveBack) {
  struct Case {
    const char *what;
    std::vector<std::string> recs;
    int64_t maxrec;
    std::vector<std::string> report;
  };
  // The used count is NXTREC minus 1 and includes the header, the whole allocated directory and
  // the lines of deleted entries. In the first case that is 1 + 10 + 5 + 2 + 3 = 21, of which X's
  // 2 are recoverable. Parts with nothing to say drop out: no heading without a live insert, no
  // directory count when no line is used, no library-record line when the deleted entries held no
  // lines. A value of seven digits, such as 1234567, prints as six asterisks.
  const Case cases[] = {
      {"the example",
       library(10, {{"ABC", {"1", "2", "3", "4", "END"}}, {"X", {"1", "END"}, true}, {"XYZ12", {"1", "2", "END"}}}),
       1000,
       {
           "",
           " NAME     LENGTH",
           "",
           " ABC          5",
           " XYZ12        3",
           "",
           " NUMBER OF INSERTS:      2",
           "      3 DIRECTORY LINES USED/    10 ALLOCATED.",
           "     21 LIBRARY RECORDS USED/  1000 ALLOCATED.",
           "",
           " THERE ARE:      2 RECOVERABLE LIBRARY RECORDS.",
           "                 1 RECOVERABLE DIRECTORY RECORD.",
       }},
      {"an empty library",
       {header(0, 2, 12, 10)},
       1000,
       {"", " NUMBER OF INSERTS:      0", "     11 LIBRARY RECORDS USED/  1000 ALLOCATED."}},
      {"every entry deleted",
       library(5, {{"A", {"END"}, true}, {"B", {"1", "2", "END"}, true}}),
       99,
       {
           "",
           " NUMBER OF INSERTS:      0",
           "      2 DIRECTORY LINES USED/     5 ALLOCATED.",
           "     10 LIBRARY RECORDS USED/    99 ALLOCATED.",
           "",
           " THERE ARE:      4 RECOVERABLE LIBRARY RECORDS.",
           "                 2 RECOVERABLE DIRECTORY RECORDS.",
       }},
      {"one directory line",
       library(3, {{"ONLY", {"L1", "END"}}}),
       1000,
       {
           "",
           " NAME     LENGTH",
           "",
           " ONLY         2",
           "",
           " NUMBER OF INSERTS:      1",
           "      1 DIRECTORY LINE USED/     3 ALLOCATED.",
           "      6 LIBRARY RECORDS USED/  1000 ALLOCATED.",
       }},
      {"the first live entry after deleted ones",
       library(4, {{"A", {"END"}, true}, {"B", {"1", "END"}, true}, {"C", {"1", "2", "END"}}}),
       1000,
       {
           "",
           " NAME     LENGTH",
           "",
           " C            3",
           "",
           " NUMBER OF INSERTS:      1",
           "      3 DIRECTORY LINES USED/     4 ALLOCATED.",
           "     11 LIBRARY RECORDS USED/  1000 ALLOCATED.",
           "",
           " THERE ARE:      3 RECOVERABLE LIBRARY RECORDS.",
           "                 2 RECOVERABLE DIRECTORY RECORDS.",
       }},
      {"one recoverable record",
       library(3, {{"A", {"END"}}, {"B", {"END"}, true}}),
       1000,
       {
           "",
           " NAME     LENGTH",
           "",
           " A            1",
           "",
           " NUMBER OF INSERTS:      1",
           "      2 DIRECTORY LINES USED/     3 ALLOCATED.",
           "      6 LIBRARY RECORDS USED/  1000 ALLOCATED.",
           "",
           " THERE ARE:      1 RECOVERABLE LIBRARY RECORD.",
           "                 1 RECOVERABLE DIRECTORY RECORD.",
       }},
      {"deleted entries without lines",
       library(3, {{"A", {}, true}, {"B", {}, true}}),
       1000,
       {
           "",
           " NUMBER OF INSERTS:      0",
           "      2 DIRECTORY LINES USED/     3 ALLOCATED.",
           "      4 LIBRARY RECORDS USED/  1000 ALLOCATED.",
           "                 2 RECOVERABLE DIRECTORY RECORDS.",
       }},
      {"a number too wide for its field",
       library(2, {{"\xC9t\xE9", {"END"}}}),
       1234567,
       {
           "",
           " NAME     LENGTH",
           "",
           " \xC9t\xE9          1",
           "",
           " NUMBER OF INSERTS:      1",
           "      1 DIRECTORY LINE USED/     2 ALLOCATED.",
           "      4 LIBRARY RECORDS USED/****** ALLOCATED.",
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case leaves its library connected to unit 19, so the unit is released before
    // the file is replaced.
    velk_unit_close(19);
    load(c.recs);
    const std::string before = read_file(path("lib19"));
    // A copy taken before the report runs, since DIR works from the same global structure and a
    // reference would compare the fields with themselves.
    const velk_ifhead head = VELK_IFHEAD;
    EXPECT_EQ(directory(c.maxrec), c.report);
    EXPECT_EQ(read_file(path("lib19")), before);
    EXPECT_EQ(VELK_IFHEAD.NXTREC, head.NXTREC);
    EXPECT_EQ(VELK_IFHEAD.NLINES, head.NLINES);
    // Directory lines start at record 2, so a finished walk leaves IDIR at NLINES + 2. Deleted
    // lines are walked too: the first case has three lines, one of them deleted, and ends at 5.
    EXPECT_EQ(VELK_WORDS.IDIR, head.NLINES + 2);
  }
}

TEST_F(CommandDirectory, ListsEachLineAsItsFieldsRead) {
  // Directory lines written by hand in every form the fields may take
  // (name, columns 7-12, columns 13-18, what follows); each is listed with
  // the count its fields give, and only lines with a start record count as
  // inserts.
  struct Line {
    // The first three pieces are 6, 6 and 6 characters wide, so each literal must keep its exact
    // padding for the later columns to fall in place.
    const char *name, *start, *count, *tail;
    const char *listed;  // its report line, or "" for a deleted entry
  };
  // A zero start record marks a line as deleted, not its name or its count. NONE has count 0 but
  // start 12 and is listed, while NOLINE has an ordinary name and start 0 and is not. Blanks
  // inside a field are skipped, so INNER's "   1 2" reads as 12.
  const Line lines[] = {
      {"PLAIN ", "    12", "     3", "", " PLAIN        3"},
      {"NONE  ", "    12", "     0", "", " NONE         0"},
      {"ZEROS ", "000012", "000003", "", " ZEROS        3"},
      {"WIDE  ", "999999", "999999", "", " WIDE    999999"},
      {"SIGNED", "   +12", "    +3", "", " SIGNED       3"},
      {"INNER ", "  1 2 ", "   1 2", "", " INNER       12"},
      {"TAIL  ", "    12", "     7", " trailing text", " TAIL         7"},
      {"LEGACY", "   12 ", "   5  ", "", " LEGACY       5"},  // column 18 blank: columns 7-11 and 12-16
      {" EMPTY", "     0", "     4", "", ""},
      {"NOLINE", "     0", "     0", "", ""},
  };
  // The header must agree with the table: ten lines in a directory of ten, so the next directory
  // record is 12, with text reaching up to record 39.
  std::vector<std::string> recs = {header(static_cast<int64_t>(std::size(lines)), 12, 40, 10)};
  std::vector<std::string> listed;
  for (const Line &l : lines) {
    recs.push_back(record(std::string(l.name) + l.start + l.count + l.tail));
    if (*l.listed) listed.push_back(l.listed);
  }
  recs.resize(11, record(""));
  // Fills the text area up to NXTREC 40 so that the file holds as many records as its header
  // claims.
  for (int i = 12; i <= 39; ++i) recs.push_back(record("TEXT"));
  load(recs);
  const std::vector<std::string> report = directory();
  // Guards the iterator range below: a report that is too short stops the test here instead of
  // being read past its end.
  ASSERT_GE(report.size(), 3 + listed.size() + 1);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 3, report.begin() + 3 + static_cast<long>(listed.size())), listed);
  // Three heading lines, eight listed lines and a blank come first, which puts the insert count at
  // index 12.
  EXPECT_EQ(report[4 + listed.size()], " NUMBER OF INSERTS:      8");
  // The 4 is the count field of the " EMPTY" line; NOLINE adds 0 records but still counts as the
  // second recoverable directory record.
  EXPECT_EQ(report[report.size() - 2], " THERE ARE:      4 RECOVERABLE LIBRARY RECORDS.");
  EXPECT_EQ(report.back(), "                 2 RECOVERABLE DIRECTORY RECORDS.");
}

// Entries N00000, N00001, ... of 1 to 3 lines, every seventh deleted, and
// the listing lines of the live ones.
struct Numbered {
  std::vector<Entry> entries;
  std::vector<std::string> listed;
  // Totals over the deleted entries: how many there are, and how many text records they hold.
  int64_t deleted = 0, recoverable = 0;

  explicit Numbered(int n) {
    for (int i = 0; i < n; ++i) {
      char name[8], line[32];
      std::snprintf(name, sizeof name, "N%05d", i);
      // The END line added next counts towards the length, so entry 0 has 1 line, entry 1 has 2,
      // entry 2 has 3 and entry 3 has 1 again.
      std::vector<std::string> lines(static_cast<size_t>(i % 3), "TEXT");
      lines.push_back("END");
      // Deletes entries 3, 10, 17 and so on. Because 7 and 3 share no factor, the deleted entries
      // also run through all three lengths.
      const bool gone = i % 7 == 3;
      entries.push_back({name, lines, gone});
      // The name is exactly six characters, so it needs no padding here; the length is
      // right-aligned in six columns, as in " N00001       2".
      std::snprintf(line, sizeof line, " %s  %6zu", name, lines.size());
      if (gone) {
        ++deleted;
        recoverable += static_cast<int64_t>(lines.size());
      } else {
        listed.push_back(line);
      }
    }
  }
};

TEST_F(CommandDirectory, ListsALongDirectoryWholeAndInOrder) {
  // More listing lines than the report unit holds before it hands them over.
  const Numbered d(6000);
  load(library(6000, d.entries));
  const std::vector<std::string> report = directory(99999);
  // Three heading lines come before the listing and seven lines after it. Of 6000 entries 857 are
  // deleted, so 5143 are listed and the report has 5153 lines.
  ASSERT_EQ(report.size(), 3 + d.listed.size() + 7);
  EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + 3),
            (std::vector<std::string>{"", " NAME     LENGTH", ""}));
  // Compared with one boolean so that a mismatch does not print thousands of lines; the size check
  // above keeps the second range within the report.
  EXPECT_TRUE(std::equal(d.listed.begin(), d.listed.end(), report.begin() + 3));
  char count[64], recoverable[64], deleted[64];
  std::snprintf(count, sizeof count, " NUMBER OF INSERTS: %6zu", d.listed.size());
  std::snprintf(recoverable, sizeof recoverable, " THERE ARE: %6lld RECOVERABLE LIBRARY RECORDS.",
                static_cast<long long>(d.recoverable));
  std::snprintf(deleted, sizeof deleted, "            %6lld RECOVERABLE DIRECTORY RECORDS.",
                static_cast<long long>(d.deleted));
  // Lengths 1, 2 and 3 repeat 2000 times, giving 12000 text records; with the header and 6000
  // directory records that makes 18001 used.
  EXPECT_EQ(std::vector<std::string>(report.end() - 7, report.end()),
            (std::vector<std::string>{"", count, "   6000 DIRECTORY LINES USED/  6000 ALLOCATED.",
                                      "  18001 LIBRARY RECORDS USED/ 99999 ALLOCATED.", "", recoverable, deleted}));
  EXPECT_EQ(VELK_WORDS.IDIR, 6002);
}

TEST_F(CommandDirectory, AnUnreadableLineEndsTheReportBeforeItsCounts) {
  // The line at record 602 holds a letter in its count, far past the first
  // live entry: the process ends there, and what the report wrote before
  // is at most the heading and listing lines in order, never a count.
  const Numbered d(800);
  std::vector<std::string> recs = library(800, d.entries);
  // Entry i sits at record i + 2, so this replaces live entry N00600. The X falls in column 18,
  // the last column of the count field.
  recs[601] = record("BAD      901    1X");
  load(recs);
  const int64_t maxrec = 9999;
  // EXPECT_EXIT runs the call in a child process, so the test goes on after the exit and can read
  // what the child wrote to the terminal file. The pattern allows a single line of error text, and
  // it must name the record.
  EXPECT_EXIT(VELK_DIR(&maxrec), ::testing::ExitedWithCode(2), "^velk: [^\n]*record 602[^\n]*\n$");
  const std::vector<std::string> written = terminal();
  // Output may still have been held back when the process ended, so an empty terminal is accepted
  // as well as a partial listing.
  if (written.empty()) return;
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 3),
            (std::vector<std::string>{"", " NAME     LENGTH", ""}));
  // Bounds the comparison below, which walks d.listed for as many lines as were written. A count
  // line among them would fail it.
  ASSERT_LE(written.size() - 3, d.listed.size());
  EXPECT_TRUE(std::equal(written.begin() + 3, written.end(), d.listed.begin()));
}

TEST_F(CommandDirectory, ReadsALegacyDirectory) {
  // The last argument selects the legacy layout. The totals follow the same sums as in the current
  // one: 1 + 4 + 3 + 1 = 9 records used.
  load(library(4, {{"OLD", {"1", "2", "END"}}, {"GONE", {"END"}, true}}, true));
  EXPECT_EQ(directory(), (std::vector<std::string>{
                             "",
                             " NAME     LENGTH",
                             "",
                             " OLD          3",
                             "",
                             " NUMBER OF INSERTS:      1",
                             "      2 DIRECTORY LINES USED/     4 ALLOCATED.",
                             "      9 LIBRARY RECORDS USED/  1000 ALLOCATED.",
                             "",
                             " THERE ARE:      1 RECOVERABLE LIBRARY RECORD.",
                             "                 1 RECOVERABLE DIRECTORY RECORD.",
                         }));
}

}  // namespace
