// extract_test.cpp -- copying an insert to LUU (GET) and printing every
// record in use (DUM).
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

// Checks the two commands that read insert text back out: GET, which finds an insert by name and
// appends its lines to the copy file, and DUM, which prints the stored records to the terminal.
// Tests file or load a library, issue the command and compare the output whole. The copy file
// accumulates across GETs in a test, while terminal() returns what was printed since it was last
// called. Both commands end the process when a record they need lies past the end of the file.
class CommandExtract : public CommandTest {
 protected:
  // The copy file as lines of 80 characters, each ended by a newline.
  std::string copy() const { return read_file(path("copy")); }
  static std::string lines(const std::vector<std::string> &texts) {
    std::string out;
    for (const std::string &t : texts) out += record(t) + "\n";
    return out;
  }
};

TEST_F(CommandExtract, GetCopiesTheInsertAsFiledEightyCharactersALine) {
  init(3);
  file("X", {"line one", "ebscrip", " Kept lower"});
  file("Y", {"y"});
  Words20 name = name_buffer();
  EXPECT_EQ(call(VELK_GET, "GET X", &name), 0);
  EXPECT_EQ(copy(), lines({"LINE ONE", "EBSCRIP", " Kept lower", "END"}));
  // X is the first directory line, at record 2. The lookup also leaves the name padded to six
  // characters and the seventh position untouched.
  EXPECT_EQ(VELK_WORDS.IDIR, 2);
  EXPECT_EQ(text_of(name.data(), 7), "X     #");
  // A second GET follows on the same connection.
  EXPECT_EQ(call(VELK_GET, "GET Y"), 0);
  EXPECT_EQ(copy(), lines({"LINE ONE", "EBSCRIP", " Kept lower", "END", "Y", "END"}));
  EXPECT_EQ(terminal(), std::vector<std::string>{});
}

TEST_F(CommandExtract, GetWritesNothingForAMissingOrDeletedInsertOrNoName) {
  load(library(3, {{"GONE", {"END"}, true}, {"HERE", {"END"}}}));
  struct Case {
    std::string line;
    int64_t status;
  };
  const Case cases[] = {{"GET GONE", 1}, {"GET EMPTY", 1}, {"GET NONE", 1}, {"GET", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(call(VELK_GET, c.line), c.status);
  }
  // A failed lookup must not even create the copy file, which is a stronger demand than leaving it
  // empty.
  EXPECT_FALSE(file_exists(path("copy")));
}

TEST_F(CommandExtract, GetOfAnEntryWithoutLinesWritesNoLine) {
  // NONE has a start record and a count of 0, so it is a live entry: GET reports success, unlike
  // the status 1 of a deleted one.
  std::vector<std::string> recs = library(3, {{"FULL", {"END"}}, {"NONE", {}}});
  load(recs);
  EXPECT_EQ(call(VELK_GET, "GET NONE"), 0);
  EXPECT_EQ(copy(), "");
  EXPECT_EQ(call(VELK_GET, "GET FULL"), 0);
  EXPECT_EQ(copy(), lines({"END"}));
}

TEST_F(CommandExtract, GetReadsLegacyDirectoryLines) {
  load(library(3, {{"OLD", {"L1", "L2", "END"}}}, true));
  EXPECT_EQ(call(VELK_GET, "GET OLD"), 0);
  EXPECT_EQ(copy(), lines({"L1", "L2", "END"}));
}

TEST_F(CommandExtract, GetOfAnInsertPastTheEndOfTheFileEndsTheProcess) {
  std::vector<std::string> recs = library(3, {{"BAD", {"ONE", "TWO", "END"}}});
  // The directory line still promises three lines from record 5, but the file now stops at record
  // 6, so the third read fails.
  recs.pop_back();  // the END line is missing from the file
  load(recs);
  EXPECT_EXIT(call(VELK_GET, "GET BAD"), ::testing::ExitedWithCode(2), "^velk: [^\n]*\n$");
}

TEST_F(CommandExtract, DumpPrintsEveryRecordBelowNxtrecAfterABlank) {
  init(3);
  VELK_DUM();
  const std::string blanks(81, ' ');
  // NXTREC is 5, so records 1 to 4 appear; with the leading blank, each printed line is 81
  // characters.
  EXPECT_EQ(terminal(), (std::vector<std::string>{" " + header(0, 2, 5, 3), blanks, blanks, blanks}));

  // Lines an add left behind past NXTREC are not shown.
  source({"LEFT", "END"});
  // The refused add leaves NXTREC at 5. DUM therefore still prints four lines, and Y is filed from
  // record 5, over the lines left there.
  ASSERT_EQ(add("X", 6), 3);
  VELK_DUM();
  EXPECT_EQ(terminal().size(), 4u);

  file("Y", {"y"});
  VELK_DUM();
  EXPECT_EQ(terminal(), (std::vector<std::string>{" " + header(1, 3, 7, 3), " " + dir_line("Y", 5, 2), blanks,
                                                  blanks, " " + record("Y"), " " + record("END")}));

  // No record number lies below these values, so even the header is not printed.
  for (int64_t nxtrec : {1, 0, -3}) {
    VELK_IFHEAD.NXTREC = nxtrec;
    VELK_DUM();
    EXPECT_EQ(terminal(), std::vector<std::string>{}) << nxtrec;
  }
}

TEST_F(CommandExtract, DumpShowsTheRecordsAsStoredNotTheHeaderFields) {
  const std::vector<std::string> legacy = library(2, {{"OLD", {"END"}}}, true);
  load(legacy);
  // Changed in memory and not in the file: the bound of the dump comes from the shared header
  // fields, but record 1 is printed as the file holds it.
  VELK_IFHEAD.NLINES = 42;
  VELK_DUM();
  std::vector<std::string> expected;
  for (const std::string &r : legacy) expected.push_back(" " + r);
  EXPECT_EQ(terminal(), expected);
}

TEST_F(CommandExtract, DumpOfAHeaderPointingPastTheFileEndsTheProcess) {
  // NXTREC 9 asks for records 1 to 8 of a file of four, so the first failing read is record 5.
  load({header(0, 2, 9, 3), "", "", ""});
  EXPECT_EXIT(VELK_DUM(), ::testing::ExitedWithCode(2), "^velk: [^\n]*record 5[^\n]*\n$");
  EXPECT_EQ(terminal().size(), 4u);  // the records before it are out
}

}  // namespace
