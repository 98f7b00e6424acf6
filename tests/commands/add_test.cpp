// add_test.cpp -- filing an insert (ADD): the lookup first, the lines read
// from LUV up to the END line, the case rule and its script blocks, the
// messages, the limits of the directory and of the library, and the stops
// at the end of the source.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_test.h"
#include "each_failing_call.h"
#include "library_state.h"
#include "platform/os.h"

namespace {

using namespace velk_cmd;

class CommandAdd : public CommandTest {
 protected:
  // ADD with the whole command line given; the name buffer comes back.
  int64_t add_line(const std::string &line, Words20 *name, int64_t maxrec = 1000) {
    // Status starts at -1, a value no test expects, so a call that leaves it unset is noticed. The
    // caller owns the name buffer and can examine what was put in it.
    const Words20 cmd = command(line);
    int64_t status = -1;
    VELK_IFADD(cmd.data(), name->data(), &status, &maxrec);
    return status;
  }
};

// The name is the one given on the command line, before any cut to six characters.
std::vector<std::string> end_warning(const std::string &name) {
  return {" THE \"END\" STATEMENT CONTAINS NON-BLANK CHARACTERS IN INSERT " + name,
          " THIS MAY BE DUE TO A MISSING END-OF-LINE CHARACTER"};
}

TEST_F(CommandAdd, WithoutANameOrWithANameInUseReadsAndWritesNothing) {
  // Record 1 is the header and 2 to 6 the directory; ABC takes 7 to 9 and ABCDEF takes 10. That is
  // where the NXTREC of 11 checked at the end comes from.
  load(library(5, {{"ABC", {"A1", "A2", "END"}}, {"ABCDEF", {"END"}}}));
  const std::string before = read_file(path("lib19"));
  // No source file exists: a read would stop the process.
  struct Case {
    std::string line;
    int64_t status, inslen;
  };
  // The -5 put into INSLEN shows whether the lookup ran: without a name it stays, and with a name
  // in use it becomes that insert's length. ABCDEFGH is matched by its first six characters, finds
  // ABCDEF, and gives no truncation message since nothing is filed.
  const Case cases[] = {{"ADD", 2, -5}, {"ADD ABC", 0, 3}, {"ADD ABCDEFGH", 0, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    VELK_IFCHEK.INSLEN = -5;
    Words20 name = name_buffer();
    EXPECT_EQ(add_line(c.line, &name), c.status);
    EXPECT_EQ(VELK_IFCHEK.INSLEN, c.inslen);
    EXPECT_EQ(terminal(), std::vector<std::string>{});
  }
  EXPECT_EQ(read_file(path("lib19")), before);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 11);
  EXPECT_EQ(VELK_IFHEAD.NLINES, 2);
}

TEST_F(CommandAdd, FilesTheLinesTheDirectoryLineAndTheHeaderAndStopsAfterTheEndLine) {
  init(5);
  source({"first line", "Second, 2nd", "END", "after the end"});
  Words20 name = name_buffer();
  EXPECT_EQ(add_line("ADD ABC", &name), 1);
  EXPECT_EQ(records(), (std::vector<std::string>{header(1, 3, 10, 5), dir_line("ABC", 7, 3), kBlankRecord,
                                                 kBlankRecord, kBlankRecord, kBlankRecord, record("FIRST LINE"),
                                                 record("SECOND, 2ND"), record("END")}));
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 3);
  EXPECT_EQ(VELK_IFHEAD.NLINES, 1);
  EXPECT_EQ(VELK_IFHEAD.NXTDIR, 3);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 10);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);
  // The name is padded with blanks to six characters, and the fill of the buffer beyond that stays
  // as it was.
  EXPECT_EQ(text_of(name.data(), name.size()), "ABC   ##############");
  EXPECT_EQ(terminal(), std::vector<std::string>{});
  // The source is left just after the END line, which is what lets a following ADD read its own
  // insert from the same unit.
  EXPECT_EQ(next_source_line(), "after the end");
}

