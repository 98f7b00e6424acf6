// pack_test.cpp -- rewriting the live inserts onto the other library unit
// with a new directory size (PAC).
#include <filesystem>
#include <string>
#include <vector>

#include "command_test.h"
#include "each_failing_call.h"

namespace {

using namespace velk_cmd;

// Runs the PAC command on small libraries and compares the records it writes with a library built
// directly in packed form. pac() turns a command line into character words, calls VELK_PAC and
// hands back the status. The tests load a library on unit 19; a successful pack writes unit 20 and
// makes it current through LUL and LUIDX, and a second pack goes back the other way. That state
// outlives a pack, so the tables of successful packs close both units and reset LUL and LUIDX
// before each load.
class CommandPack : public CommandTest {
 protected:
  // The status starts at -1, which no test expects, so a call that leaves it unset cannot pass for
  // success.
  int64_t pac(const std::string &line, int64_t maxrec = 1000) {
    const Words20 cmd = command(line);
    int64_t status = -1;
    VELK_PAC(cmd.data(), &status, &maxrec);
    return status;
  }

  // Three live inserts of 2, 1 and 3 lines and a deleted one of 2, in a
  // directory of 5: NLINES 4, NXTREC 15.
  static std::vector<std::string> mixed() {
    return library(5, {{"A", {"A1", "END"}},
                       {"GONE", {"G1", "END"}, true},
                       {"B", {"END"}},
                       {"C", {"C1", "C2", "END"}}});
  }

