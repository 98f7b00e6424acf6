// delete_test.cpp -- turning an insert into a deleted entry (DEL).
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

class CommandDelete : public CommandTest {};

TEST_F(CommandDelete, RewritesOnlyTheDirectoryLineKeepingItsCount) {
  const std::vector<std::string> before =
      library(5, {{"ABC", {"A1", "A2", "END"}}, {"XYZ", {"X1", "END"}}, {"LAST", {"END"}}});
  load(before);
  Words20 name = name_buffer();
  EXPECT_EQ(call(VELK_DEL, "DEL XYZ", &name), 0);
  std::vector<std::string> expected = before;
  expected[2] = dir_line(" EMPTY", 0, 2);
  EXPECT_EQ(records(), expected);
  // The header fields do not change, and the lookup's results stay.
  EXPECT_EQ(VELK_IFHEAD.NLINES, 3);
  EXPECT_EQ(VELK_IFHEAD.NXTDIR, 5);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 13);
  EXPECT_EQ(VELK_WORDS.IDIR, 3);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 2);
  EXPECT_EQ(text_of(name.data(), 8), "XYZ   ##");
  EXPECT_EQ(call(VELK_CHE, "CHE XYZ"), 1);
}

TEST_F(CommandDelete, FindsNothingTwiceAndWritesNothingWhenItFails) {
  load(library(5, {{"ABC", {"END"}}, {"ABCDEF", {"L", "END"}}}));
  struct Case {
    std::string line;
    int64_t status;
  };
  const Case cases[] = {
      {"DEL ABCDEFGH", 0},  // the first six characters name it
      {"DEL ABCDEF", 1},   {"DEL ABCDEFGH", 1}, {"DEL NONE", 1}, {"DEL EMPTY", 1}, {"DEL", 2}, {"", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::string before = read_file(path("lib19"));
    EXPECT_EQ(call(VELK_DEL, c.line), c.status);
    if (c.status != 0) {
      EXPECT_EQ(read_file(path("lib19")), before);
    }
  }
  EXPECT_EQ(terminal(), std::vector<std::string>{});  // no truncation message
  EXPECT_EQ(records()[2], dir_line(" EMPTY", 0, 2));
  EXPECT_EQ(call(VELK_CHE, "CHE ABC"), 0);
}

TEST_F(CommandDelete, ANameDeletedAndAddedAgainIsListedOnceWithItsOldSpaceRecoverable) {
  load(library(5, {{"ABC", {"A1", "A2", "END"}}}));
  ASSERT_EQ(call(VELK_DEL, "DEL ABC"), 0);
  file("ABC", {"again"});
  EXPECT_EQ(records()[2], dir_line("ABC", 10, 2));
  EXPECT_EQ(directory(), (std::vector<std::string>{
                             "",
                             " NAME     LENGTH",
                             "",
                             " ABC          2",
                             "",
                             " NUMBER OF INSERTS:      1",
                             "      2 DIRECTORY LINES USED/     5 ALLOCATED.",
                             "     11 LIBRARY RECORDS USED/  1000 ALLOCATED.",
                             "",
                             " THERE ARE:      3 RECOVERABLE LIBRARY RECORDS.",
                             "                 1 RECOVERABLE DIRECTORY RECORD.",
                         }));
}

// A damaged library may file a name any number of times; DEL leaves none of
// its entries live, however many there are, and no other entry changes.
TEST_F(CommandDelete, DeletesEveryEntryOfANameFiledManyTimes) {
  for (int copies : {2, 255, 256, 257, 600}) {
    SCOPED_TRACE(copies);
    std::vector<velk_test::Entry> inserts;
    for (int i = 0; i < copies; ++i) {
      inserts.push_back({"X", {"X" + std::to_string(i), "END"}});
      if (i % 100 == 7) inserts.push_back({"KEEP" + std::to_string(i % 10), {"K", "END"}});
    }
    const std::vector<std::string> before = library(static_cast<int64_t>(inserts.size()) + 1, inserts);
    load(before);
    EXPECT_EQ(call(VELK_DEL, "DEL X"), 0);
    std::vector<std::string> expected = before;
    for (size_t rec = 2; rec < inserts.size() + 2; ++rec) {
      if (expected[rec - 1].compare(0, 6, "X     ") == 0) expected[rec - 1] = dir_line(" EMPTY", 0, 2);
    }
    EXPECT_EQ(records(), expected);
    EXPECT_EQ(call(VELK_CHE, "CHE X"), 1);
    velk_unit_close(19);
  }
}

TEST_F(CommandDelete, KeepsTheLayoutThatLayoutSelects) {
  // Legacy header: the deleted entry goes out in the legacy layout.
  const std::vector<std::string> legacy =
      library(4, {{"ONE", {"END"}}, {"TWO", {"T", "END"}}, {"THREE", {"END"}}}, true);
  load(legacy);
  ASSERT_EQ(call(VELK_DEL, "DEL ONE"), 0);
  EXPECT_EQ(records()[1], legacy_dir_line(" EMPTY", 0, 1));

  // Once an add has written the header, a legacy line is rewritten whole in
  // the current layout; the other legacy line stays as it was.
  file("FOUR", {});
  ASSERT_EQ(VELK_IFHEAD.LAYOUT, 1);
  ASSERT_EQ(call(VELK_DEL, "DEL TWO"), 0);
  std::vector<std::string> recs = records();
  EXPECT_EQ(recs[2], dir_line(" EMPTY", 0, 2));
  EXPECT_EQ(recs[3], legacy[3]);
  EXPECT_EQ(recs[1], legacy_dir_line(" EMPTY", 0, 1));
  int64_t count = -1;
  VELK_NUM(&count);
  EXPECT_EQ(count, 2);
}

// A delete note left by a cut (XY's line torn: its old name with the start
// record of ABC's lines).  Read without the host's exclusive lock, the
// header changes nothing and the noted line reads as deleted; the first
// write of a header -- this ADD's -- finishes the delete before it.
TEST_F(CommandDelete, ANoteReadWithoutTheExclusiveLockIsFinishedByTheNextWrite) {
  std::vector<std::string> recs = library(4, {{"ABC", {"A1", "END"}}, {"XY", {"X1", "END"}}});
  std::string noted = record(recs[0]);
  noted.replace(28, 44, "DELETING RECORD      3 COUNT      2 LAYOUT 1");
  recs[0] = noted;
  recs[2] = dir_line("XY", 6, 2);
  load(recs);
  EXPECT_EQ(records(), recs);
  EXPECT_EQ(call(VELK_CHE, "CHE XY"), 1);
  EXPECT_EQ(call(VELK_GET, "GET XY"), 1);
  int64_t count = -1;
  VELK_NUM(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(records(), recs) << "a reader wrote";

  file("NEW", {"N1"});
  std::vector<std::string> expected = library(4, {{"ABC", {"A1", "END"}}, {"XY", {"X1", "END"}, true}, {"NEW", {"N1", "END"}}});
  EXPECT_EQ(records(), expected);
}

}  // namespace