TEST_F(CommandAdd, ASourceWhoseFirstLineIsTheEndLineFilesOneLine) {
  init(2);
  source({"END"});
  EXPECT_EQ(add("ONE"), 1);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 1);
  EXPECT_EQ(records(), (std::vector<std::string>{header(1, 3, 5, 2), dir_line("ONE", 4, 1), kBlankRecord,
                                                 record("END")}));
}

TEST_F(CommandAdd, ANameLongerThanSixIsTruncatedWithTwoLinesNamingItWhole) {
  init(5);
  struct Case {
    std::string word;
    std::string filed;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"ABCDEF", "ABCDEF", {}},
      {"GHIJKLM", "GHIJKL",
       {" INSERT NAME GREATER THAN 6 CHARACTERS", " NAME WILL BE TRUNCATED. SPECIFIED NAME IS: GHIJKLM"}},
      {"QRSTUVWXYZ012345", "QRSTUV",
       {" INSERT NAME GREATER THAN 6 CHARACTERS",
        " NAME WILL BE TRUNCATED. SPECIFIED NAME IS: QRSTUVWXYZ012345"}},
  };
  // The record number of the directory line expected next; the directory begins at record 2 and
  // each case files one insert.
  int64_t dir = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    source({"END"});
    Words20 name = name_buffer();
    EXPECT_EQ(add_line("ADD " + c.word, &name), 1);
    EXPECT_EQ(terminal(), c.said);
    EXPECT_EQ(records().at(static_cast<size_t>(dir - 1)).substr(0, 6), c.filed);
    // The directory gets the six-character name, but the buffer keeps the whole word followed by
    // its old fill. The longest case has 16 characters, which with "ADD " makes the full 20 of the
    // command line.
    std::string kept = c.word;
    kept.resize(20, '#');
    EXPECT_EQ(text_of(name.data(), name.size()), kept);
    ++dir;
  }
}

TEST_F(CommandAdd, ScriptBlocksKeepTheirCaseAndEverythingElseIsUpperCase) {
  init(3);
  // A block opens at a line that starts in column one with EBSCRIP or EB-SCRIP in either case, and
  // the marker line itself is converted. Lines after it that start with a blank or a semicolon
  // keep their case; other text, a leading tab included, closes the block. The near misses check
  // that the marker is matched exactly, and a marker directly after another opens a block again.
  source({
      " before any marker",
      "ebscript",
      " keep Case",
      ";also Kept",
      "",
      "back to upper",
      " converted again",
      "eb-scripXYZ",
      " kept",
      " end",  // in its original case: not an END line
      "eB--scrip",
      " upper",
      "ebscri x",
      " upper",
      "eb scrip",
      " upper",
      "EBSCRIP",
      "\tfirst a tab",
      " upper",
      "EBSCRIP",
      "eb-scrip again",
      " kept",
      " END of it",
  });
  EXPECT_EQ(add("CASE"), 1);
  const std::vector<std::string> filed = {
      " BEFORE ANY MARKER", "EBSCRIPT", " keep Case", ";also Kept", "", "BACK TO UPPER", " CONVERTED AGAIN",
      "EB-SCRIPXYZ", " kept", " end", "EB--SCRIP", " UPPER", "EBSCRI X", " UPPER", "EB SCRIP", " UPPER",
      "EBSCRIP", "\tFIRST A TAB", " UPPER", "EBSCRIP", "EB-SCRIP AGAIN", " kept", " END of it",
  };
  std::vector<std::string> expected;
  for (const std::string &l : filed) expected.push_back(record(l));
  std::vector<std::string> recs = records();
  // Four records come before the text: the header and three directory lines. The size is asserted
  // first because the iterators below rely on it.
  ASSERT_EQ(recs.size(), 4 + filed.size());
  EXPECT_EQ(std::vector<std::string>(recs.begin() + 4, recs.end()), expected);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, static_cast<int64_t>(filed.size()));
  EXPECT_EQ(terminal(), std::vector<std::string>{});
}

