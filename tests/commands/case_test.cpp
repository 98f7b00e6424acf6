// case_test.cpp -- a library that keeps the case of its text: asked for by
// INI's third word, marked in column 73 of the header, kept by every
// command that writes a header, and obeyed by ADD and REP.
#include <string>
#include <vector>

#include "command_test.h"

namespace {

using namespace velk_cmd;

constexpr size_t kMarkColumn = 72;  // column 73

class CommandCase : public CommandTest {
 protected:
  // INI on this command line, confirmed; the status.
  int64_t ini(const std::string &line, int64_t maxrec = 1000) {
    connect_library();
    answer("Y");
    const Words20 cmd = command(line);
    int64_t status = -1;
    VELK_INI(cmd.data(), &status, &maxrec);
    terminal();
    return status;
  }

  // Whether the header of a library file holds the case mark.
  bool marked(const std::string &file = "lib19") const { return records(file).at(0)[kMarkColumn] == 'K'; }

  static std::string with_mark(std::string header) {
    header[kMarkColumn] = 'K';
    return header;
  }
};

TEST_F(CommandCase, OnlyKeepcaseAsTheThirdWordOfIniMarksTheLibrary) {
  struct Case {
    std::string line;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"INI 3", false},          {"INI 3 KEEPCASE", true},   {"INI 3 keepCase", true},
      {"INI 3 KEEPCASES", false}, {"INI 3 KEEP", false},      {"INI 3 X KEEPCASE", false},
      {"INI   3   KEEPCASE", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(ini(c.line), 0);
    // The size's scan is the last one INI leaves behind, as for a plain INI.
    const int64_t nxtpos = VELK_WORDS.NXTPOS, nchar = VELK_WORDS.NCHAR;
    std::vector<std::string> expected = library(3, {});
    if (c.keeps) expected[0] = with_mark(expected[0]);
    EXPECT_EQ(records(), expected);
    ASSERT_EQ(ini(c.line.substr(0, c.line.find('3') + 1)), 0);
    EXPECT_EQ(VELK_WORDS.NXTPOS, nxtpos);
    EXPECT_EQ(VELK_WORDS.NCHAR, nchar);
    EXPECT_FALSE(marked()) << "a plain INI makes a library that files in upper case";
  }
  // Not confirmed: the library and its mark are as they were.
  ASSERT_EQ(ini("INI 3 KEEPCASE"), 0);
  const std::vector<std::string> before = records();
  connect_library();
  answer("N");
  const Words20 cmd = command("INI 4");
  int64_t status = -1, maxrec = 1000;
  VELK_INI(cmd.data(), &status, &maxrec);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(records(), before);
  EXPECT_TRUE(marked());
}

TEST_F(CommandCase, AddAndRepFileTheTextAsGivenAndGetGivesItBack) {
  ASSERT_EQ(ini("INI 4 KEEPCASE"), 0);
  const std::vector<std::string> text = {
      "      character*8 cols(2)", "      data cols /'alpha', 'Beta'/", "#ifdef timer", "      real timer",
      "ebscript", "back to Mixed", " \tTab inside", ";semi", "x\xe9y",
  };
  file("COLS", text);
  // A lower-case end ends an insert, as it does in any library, and is
  // filed as given.
  source({"a", "b", "  end of it", "after"});
  ASSERT_EQ(add("LOW"), 1);
  EXPECT_EQ(next_source_line(), "after");
  // An END within a script block that the case rule keeps ends nothing.
  file("SCR", {"ebscrip", " end", "x"});

  Words20 name = name_buffer();
  ASSERT_EQ(call(VELK_GET, "GET COLS", &name), 0);
  ASSERT_EQ(call(VELK_GET, "GET LOW"), 0);
  ASSERT_EQ(call(VELK_GET, "GET SCR"), 0);
  EXPECT_EQ(read_file(path("copy")),
            filed(text) + text_record("a") + text_record("b") + text_record("  end of it") +
                filed({"ebscrip", " end", "x"}));

  source({"      integer nBc", "      data nBc /3/", "END"});
  EXPECT_EQ(rep("REP COLS"), 0);
  EXPECT_EQ(insert_in(records(), "COLS  "),
            (std::vector<std::string>{record("      integer nBc"), record("      data nBc /3/"), record("END")}));
  EXPECT_TRUE(marked());
  EXPECT_EQ(terminal(), std::vector<std::string>{});
}

TEST_F(CommandCase, EveryHeaderWriteKeepsTheMarkAndAPlainLibraryGetsNone) {
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "a library that keeps case" : "a plain library");
    // 101 one-line inserts: the last one's directory line, record 102,
    // straddles a sector boundary, so that DEL writes it under a note.
    std::vector<Entry> entries;
    for (int i = 1; i <= 101; ++i) entries.push_back({"E" + std::to_string(i), {"END"}});
    std::vector<std::string> recs = library(110, entries);
    if (keeps) recs[0] = with_mark(recs[0]);
    load(recs);
    // The other unit holds a library of the other kind: PAC writes the
    // old library's mark, not what the new unit's header held.
    std::vector<std::string> other = library(2, {});
    if (!keeps) other[0] = with_mark(other[0]);
    write_file(path("lib20"), text_records(other));

    file("NEW", {"Low"});
    EXPECT_EQ(marked(), keeps) << "ADD";
    source({"again", "END"});
    EXPECT_EQ(rep("REP NEW"), 0);
    EXPECT_EQ(marked(), keeps) << "REP";
    EXPECT_EQ(call(VELK_DEL, "DEL E101"), 0);
    EXPECT_EQ(records()[101].substr(0, 12), " EMPTY     0");
    EXPECT_EQ(records()[0].substr(27, 45), std::string(45, ' ')) << "the note is finished";
    EXPECT_EQ(marked(), keeps) << "DEL under a note";
    const Words20 cmd = command("PAC 120");
    int64_t status = -1, maxrec = 1000;
    VELK_PAC(cmd.data(), &status, &maxrec);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(marked("lib20"), keeps) << "PAC";
    EXPECT_EQ(insert_in(records("lib20"), "NEW   "),
              (std::vector<std::string>{record(keeps ? "again" : "AGAIN"), record("END")}));
    const int64_t mode = 2, unit = 20;
    VELK_FSTREC(&mode, &unit, &status);
    EXPECT_EQ(marked("lib20"), keeps) << "VELK_FSTREC";
    velk_unit_close(19);
    velk_unit_close(20);
    VELK_LUNITS.LUL = 19;
    VELK_LUNITS.LUIDX = 1;
  }
}

}  // namespace
