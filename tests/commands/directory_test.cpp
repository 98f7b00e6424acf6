// directory_test.cpp -- the directory report (DIR).
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

class CommandDirectory : public CommandTest {};

TEST_F(CommandDirectory, ReportsTheInsertsTheSpaceUsedAndWhatAPackWouldGiveBack) {
  struct Case {
    const char *what;
    std::vector<std::string> recs;
    int64_t maxrec;
    std::vector<std::string> report;
  };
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
    velk_unit_close(19);
    load(c.recs);
    const std::string before = read_file(path("lib19"));
    const velk_ifhead head = VELK_IFHEAD;
    EXPECT_EQ(directory(c.maxrec), c.report);
    EXPECT_EQ(read_file(path("lib19")), before);
    EXPECT_EQ(VELK_IFHEAD.NXTREC, head.NXTREC);
    EXPECT_EQ(VELK_IFHEAD.NLINES, head.NLINES);
    EXPECT_EQ(VELK_WORDS.IDIR, head.NLINES + 2);
  }
}

TEST_F(CommandDirectory, ListsEachLineAsItsFieldsRead) {
  // Directory lines written by hand in every form the fields may take
  // (name, columns 7-12, columns 13-18, what follows); each is listed with
  // the count its fields give, and only lines with a start record count as
  // inserts.
  struct Line {
    const char *name, *start, *count, *tail;
    const char *listed;  // its report line, or "" for a deleted entry
  };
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
  std::vector<std::string> recs = {header(static_cast<int64_t>(std::size(lines)), 12, 40, 10)};
  std::vector<std::string> listed;
  for (const Line &l : lines) {
    recs.push_back(record(std::string(l.name) + l.start + l.count + l.tail));
    if (*l.listed) listed.push_back(l.listed);
  }
  recs.resize(11, record(""));
  for (int i = 12; i <= 39; ++i) recs.push_back(record("TEXT"));
  load(recs);
  const std::vector<std::string> report = directory();
  ASSERT_GE(report.size(), 3 + listed.size() + 1);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 3, report.begin() + 3 + static_cast<long>(listed.size())), listed);
  EXPECT_EQ(report[4 + listed.size()], " NUMBER OF INSERTS:      8");
  EXPECT_EQ(report[report.size() - 2], " THERE ARE:      4 RECOVERABLE LIBRARY RECORDS.");
  EXPECT_EQ(report.back(), "                 2 RECOVERABLE DIRECTORY RECORDS.");
}

TEST_F(CommandDirectory, ReadsALegacyDirectory) {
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
