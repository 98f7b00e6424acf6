// replace_test.cpp -- replacing an insert (REP): the new text is filed
// before the old entry is deleted, so that a replace that fails, or a
// process that dies on the way, leaves the old insert in the library.
#include <unistd.h>

#include <string>
#include <vector>

#include "command_test.h"
#include "each_failing_call.h"
#include "library_state.h"

namespace {

using namespace velk_cmd;

// Runs REP on small libraries and checks the records, the header fields and what is left of the
// source. Each test loads a library on unit 19 and nearly all supply the new text through source()
// before calling rep(). A successful replace appends the text at NXTREC, takes a new directory
// line and turns the old line into a deleted entry. Where a replace fails or stops, the old
// records are compared one by one with those loaded.
class CommandReplace : public CommandTest {
 protected:
  // A (2 lines) and B (1 line) in a directory of size; NXTREC is size + 5.
  static std::vector<std::string> two_inserts(int64_t size) {
    return library(size, {{"A", {"OLD A", "END"}}, {"B", {"END"}}});
  }
};

TEST_F(CommandReplace, MovesTheInsertToTheEndAndLeavesADeletedEntryBehind) {
  load(two_inserts(5));
  source({"new 1", "new 2", "END"});
  // The old A keeps its records 7-8 and its count of 2, but its entry loses name and start. The
  // new text goes to records 10-12, folded to upper case, which moves NXTREC from 10 to 13.
  EXPECT_EQ(rep("REP A"), 0);
  EXPECT_EQ(records(), (std::vector<std::string>{
                           header(3, 5, 13, 5), dir_line(" EMPTY", 0, 2), dir_line("B", 9, 1),
                           dir_line("A", 10, 3), kBlankRecord, kBlankRecord, record("OLD A"), record("END"),
                           record("END"), record("NEW 1"), record("NEW 2"), record("END")}));
  EXPECT_EQ(VELK_IFHEAD.NLINES, 3);
  EXPECT_EQ(VELK_IFHEAD.NXTDIR, 5);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 13);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 3);
  EXPECT_EQ(VELK_WORDS.IDIR, 4);  // where a lookup of the name would have ended
  EXPECT_EQ(terminal(), std::vector<std::string>{});
}

TEST_F(CommandReplace, OfANameNotInTheLibraryFilesItAsAddWould) {
  load(two_inserts(5));
  source({"c text", "END"});
  EXPECT_EQ(rep("REP C"), 0);
  std::vector<std::string> recs = records();
  // With no old entry to delete, only the add shows: C takes directory record 4 and text records
  // 10-11, so NXTREC goes from 10 to 12.
  EXPECT_EQ(recs[0], header(3, 5, 12, 5));
  EXPECT_EQ(recs[3], dir_line("C", 10, 2));
  EXPECT_EQ(insert_in(recs, "A     "), (std::vector<std::string>{record("OLD A"), record("END")}));
  EXPECT_EQ(rep("REP"), 2);
}

TEST_F(CommandReplace, ALongNameIsTruncatedWithTheAddMessages) {
  load(library(3, {{"ABCDEF", {"END"}}}));
  source({"END"});
  EXPECT_EQ(rep("REP ABCDEFGH"), 0);
  EXPECT_EQ(terminal(), (std::vector<std::string>{" INSERT NAME GREATER THAN 6 CHARACTERS",
                                                  " NAME WILL BE TRUNCATED. SPECIFIED NAME IS: ABCDEFGH"}));
  // The shortened name has to serve for both steps: the old ABCDEF is deleted and the new one
  // filed under the same six characters.
  EXPECT_EQ(records()[1], dir_line(" EMPTY", 0, 1));
  EXPECT_EQ(records()[2], dir_line("ABCDEF", 6, 1));
}