// The word is judged after case conversion. END alone ends the insert silently, other words here
// that begin with END end it with the warning, and a word beginning with ENDHIER is ordinary text.
TEST_F(CommandAdd, TheFirstWordOfColumnsOneToTwentyDecidesTheEndLine) {
  struct Case {
    std::string line;
    bool ends, warns;
  };
  // The blanks move the word against the limit at column 20. After 17 just END fits, after 13 the
  // seven letters of ENDHIER fit exactly, after 14 the R is lost, and after 20 nothing of the word
  // is seen.
  const std::string b13(13, ' '), b14(14, ' '), b17(17, ' '), b20(20, ' ');
  const Case cases[] = {
      {"END", true, false},
      {"END OF THE INSERT", true, false},
      {"   END", true, false},
      {"end", true, false},
      {" end", true, false},  // no script block: converted
      {"ENDHIE", true, true},
      {"ENDX", true, true},
      {"ENDIF", true, true},
      {"END.", true, true},
      {"ENDHIER", false, false},
      {"ENDHIERARCHY", false, false},
      {"endhierX", false, false},
      {b17 + "ENDHIERARCHY", true, false},  // cut after column 20: END
      {b13 + "ENDHIER", false, false},      // ends in column 20
      {b14 + "ENDHIER", true, true},        // cut to ENDHIE
      {b20 + "END", false, false},
      {"XEND", false, false},
      {"EN D", false, false},
      {"\tEND", false, false},
      {";END", false, false},
  };
  init(30);
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE("\"" + c.line + "\"");
    // A fresh name for each case keeps the lookup from finding an earlier insert, which would
    // return 0 without reading.
    const std::string name = "E" + std::to_string(++n);
    // The second END stops the reading when the first line is text. The lines counted and the line
    // left in the source then both tell which of the two ended the insert.
    source({c.line, "END", "NEXT"});
    ASSERT_EQ(add(name), 1);
    EXPECT_EQ(VELK_IFCHEK.INSLEN, c.ends ? 1 : 2);
    EXPECT_EQ(terminal(), c.warns ? end_warning(name) : std::vector<std::string>{});
    EXPECT_EQ(next_source_line(), c.ends ? "END" : "NEXT");
  }
}

TEST_F(CommandAdd, TheEndWarningNamesTheInsertByItsFullName) {
  init(3);
  source({"ENDX"});
  EXPECT_EQ(add("ABCDEFGH"), 1);
  std::vector<std::string> said = terminal();
  ASSERT_EQ(said.size(), 4u);
  // The first two messages are the truncation notice, given before any line is read, so the END
  // warning comes third and fourth.
  EXPECT_EQ(std::vector<std::string>(said.begin() + 2, said.end()), end_warning("ABCDEFGH"));
}

TEST_F(CommandAdd, SourceLinesAreCutAtEightyAndTheirLineEndsAreNotText) {
  init(2);
  // 84 characters: the cut at 80 leaves the 79 letters and the b, so an error of one column in
  // either direction would show.
  const std::string long_line = std::string(79, 'a') + "bcdef";
  // With its carriage return this line has 81 bytes before the newline. The return must be dropped
  // without costing the 80th character.
  const std::string exact = std::string(80, 'x');
  write_file(path("source"), long_line + "\n" + exact + "\r\n" + "\r\n" + "caf\xC3\xA9 \xFF\r\nEND\r\n");
  ASSERT_EQ(velk_unit_open_read(kLuv, nullptr), VELK_UNIT_OK);
  EXPECT_EQ(add("LINES"), 1);
  EXPECT_EQ(terminal(), std::vector<std::string>{});  // END\r is END: no warning
  std::vector<std::string> recs = records();
  // Eight records are the header, two directory lines and five source lines, the one holding
  // nothing but a carriage return included.
  ASSERT_EQ(recs.size(), 8u);
  EXPECT_EQ(recs[3], std::string(79, 'A') + "B");
  EXPECT_EQ(recs[4], std::string(80, 'X'));
  EXPECT_EQ(recs[5], kBlankRecord);
  EXPECT_EQ(recs[6], record("CAF\xC3\xA9 \xFF"));  // only a-z change case
  EXPECT_EQ(recs[7], record("END"));
}