  // The three live inserts of mixed() packed into a directory of size.
  static std::vector<std::string> mixed_packed(int64_t size) {
    // One header, size directory lines and 6 text records: a size of 4 gives 11 records and an
    // NXTREC of 12.
    return library(size, {{"A", {"A1", "END"}}, {"B", {"END"}}, {"C", {"C1", "C2", "END"}}});
  }
};

TEST_F(CommandPack, RefusesASizeItCannotUseAndWritesNothing) {
  struct Case {
    std::string line;
    int64_t maxrec, status;
  };
  // The size must be above the 3 live entries and below MAXREC, so 3 and 1000 are both refused.
  // NXTREC has its own limit: 999992 + 2 + 6 text lines makes 1,000,000, refused although MAXREC
  // is 5,000,000.
  const Case cases[] = {
      {"PAC", 1000, 1},
      {"", 1000, 1},
      {"PAC 0", 1000, 3},
      {"PAC 3", 1000, 3},  // no more than the live entries
      {"PAC 003", 1000, 3},
      {"PAC -1", 1000, 4},
      {"PAC 9-", 1000, 4},
      {"PAC X", 1000, 5},
      {"PAC 1X0", 1000, 5},
      {"PAC 1000", 1000, 6},
      {"PAC 1001", 1000, 6},
      {"P 999999999999999999", 1000, 6},
      {"PAC\t9", 1000, 1},
      {"PAC 999992", 5000000, 6},  // NXTREC would reach 1,000,000
  };
  load(mixed());
  const std::string before = read_file(path("lib19"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line + " MAXREC " + std::to_string(c.maxrec));
    EXPECT_EQ(pac(c.line, c.maxrec), c.status);
    EXPECT_EQ(VELK_IFHEAD.NDIRSZ, 5);
    EXPECT_EQ(VELK_IFHEAD.NLINES, 4);
    EXPECT_EQ(VELK_IFHEAD.NXTDIR, 6);
    EXPECT_EQ(VELK_IFHEAD.NXTREC, 15);
    EXPECT_EQ(VELK_LUNITS.LUL, 19);
    EXPECT_EQ(VELK_LUNITS.LUIDX, 1);
    EXPECT_EQ(VELK_WORDS.IDIR, 6);  // the count walked the directory first
  }
  // One comparison after the loop covers the whole table, since nothing reloads lib19 between the
  // cases.
  EXPECT_EQ(read_file(path("lib19")), before);
  EXPECT_FALSE(file_exists(path("lib20")));
  EXPECT_EQ(terminal(), std::vector<std::string>{});
}

TEST_F(CommandPack, CopiesTheLiveInsertsInOrderWithoutGapsAndMakesTheNewUnitCurrent) {
  struct Case {
    int64_t size, maxrec;
  };
  // Into a smaller directory the inserts move down; into a larger one up.
  const Case cases[] = {{4, 1000}, {8, 1000}, {9, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE("PAC " + std::to_string(c.size));
    velk_unit_close(19);
    velk_unit_close(20);
    std::remove(path("lib20").c_str());
    // The case before left unit 20 current; without the reset this pack would not start from unit
    // 19.
    VELK_LUNITS.LUL = 19;
    VELK_LUNITS.LUIDX = 1;
    load(mixed());
    const std::string before = read_file(path("lib19"));
    EXPECT_EQ(pac("PAC " + std::to_string(c.size), c.maxrec), 0);
    EXPECT_EQ(records("lib20"), mixed_packed(c.size));
    EXPECT_EQ(read_file(path("lib19")), before);
    EXPECT_EQ(VELK_LUNITS.LUL, 20);
    EXPECT_EQ(VELK_LUNITS.LUIDX, 2);
    EXPECT_EQ(VELK_IFHEAD.NLINES, 3);
    EXPECT_EQ(VELK_IFHEAD.NXTDIR, 5);
    // Text starts at record size + 2, after the header and the directory, and the live inserts
    // hold 2 + 1 + 3 = 6 lines: 12 for a size of 4.
    EXPECT_EQ(VELK_IFHEAD.NXTREC, c.size + 2 + 6);
    EXPECT_EQ(VELK_IFHEAD.NDIRSZ, c.size);
    EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
    // IDIR is left by the walk over the old directory, whose 4 entries take records 2 to 5, so it
    // is not the new NXTDIR of 5.
    EXPECT_EQ(VELK_WORDS.IDIR, 6);
  }
}

TEST_F(CommandPack, TheCommandsThatFollowSeeThePackedLibrary) {
  load(mixed());
  ASSERT_EQ(pac("PAC 4"), 0);
  EXPECT_EQ(directory(), (std::vector<std::string>{
                             "",
                             " NAME     LENGTH",
                             "",
                             " A            2",
                             " B            1",
                             " C            3",
                             "",
                             " NUMBER OF INSERTS:      3",
                             "      3 DIRECTORY LINES USED/     4 ALLOCATED.",
                             "     11 LIBRARY RECORDS USED/  1000 ALLOCATED.",
                         }));
  VELK_DUM();
  std::vector<std::string> dumped;
  for (const std::string &r : mixed_packed(4)) dumped.push_back(" " + r);
  EXPECT_EQ(terminal(), dumped);
  // D must be filed on unit 20 behind the packed inserts: its one record moves NXTREC from 12 to
  // 13, its entry NXTDIR from 5 to 6.
  file("D", {});
  EXPECT_EQ(records("lib20")[0], header(4, 6, 13, 4));
}

TEST_F(CommandPack, TwoPacksReturnToTheFirstUnitOverTheOlderLibrary) {
  const std::vector<std::string> old = mixed();
  load(old);
  ASSERT_EQ(pac("PAC 4"), 0);
  ASSERT_EQ(pac("PAC 5"), 0);
  EXPECT_EQ(VELK_LUNITS.LUL, 19);
  EXPECT_EQ(VELK_LUNITS.LUIDX, 1);
  // The records from the new NXTREC on keep the lines of the older library.
  std::vector<std::string> expected = mixed_packed(5);
  // The packed library fills records 1-12 of the old 14. Records 13 and 14, the last two lines of
  // the old C, stay in the file but lie outside the library, whose NXTREC is 13.
  expected.insert(expected.end(), old.begin() + static_cast<long>(expected.size()), old.end());
  EXPECT_EQ(records("lib19"), expected);
  EXPECT_EQ(records("lib20"), mixed_packed(4));
}

TEST_F(CommandPack, RecordsPastTheNewEndOfTheOtherUnitAreLeftAsTheyWere) {
  std::vector<std::string> older;
  for (int i = 1; i <= 20; ++i) older.push_back("OLDER " + std::to_string(i));
  write_file(path("lib20"), text_records(older));
  load(mixed());
  ASSERT_EQ(pac("PAC 4"), 0);
  std::vector<std::string> expected = mixed_packed(4);
  // The packed library takes 11 records, so the lines from OLDER 12 on must survive.
  for (size_t i = expected.size(); i < older.size(); ++i) expected.push_back(record(older[i]));
  EXPECT_EQ(records("lib20"), expected);
}

TEST_F(CommandPack, DeletedEntriesEmptyEntriesAndEmptyLibraries) {
  struct Case {
    const char *what;
    std::vector<std::string> old;
    int64_t size;
    std::vector<std::string> packed;
    int64_t idir;
  };
  // idir is the count of old entries, deleted ones included, plus 2. The first two cases have no
  // live entry, so even a directory of 1 is large enough.
  const Case cases[] = {
      {"only deleted entries", library(3, {{"X", {"X1", "END"}, true}}), 2, {header(0, 2, 4, 2), kBlankRecord,
       kBlankRecord}, 3},
      {"no directory lines", library(3, {}), 1, {header(0, 2, 3, 1), kBlankRecord}, 2},
      // An entry of no lines starts where the next insert starts.
      {"a live entry without lines",
       library(5, {{"A", {"END"}}, {"Z", {}}, {"B", {"B1", "END"}}}),
       4,
       {header(3, 5, 9, 4), dir_line("A", 6, 1), dir_line("Z", 7, 0), dir_line("B", 7, 2), kBlankRecord,
        record("END"), record("B1"), record("END")},
       5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    velk_unit_close(19);
    velk_unit_close(20);
    std::remove(path("lib20").c_str());
    VELK_LUNITS.LUL = 19;
    VELK_LUNITS.LUIDX = 1;
    load(c.old);
    EXPECT_EQ(pac("PAC " + std::to_string(c.size)), 0);
    EXPECT_EQ(records("lib20"), c.packed);
    EXPECT_EQ(VELK_WORDS.IDIR, c.idir);
  }
}

TEST_F(CommandPack, ALegacyLibraryIsPackedWhollyInTheCurrentLayout) {
  load(library(4, {{"A", {"A1", "END"}}, {"GONE", {"END"}, true}, {"B", {"END"}}}, true));
  ASSERT_EQ(pac("PAC 3"), 0);
  // The expected library is built without the legacy flag, so a directory line copied over in its
  // old form would fail here.
  EXPECT_EQ(records("lib20"), library(3, {{"A", {"A1", "END"}}, {"B", {"END"}}}));
}

TEST_F(CommandPack, TheLargestDirectoryTheHeaderCanHoldIsAccepted) {
  load(mixed());
  // 999991 + 2 + 6 is 999,999; a size one larger is the last refusal in the table of unusable
  // sizes.
  EXPECT_EQ(pac("PAC 999991", 5000000), 0);  // NXTREC 999,999
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 999999);
  EXPECT_EQ(record_at(path("lib20"), 1), header(3, 5, 999999, 999991));
  EXPECT_EQ(record_at(path("lib20"), 999998), record("END"));
  // NXTREC names the next free record, so the file ends one record before it.
  EXPECT_EQ(record_at(path("lib20"), 999999), "<none>");
}

TEST_F(CommandPack, WhenTheHostConnectsTheUnitsThePackUsesItsConnection) {
  // A run-mode word above 0 (not 3) leaves the connecting to the host.
  load(mixed());
  // Unit 20 is connected beforehand because the pack will not connect it in this run mode.
  ASSERT_EQ(velk_unit_open_direct(20, path("host-chosen").c_str()), VELK_UNIT_OK);
  DMS_GLOBAL.WORD[DMS_RUNMODE_INDEX] = 1;
  EXPECT_EQ(pac("PAC 4"), 0);
  EXPECT_EQ(records("host-chosen"), mixed_packed(4));
  EXPECT_FALSE(file_exists(path("lib20")));
}

TEST_F(CommandPack, ADamagedLibraryEndsTheProcessWithTheCurrentLibraryIntact) {
  std::vector<std::string> recs = mixed();
  // C's directory line still claims 3 lines from record 12, but the file now ends at record 13.
  recs.pop_back();  // C's END line is missing from the file
  load(recs);
  const std::string before = read_file(path("lib19"));
  // The pack runs in a child process, so the test lives on to compare the file the child worked
  // on.
  EXPECT_EXIT(pac("PAC 4"), ::testing::ExitedWithCode(2),
              "^velk: [^\n]*not sound[^\n]*needs records 12-14[^\n]*\n$");
  EXPECT_EQ(read_file(path("lib19")), before);
}

// The current library is never written by a pack: whichever call fails,
// it stays byte for byte as it was.
TEST_F(CommandPack, EachFailingCallLeavesTheCurrentLibraryIntact) {
  const std::vector<std::string> old = mixed();
  for (int error : {ENOSPC, EIO}) {
    // A pack leaves lib19 the same before and after, so "before or after" here means unchanged.
    const long failures = expect_each_failing_call_keeps_before_or_after(
        [&] {
          velk_unit_close(19);
          velk_unit_close(20);
          unlink(path("lib20").c_str());
          load(old);
        },
        [&] { return pac("PAC 4") == 0; }, [&] { return read_file(path("lib19")); }, error);
    // Guards against a run in which hardly any call was made to fail and the check proved nothing.
    EXPECT_GT(failures, 5);
  }
  EXPECT_EQ(records("lib20"), mixed_packed(4));
}

}  // namespace