TEST_F(CommandReplace, TheLastFreeDirectoryLineTakesTheNewEntry) {
  load(library(2, {{"A", {"END"}}}));
  source({"END"});
  EXPECT_EQ(rep("REP A"), 0);
  // The directory is records 2 and 3, so 4 means full. The deleted entry still occupies its line,
  // which is why the live count below is 1 and not 2.
  EXPECT_EQ(VELK_IFHEAD.NXTDIR, 4);
  int64_t count = -1;
  VELK_NUM(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(CommandReplace, AFullDirectoryOrLibraryLeavesTheOldInsertInPlace) {
  struct Case {
    const char *what;
    int64_t size, maxrec, status;
    std::string next_line;  // what LUV delivers afterwards
  };
  // With a directory of 5 the new text would take records 10, 11 and 12, and 12 already reaches
  // MAXREC. The source has been read by then, so it must be rewound for NEW 1 to come next; in the
  // first case it was never read.
  const Case cases[] = {
      {"no free directory line: nothing read", 2, 1000, 4, "NEW 1"},
      {"the new text reaches MAXREC: the source rewound", 5, 12, 3, "NEW 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    velk_unit_close(19);
    const std::vector<std::string> before = two_inserts(c.size);
    load(before);
    source({"NEW 1", "NEW 2", "END"});
    const int64_t nxtrec = VELK_IFHEAD.NXTREC;
    EXPECT_EQ(rep("REP A", c.maxrec), c.status);
    std::vector<std::string> recs = records();
    // Only the records that existed before are compared, since text written past them is allowed.
    // The unchanged NXTREC keeps such text outside the library.
    EXPECT_EQ(std::vector<std::string>(recs.begin(), recs.begin() + static_cast<long>(before.size())), before);
    EXPECT_EQ(VELK_IFHEAD.NXTREC, nxtrec);
    EXPECT_EQ(VELK_IFHEAD.NLINES, 2);
    EXPECT_EQ(next_source_line(), c.next_line);
    EXPECT_EQ(call(VELK_CHE, "CHE A"), 0);
    // A's old length of 2; the new text would have given 3.
    EXPECT_EQ(VELK_IFCHEK.INSLEN, 2);
  }
}

TEST_F(CommandReplace, AFullDirectoryLeavesTheFieldsAsTheAddsLookupWould) {
  // The add step looks for a name no longer in the directory: it reads
  // every line, so IDIR ends past the last and INSLEN holds its count.
  load(library(3, {{"A", {"A1", "END"}}, {"B", {"END"}}, {"C", {"C1", "C2", "C3", "END"}}}));
  source({"NEW", "END"});
  EXPECT_EQ(rep("REP A"), 4);
  // 3 directory lines + 2 gives 5, and INSLEN 4 is the length of C, the last line read. A lookup
  // that stopped at A would leave 2 in both.
  EXPECT_EQ(VELK_WORDS.IDIR, 5);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 4);
}

TEST_F(CommandReplace, AStopWhileReadingTheNewTextLeavesTheOldInsertInPlace) {
  struct Case {
    const char *what;
    bool missing;
    int code;
  };
  const Case cases[] = {{"a source without its END line", false, 16}, {"a missing source", true, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    velk_unit_close(19);
    const std::vector<std::string> before = two_inserts(5);
    load(before);
    if (c.missing) {
      // Closed before the file is removed, as an open connection could go on reading the deleted
      // file.
      velk_unit_close(kLuv);
      std::remove(path("source").c_str());
    } else {
      source({"new text"});
    }
    const std::string stop = "^STOP " + std::to_string(c.code) + "\n$";
    // The alarm ends a child that hangs waiting for input; death by signal does not match the
    // expected exit code, so the test fails instead of blocking.
    EXPECT_EXIT((::alarm(20), rep("REP A")), ::testing::ExitedWithCode(c.code), stop.c_str());
    std::vector<std::string> recs = records();
    EXPECT_EQ(std::vector<std::string>(recs.begin(), recs.begin() + static_cast<long>(before.size())), before);
    EXPECT_EQ(terminal().size(), c.missing ? 2u : 1u);
  }
}

TEST_F(CommandReplace, ALegacyEntryIsDeletedInTheLayoutTheLibraryHadWhenTheReplaceBegan) {
  const std::vector<std::string> legacy = library(4, {{"A", {"OLD", "END"}}, {"B", {"END"}}}, true);
  load(legacy);
  source({"END"});
  EXPECT_EQ(rep("REP A"), 0);
  std::vector<std::string> recs = records();
  // Text starts at record 6, so the old library ends at 8 and the new A takes record 9.
  EXPECT_EQ(recs[0], header(3, 5, 10, 4));
  // The add has already brought the header to the current layout when the old entry is deleted, so
  // the deletion must use the layout from the start. The directory then holds lines of both
  // layouts, and the listing below has to read them all.
  EXPECT_EQ(recs[1], legacy_dir_line(" EMPTY", 0, 2));
  EXPECT_EQ(recs[2], legacy[2]);
  EXPECT_EQ(recs[3], dir_line("A", 9, 1));
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
  EXPECT_EQ(directory(), (std::vector<std::string>{
                             "",
                             " NAME     LENGTH",
                             "",
                             " B            1",
                             " A            1",
                             "",
                             " NUMBER OF INSERTS:      2",
                             "      3 DIRECTORY LINES USED/     4 ALLOCATED.",
                             "      9 LIBRARY RECORDS USED/  1000 ALLOCATED.",
                             "",
                             " THERE ARE:      2 RECOVERABLE LIBRARY RECORDS.",
                             "                 1 RECOVERABLE DIRECTORY RECORD.",
                         }));
}

TEST_F(CommandReplace, EachFailingCallKeepsTheOldTextOrTheNew) {
  for (int error : {ENOSPC, EIO}) {
    // Unlike a pack, a replace changes the current library, so both the old and the new state are
    // acceptable, but nothing between them.
    const long failures = expect_each_failing_call_keeps_before_or_after(
        [&] {
          velk_unit_close(19);
          load(two_inserts(5));
          source({"new 1", "new 2", "END"});
        },
        [&] { return rep("REP A") == 0; }, [&] { return library_state(path("lib19")); }, error);
    EXPECT_GT(failures, 5);
  }
  std::vector<std::string> recs = records();
  // The library must hold the new text once the helper is done, so a replace that never succeeds
  // cannot pass.
  EXPECT_EQ(insert_in(recs, "A     "), (std::vector<std::string>{record("NEW 1"), record("NEW 2"), record("END")}));
  EXPECT_EQ(insert_in(recs, "B     "), std::vector<std::string>{record("END")});
}

}  // namespace