TEST_F(CommandAdd, TwoInsertsAreReadOneAfterTheOtherFromOneSource) {
  init(4);
  source({"one", "END", "two", "lines", "END"});
  EXPECT_EQ(add("FIRST"), 1);
  EXPECT_EQ(add("SECOND"), 1);
  std::vector<std::string> recs = records();
  EXPECT_EQ(insert_in(recs, "FIRST "), (std::vector<std::string>{record("ONE"), record("END")}));
  EXPECT_EQ(insert_in(recs, "SECOND"), (std::vector<std::string>{record("TWO"), record("LINES"), record("END")}));
  // With four directory lines the text starts at record 6: FIRST takes 6 and 7, SECOND takes 8 to
  // 10, and 11 is next.
  EXPECT_EQ(recs[0], header(2, 4, 11, 4));
  EXPECT_EQ(next_source_line(), "<eof>");
}

TEST_F(CommandAdd, TheLastFreeDirectoryLineIsUsedAndThenTheDirectoryIsFull) {
  // A occupies directory record 2 and text record 4, leaving NXTDIR at 3, the last line of a
  // directory of two. Filing B there moves NXTDIR to 4, past the end, and NXTREC to 6.
  load(library(2, {{"A", {"END"}}}));
  source({"END"});
  EXPECT_EQ(add("B"), 1);  // NXTDIR was NDIRSZ + 1
  ASSERT_EQ(VELK_IFHEAD.NXTDIR, 4);

  const std::string before = read_file(path("lib19"));
  source({"FIRST", "END"});
  Words20 name = name_buffer();
  // Status 4 is the full directory. The source, the library file and the header in memory must all
  // be as they were.
  EXPECT_EQ(add_line("ADD CDEFGHI", &name), 4);
  // The truncation message comes before the test; nothing is read.
  EXPECT_EQ(terminal().size(), 2u);
  EXPECT_EQ(next_source_line(), "FIRST");
  EXPECT_EQ(read_file(path("lib19")), before);
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 6);
  EXPECT_EQ(VELK_IFHEAD.NLINES, 2);
}

