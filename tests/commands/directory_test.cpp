// directory_test.cpp -- the directory report (DIR).
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

// Each report is checked line for line against a hand-built library, so every figure can be worked
// out from NLINES, NXTREC and the directory lines alone.
class CommandDirectory : public CommandTest {};

// The records used are NXTREC - 1, directory included. In the first case a directory of 10 puts
// the first insert at record 12; 5 + 2 + 3 lines bring NXTREC to 22, so 21 are used. The deleted X
// gives back its 2 records and its directory line, but still counts among the 3 directory lines
// used.
TEST_F(CommandDirectory, ReportsTheInsertsTheSpaceUsedAndWhatAPackWouldGiveBack) {
  struct Case {
    const char *what;
    std::vector<std::string> recs;
    int64_t maxrec;
    std::vector<std::string> report;
  };
  // The cases cover the parts of the report that come and go: the name list needs a live insert,
  // the directory count needs a directory line, and the recoverable part needs a deleted entry.
  // With two deleted entries of no lines the sentence about library records drops out and the
  // directory count stands alone. The nouns turn singular at 1, and 1234567 does not fit six
  // columns, so asterisks take its place. The empty library is a header record alone, with no
  // directory record to read.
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
    // From the second pass on, unit 19 is still connected to the library of the case before; it is
    // let go before load writes lib19 again and reconnects it.
    velk_unit_close(19);
    load(c.recs);
    const std::string before = read_file(path("lib19"));
    // A copy of the header fields as loaded, so that the comparisons below have the values from
    // before the report.
    const velk_ifhead head = VELK_IFHEAD;
    EXPECT_EQ(directory(c.maxrec), c.report);
    EXPECT_EQ(read_file(path("lib19")), before);
    EXPECT_EQ(VELK_IFHEAD.NXTREC, head.NXTREC);
    EXPECT_EQ(VELK_IFHEAD.NLINES, head.NLINES);
    // The directory lines are records 2 to NLINES + 1, and the report leaves IDIR one past the
    // last: 5 for the three lines of the first case, 2 for the empty library.
    EXPECT_EQ(VELK_WORDS.IDIR, head.NLINES + 2);
  }
}

TEST_F(CommandDirectory, ReadsALegacyDirectory) {
  // Five-column fields must give the same report as six-column ones. OLD takes records 6 to 8 and
  // GONE record 9, so NXTREC is 10 and 9 records are used.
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