TEST_F(CommandAdd, ALineThatTakesNxtrecToMaxrecFailsTheAddAndRewindsTheSource) {
  struct Case {
    int64_t maxrec;
    std::vector<std::string> lines;
    int64_t status, inslen;
  };
  // After INI 3 NXTREC is 5.
  const Case cases[] = {
      {7, {"END"}, 1, 1},                 // NXTREC MAXREC - 2: added, NXTREC MAXREC - 1
      {6, {"END"}, 3, 1},                 // NXTREC MAXREC - 1: even the END line fails
      {5, {"AT MAXREC", "END"}, 3, 1},    // NXTREC at MAXREC: the line is still written
      {2, {"BEYOND", "END"}, 3, 1},
      {8, {"A", "B", "C", "END"}, 3, 3},  // the third line reaches MAXREC
      {10, {"A", "B", "C", "END"}, 1, 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("MAXREC " + std::to_string(c.maxrec) + ", " + std::to_string(c.lines.size()) + " lines");
    init(3);
    const std::string head = records()[0];
    source(c.lines);
    EXPECT_EQ(add("LIM", c.maxrec), c.status);
    EXPECT_EQ(VELK_IFCHEK.INSLEN, c.inslen);
    std::vector<std::string> recs = records();
    // Index 4 is record 5, the first after the header and three directory lines. Lines written
    // before a failure are in the file too, and INSLEN counts them.
    for (int64_t i = 0; i < c.inslen; ++i) {
      EXPECT_EQ(recs.at(static_cast<size_t>(4 + i)), record(c.lines[static_cast<size_t>(i)])) << i;
    }
    if (c.status == 3) {
      // A failed ADD leaves header and directory alone both in memory and in the file, so the
      // written lines belong to no insert. The source is back at its first line, ready for another
      // attempt.
      EXPECT_EQ(VELK_IFHEAD.NXTREC, 5);
      EXPECT_EQ(VELK_IFHEAD.NXTDIR, 2);
      EXPECT_EQ(VELK_IFHEAD.NLINES, 0);
      EXPECT_EQ(recs[0], head);
      EXPECT_EQ(recs[1], kBlankRecord);
      EXPECT_EQ(next_source_line(), c.lines[0]);
    } else {
      EXPECT_EQ(VELK_IFHEAD.NXTREC, 5 + c.inslen);
      EXPECT_EQ(recs[0], header(1, 3, 5 + c.inslen, 3));
    }
  }
}

TEST_F(CommandAdd, AfterAFullLibraryTheNextAddOverwritesTheLinesLeftBehind) {
  init(2);
  source({"LEFT", "BEHIND", "END"});
  // NXTREC is 4 after INI 2. LEFT takes it to 5 and BEHIND to 6, the limit, so records 4 and 5 are
  // written but never entered in the header.
  ASSERT_EQ(add("X", 6), 3);
  EXPECT_EQ(records().size(), 5u);
  source({"NEW", "END"});
  ASSERT_EQ(add("X", 1000), 1);
  // The same name can be filed now because the failed ADD made no directory line, and its text
  // starts at record 4 again.
  EXPECT_EQ(records(), (std::vector<std::string>{header(1, 3, 6, 2), dir_line("X", 4, 2), kBlankRecord,
                                                 record("NEW"), record("END")}));
}

// A library whose NXTREC is next, with records up to next - 1 in the file:
// the records past the directory are a hole, never read by ADD.
void sparse_library(const std::string &file, int64_t next) {
  std::string bytes = text_records({header(0, 2, next, 2), "", ""});
  write_file(file, bytes);
  // A record is 80 characters and a newline, 81 bytes. Extending the file to next - 1 records puts
  // the next write exactly at its end without writing out almost a million lines.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>((next - 1) * 81)), 0);
}

TEST_F(CommandAdd, RecordNumbersStopAtSixDigitsWhateverMaxrec) {
  const int64_t maxrec = 5000000;
  sparse_library(path("lib19"), 999998);
  connect_library();
  int64_t mode = 1, unit = 19, status = -1;
  VELK_FSTREC(&mode, &unit, &status);
  ASSERT_EQ(status, 0);
  // One END line for each of the two calls below; the first call stops after its own.
  source({"END", "END"});
  EXPECT_EQ(add("LAST", maxrec), 1);  // the line takes NXTREC to 999,999
  EXPECT_EQ(record_at(path("lib19"), 1), header(1, 3, 999999, 2));

  // MAXREC is far away, so it is the six-digit limit that gives status 3 here. As with MAXREC, the
  // line itself is still written, at record 999,999, while the header keeps its old values.
  EXPECT_EQ(add("OVER", maxrec), 3);  // it would take NXTREC to 1,000,000
  EXPECT_EQ(VELK_IFHEAD.NXTREC, 999999);
  EXPECT_EQ(record_at(path("lib19"), 1), header(1, 3, 999999, 2));
  EXPECT_EQ(record_at(path("lib19"), 999999), record("END"));
}

TEST_F(CommandAdd, ALegacyLibraryGetsACurrentLayoutLineAndHeader) {
  const std::vector<std::string> legacy =
      library(4, {{"OLD", {"O1", "O2", "END"}}, {"GONE", {"END"}, true}}, true);
  // Records 2 to 5 are the directory, OLD has 6 to 8 and GONE has 9. NEW therefore takes directory
  // record 4, which is index 3, and text records 10 and 11, leaving 12 as the next.
  load(legacy);
  source({"new text", "END"});
  EXPECT_EQ(add("NEW"), 1);
  // Starting from the legacy records shows that the header, the new directory line and the two
  // appended lines are the sole changes; the old directory lines are not rewritten.
  std::vector<std::string> expected = legacy;
  expected[0] = header(3, 5, 12, 4);
  expected[3] = dir_line("NEW", 10, 2);
  expected.push_back(record("NEW TEXT"));
  expected.push_back(record("END"));
  EXPECT_EQ(records(), expected);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, 1);

  // Read in the current layout now, the old lines still give their values.
  Words20 name = name_buffer();
  const Words20 cmd = command("CHE OLD");
  int64_t status = -1, count = -1;
  VELK_CHE(cmd.data(), name.data(), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VELK_IFCHEK.INSLEN, 3);
  VELK_NUM(&count);
  EXPECT_EQ(count, 2);
}

// ---- the stops ------------------------------------------------------------------

TEST_F(CommandAdd, TheEndOrAFailureOfTheSourceStopsWithTheLibraryAsBefore) {
  struct Case {
    const char *what;
    std::vector<std::string> lines;  // empty with missing: no source file at all
    bool missing;
    bool pipe;  // the lines come through a pipe whose writer has gone
    int64_t runmode;
    int code;
    std::vector<std::string> said;
  };
  const std::string eof = " END OF FILE REACHED WHILE ADDING INSERT ABCDEFGH";
  const std::vector<std::string> trunc = {" INSERT NAME GREATER THAN 6 CHARACTERS",
                                          " NAME WILL BE TRUNCATED. SPECIFIED NAME IS: ABCDEFGH"};
  const Case cases[] = {
      {"a source without its END line", {"one", "two"}, false, false, 0, 16, {trunc[0], trunc[1], eof}},
      {"an empty source", {}, false, false, 0, 16, {trunc[0], trunc[1], eof}},
      {"a regular file with the run-mode word -1", {"one"}, false, false, -1, 16, {trunc[0], trunc[1], eof}},
      // Only -1 asks to wait for more from a source that may deliver more.
      {"a pipe with the run-mode word 0", {"one"}, false, true, 0, 16, {trunc[0], trunc[1], eof}},
      {"a pipe with the run-mode word -2", {"one"}, false, true, -2, 16, {trunc[0], trunc[1], eof}},
      {"a pipe with the run-mode word 1", {"one"}, false, true, 1, 16, {trunc[0], trunc[1], eof}},
      {"a missing source", {}, true, false, 0, 32,
       {trunc[0], trunc[1], " READ ERROR ENCOUNTERED WHILE ADDING INSERT ABCDEFGH",
        " THE INSERT FILE IS EITHER MISSING OR NOT SPECIFIED"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> before = library(3, {{"KEEP", {"K1", "END"}}});
    load(before);
    if (c.missing) {
      velk_unit_close(kLuv);
      std::remove(path("source").c_str());
    } else if (c.pipe) {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      std::string text;
      for (const std::string &l : c.lines) text += l + "\n";
      ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(fds[1]);
      velk_unit_close(kLuv);
      ASSERT_EQ(velk_unit_open_read(kLuv, ("/dev/fd/" + std::to_string(fds[0])).c_str()), VELK_UNIT_OK);
      ::close(fds[0]);
    } else {
      source(c.lines);
    }
    DMS_GLOBAL.WORD[DMS_RUNMODE_INDEX] = c.runmode;
    const std::string stop = "^STOP " + std::to_string(c.code) + "\n$";
    // The alarm ends a child that waits for more input instead of stopping.
    EXPECT_EXIT((::alarm(20), add("ABCDEFGH")), ::testing::ExitedWithCode(c.code), stop.c_str());
    EXPECT_EQ(terminal(), c.said);
    // The lines read stay past NXTREC; the header and the directory are
    // as they were, so the library is as it was.
    std::vector<std::string> after = records();
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + static_cast<long>(before.size())), before);
    for (size_t i = 0; i < after.size() - before.size(); ++i) {
      EXPECT_EQ(after[before.size() + i], record(c.lines.at(i) == "one" ? "ONE" : "TWO"));
    }
    DMS_GLOBAL.WORD[DMS_RUNMODE_INDEX] = 0;
    velk_unit_close(19);
  }
}

TEST_F(CommandAdd, WithTheRunModeWordMinusOneAPipeIsReadAgainAfterItsEnd) {
  // The writer delivers one line, closes the pipe (the reader sees its
  // end), then opens it again and delivers the END line.
  init(3);
  // A named pipe can be opened for writing a second time by its path, which is how the writer
  // makes more data follow an end of file.
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Opening the pipe for writing waits until a reader has it open, so the writer needs no other
    // signal to start.
    for (const char *text : {"before the pause\n", "END\n"}) {
      FILE *f = std::fopen(fifo.c_str(), "w");
      if (!f) ::_exit(1);
      std::fputs(text, f);
      std::fclose(f);
      // Just the first text begins with b. The pause after closing gives the reader time to meet
      // the end of the pipe before the END line is offered.
      if (*text == 'b') ::usleep(100 * 1000);
    }
    ::_exit(0);
  }
  ASSERT_EQ(velk_unit_open_read(kLuv, fifo.c_str()), VELK_UNIT_OK);
  // ADD runs in a child so that the alarm can kill it without taking the test along, and so that
  // the run-mode word is changed in that process alone. Exit code 0 means status 1 with two lines
  // filed; otherwise the code is 10 plus the status.
  ChildResult r = run_in_child([&] {
    ::alarm(20);  // a child that never sees the END line ends all the same
    DMS_GLOBAL.WORD[DMS_RUNMODE_INDEX] = -1;
    int64_t status = add("PIPED");
    ::_exit(status == 1 && VELK_IFCHEK.INSLEN == 2 ? 0 : 10 + static_cast<int>(status));
  });
  int ws = 0;
  ::waitpid(writer, &ws, 0);
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(insert_in(records(), "PIPED "), (std::vector<std::string>{record("BEFORE THE PAUSE"), record("END")}));
}

// The write of the new lines past the end of a raw-form library (80-byte
// records, no newlines) stops inside a record and the process dies there,
// as a killed one does.  The file must still hold whole records: a raw
// file that does not connects as no library at all.
namespace cut {
off_t old_size = 0;
ssize_t pwrite_then_die(int fd, const void *buf, size_t size, off_t offset) {
  if (offset + static_cast<off_t>(size) > old_size) {
    const size_t part = size > 120 ? size - 120 : size / 2;  // ends inside a record
    (void)::pwrite(fd, buf, part, offset);
    ::_exit(9);
  }
  return ::pwrite(fd, buf, size, offset);
}
}  // namespace cut

TEST_F(CommandAdd, AGrowingWriteCutOffInARawLibraryLeavesOneThatConnects) {
  std::string raw;
  for (const std::string &r : library(3, {{"KEEP", {"K1", "END"}}})) raw += r;
  write_file(path("lib19"), raw);
  connect_library();
  const int64_t mode = 1, unit = 19;
  int64_t status = -1;
  VELK_FSTREC(&mode, &unit, &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> lines;
  for (int i = 0; i < 20; ++i) lines.push_back("new " + std::to_string(i));
  lines.push_back("END");
  source(lines);
  cut::old_size = static_cast<off_t>(raw.size());
  ChildResult r = run_in_child([&] {
    platform::os::g_os.pwrite = cut::pwrite_then_die;
    ::_exit(add("NEW") == 1 ? 0 : 1);
  });
  ASSERT_EQ(r.exit_code(), 9) << "the cut write was never reached";

  // Connecting a file that is no library ends the process: in a child.
  velk_unit_close(19);
  const ChildResult again = run_in_child([&] {
    connect_library();
    int64_t header_status = -1;
    VELK_FSTREC(&mode, &unit, &header_status);
    ::_exit(header_status == 0 && call(VELK_CHE, "CHE KEEP") == 0 ? 0 : 1);
  });
  EXPECT_EQ(again.exit_code(), 0) << again.err;
  const std::string after = read_file(path("lib19"));
  EXPECT_EQ(after.size() % 80, 0u) << after.size();
  EXPECT_EQ(after.substr(0, raw.size()), raw);
}

TEST_F(CommandAdd, EachFailingCallLeavesTheLibraryBeforeOrAfter) {
  const std::vector<std::string> before = library(3, {{"KEEP", {"K1", "END"}}});
  for (int error : {ENOSPC, EIO}) {
    const long failures = expect_each_failing_call_keeps_before_or_after(
        [&] {
          velk_unit_close(19);
          load(before);
          source({"new 1", "new 2", "END"});
        },
        [&] { return add("NEW") == 1; }, [&] { return library_state(path("lib19")); }, error);
    EXPECT_GT(failures, 5);
  }
}

}  // namespace
