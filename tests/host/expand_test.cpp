// expand_test.cpp -- the expansion of INCLUDE lines, on libraries built in
// memory: what is a directive in each form, what replaces it (nested
// inserts, the first library that holds a name, the case of script
// blocks, line ends), the marks, and the errors with their locations.
#include "tools/expand.h"
#include "shared/filing.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace {

using host::expand::Form;
using host::expand::Outcome;
using host::expand::Settings;
using host::expand::Shelf;

using Insert = std::pair<std::string, std::vector<std::string>>;

// A library file in dir holding inserts in this order, each closed by its
// END line as ADD files it, opened as the tool opens it.
Shelf shelf(const velk_host_test::Scratch &dir, const std::string &label,
            const std::vector<Insert> &inserts) {
  // The inserts are given without their END line, which is added to a copy here; a test that lists
  // {"X"} files the two lines X and END.
  std::vector<velk_test::Entry> entries;
  for (const auto &[name, lines] : inserts) {
    velk_test::Entry e{name, lines};
    e.lines.push_back("END");
    entries.push_back(e);
  }
  dir.write(label, velk_test::text_records(velk_test::library(static_cast<int64_t>(inserts.size()) + 2, entries)));
  Shelf s;
  std::string error;
  // A failure is recorded but does not stop the test, so a shelf that did not open is still
  // returned and later checks may fail because of it.
  EXPECT_TRUE(host::expand::open_shelf(dir.path(label), s, error)) << error;
  // The bare name rather than the scratch path, so that expected messages and marks can say a.lib
  // wherever the directory lies.
  s.label = label;
  return s;
}

// a.lib and b.lib: SHARED is in both, ONLYB only in b.lib.
std::vector<Shelf> two_libraries() {
  // Static, so that the directory outlives the shelves returned. Each call writes both files again
  // and opens new shelves, so no test sees which libraries another one consulted.
  static const velk_host_test::Scratch dir;
  std::vector<Shelf> v;
  // The tests rely on details here: the blanks at the end of BLK's second line, DUP filed twice,
  // DEEP asking for a name in neither library, and LONG asking for one of seven characters. CYC1,
  // CYC2 and CYC3 form a ring, so it can be entered at any of them.
  v.push_back(shelf(dir, "a.lib", {
      {"BLK", {"      COMMON /BLK/ X, Y", "      REAL X, Y        "}},
      {"PARS", {"      INTEGER N", "      PARAMETER (N = 10)"}},
      {"OUTER", {"      INCLUDE 'BLK'", "      INTEGER K"}},
      {"SCRIPT", {"EBSCRIPT SHELL", " echo Keep Case", ";Also kept"}},
      {"EMPTY", {}},
      {"DUP", {"FIRST"}},
      {"DUP", {"SECOND"}},
      {"SHARED", {"FROM A"}},
      {"CYC1", {"      INCLUDE 'CYC2'"}},
      {"CYC2", {"      INCLUDE 'CYC3'"}},
      {"CYC3", {"      INCLUDE 'CYC1'"}},
      {"SELF", {"      INCLUDE 'SELF'"}},
      {"DEEP", {"      X = 1", "      INCLUDE 'NOPE'"}},
      {"LONG", {"      INCLUDE 'ABCDEFG'"}},
      {"A'B", {"QUOTE"}},
      {"A\"B", {"DOUBLE"}},
  }));
  // Second in the vector, hence second in the lookup. ONLYB includes PARS, which only a.lib holds,
  // so a nested lookup has to start again at the first library and not at the one the outer insert
  // came from.
  v.push_back(shelf(dir, "b.lib", {{"SHARED", {"FROM B"}}, {"ONLYB", {"      INCLUDE 'PARS'"}}}));
  return v;
}

// Expands one source against fresh copies of the two libraries. The shelves end with the call, so
// a test that looks at the uses or at the consulted flags must make its own shelves and call
// expand_source() itself.
Outcome expand(const std::string &label, const std::string &source, Form form,
               const Settings &settings = {}) {
  std::vector<Shelf> shelves = two_libraries();
  Outcome o;
  host::expand::expand_source(label, source, form, settings, shelves, o);
  return o;
}

// The second line lacks the blanks it has at its end in a.lib: an insert's lines come out without
// them, while source lines keep theirs.
const std::string kBlk = "      COMMON /BLK/ X, Y\n      REAL X, Y\n";
const std::string kPars = "      INTEGER N\n      PARAMETER (N = 10)\n";

// For sources that expand without error; what names the case in a failure message.
struct Case {
  const char *what;
  std::string source;
  std::string expected;
};

// Each case is expanded on its own with new shelves, so cases cannot affect one another and may
// stand in any order. A case that should give an error belongs in ErrorCase, since an error fails
// here even when the text matches.
void expect_cases(const std::vector<Case> &cases, const char *label, Form form,
                  const Settings &settings = {}) {
  for (const Case &c : cases) {
    Outcome o = expand(label, c.source, form, settings);
    EXPECT_EQ(o.text, c.expected) << c.what;
    EXPECT_TRUE(o.errors.empty()) << c.what << ": " << (o.errors.empty() ? "" : o.errors[0]);
  }
}

// Note that resize() also cuts a string longer than column, so the text passed in must be shorter
// to come through whole.
std::string pad_to(std::string s, size_t column) {
  s.resize(column, ' ');
  return s;
}

TEST(Expand, FixedFormDirectivesAndLinesThatAreNone) {
  // The directive takes 19 characters, 53 blanks follow, and SEQ00010 starts in column 73, past
  // the end of a fixed-form statement.
  const std::string seq = pad_to("      INCLUDE 'BLK'", 72) + "SEQ00010\n";
  // A line that is no directive must come out unchanged, which is why source and expected text are
  // the same in those cases. In the continuation case the 1 stands in column 6, after five blanks,
  // so the line carries on the one before and cannot begin an INCLUDE. 'A' 'B' has a blank between
  // its quotes, so they are not a doubled quote and the second name is text left over.
  expect_cases({
      {"plain", "      INCLUDE 'BLK'\n", kBlk},
      {"lower case, double quotes", "      include \"blk\"\n", kBlk},
      {"mixed case, trailing comment", "      Include 'Blk'   ! the block\n", kBlk},
      {"a tab before, no blank before the quote", "\tINCLUDE'BLK'\n", kBlk},
      {"from column 1", "INCLUDE 'BLK'\n", kBlk},
      {"sequence number after column 72", seq, kBlk},
      {"comment C", "C     INCLUDE 'BLK'\n", "C     INCLUDE 'BLK'\n"},
      {"comment c", "c     include 'blk'\n", "c     include 'blk'\n"},
      {"comment *", "*INCLUDE 'BLK'\n", "*INCLUDE 'BLK'\n"},
      {"comment !", "!INCLUDE 'BLK'\n", "!INCLUDE 'BLK'\n"},
      {"in a string", "      PRINT *, 'INCLUDE \"BLK\"'\n", "      PRINT *, 'INCLUDE \"BLK\"'\n"},
      {"more after the name", "      INCLUDE 'BLK' X\n", "      INCLUDE 'BLK' X\n"},
      {"quotes that do not match", "      INCLUDE 'BLK\"\n", "      INCLUDE 'BLK\"\n"},
      {"another keyword", "      INCLUDES 'BLK'\n", "      INCLUDES 'BLK'\n"},
      {"a doubled quote is the quote", "      INCLUDE 'a''b'\n", "QUOTE\n"},
      {"a doubled double quote", "      INCLUDE \"A\"\"B\" ! c\n", "DOUBLE\n"},
      {"a doubled quote and no closing one", "      INCLUDE 'A''B\n", "      INCLUDE 'A''B\n"},
      {"a second quoted name after the first", "      INCLUDE 'A' 'B'\n", "      INCLUDE 'A' 'B'\n"},
      // Fixed form ignores blanks: the keyword may be spread out.
      {"blanks inside the keyword", "      INC LUDE 'BLK'\n", kBlk},
      {"blanks and tabs between each letter", "      i n c\tl u d e'blk'\n", kBlk},
      {"blanks inside the keyword of a comment", "C     INC LUDE 'BLK'\n", "C     INC LUDE 'BLK'\n"},
      {"a spread keyword in a continuation line", "     1INC LUDE 'BLK'\n", "     1INC LUDE 'BLK'\n"},
      {"a spread keyword that is another word", "      INC LUDES 'BLK'\n", "      INC LUDES 'BLK'\n"},
  }, "p.f", Form::kFixed);
}

TEST(Expand, FreeFormDirectivesAndComments) {
  // Laid out like the line in the fixed-form test, but here SEQ00010 is still part of the line. It
  // follows the closing quote without a "!", so the line is no directive and is copied.
  const std::string seq = pad_to("include 'BLK'", 72) + "SEQ00010\n";
  expect_cases({
      {"plain", "include 'blk'\n", kBlk},
      {"indented, comment after", "   INCLUDE \"BLK\" ! here\n", kBlk},
      {"a comment", "   ! include 'blk'\n", "   ! include 'blk'\n"},
      // There is no column 72 in free form: what follows is more text.
      {"text after column 72", seq, seq},
      // Free form keeps its blanks: INC LUDE is two words.
      {"blanks inside the keyword", "inc lude 'blk'\n", "inc lude 'blk'\n"},
  }, "p.f90", Form::kFree);
}

TEST(Expand, WhatReplacesADirective) {
  // The first case keeps the blanks after X = 1, which belong to a source line. EMPTY puts nothing
  // in the directive's place, not even an empty line, so A is followed directly by B. OUTER gives
  // BLK's two lines and then its own second line, as the directive inside it is replaced as well.
  expect_cases({
      {"lines around it copied as they are", "      X = 1   \n      INCLUDE 'PARS'\n      Y = 2\n",
       "      X = 1   \n" + kPars + "      Y = 2\n"},
      {"nested, to any depth", "      INCLUDE 'OUTER'\n", kBlk + "      INTEGER K\n"},
      {"nested through the second library", "      INCLUDE 'ONLYB'\n", kPars},
      {"the first library holding the name wins", "      INCLUDE 'SHARED'\n", "FROM A\n"},
      {"a name filed twice is its first entry", "      INCLUDE 'DUP'\n", "FIRST\n"},
      {"script-block lines keep their case", "      INCLUDE 'SCRIPT'\n",
       "EBSCRIPT SHELL\n echo Keep Case\n;Also kept\n"},
      {"an insert of its END line alone", "A\n      INCLUDE 'EMPTY'\nB\n", "A\nB\n"},
      {"the same insert twice", "      INCLUDE 'PARS'\n      INCLUDE 'PARS'\n", kPars + kPars},
  }, "p.f", Form::kFixed);
}

TEST(Expand, LineEnds) {
  // Each line of an insert takes the line end of the directive it replaces, whatever the rest of
  // the source uses: in the mixed case the first PARS ends its lines in LF and the second in CR
  // LF. When the directive is the last line and has no newline, only the insert's last line goes
  // without one; the lines before it still end in LF.
  expect_cases({
      {"last line without a newline stays so", "      INCLUDE 'PARS'\n      Y = 2",
       kPars + "      Y = 2"},
      {"a directive as last line without a newline", "      X = 1\n      INCLUDE 'PARS'",
       "      X = 1\n      INTEGER N\n      PARAMETER (N = 10)"},
      {"CR LF: the insert's lines end as the directive",
       "      X = 1\r\n      INCLUDE 'PARS'\r\n      Y = 2\r\n",
       "      X = 1\r\n      INTEGER N\r\n      PARAMETER (N = 10)\r\n      Y = 2\r\n"},
      {"CR LF and LF mixed", "      INCLUDE 'PARS'\n      INCLUDE 'PARS'\r\n",
       kPars + "      INTEGER N\r\n      PARAMETER (N = 10)\r\n"},
      {"a CR inside a line is text", "A\rB\n", "A\rB\n"},
      {"empty lines and an empty file", "\n\n", "\n\n"},
      {"nothing", "", ""},
  }, "p.f", Form::kFixed);
}

TEST(Expand, MarksInTheCommentFormOfTheSource) {
  Settings mark;
  mark.mark = true;
  // The marks nest as the inserts do: BLK's pair stands between the lines of OUTER, and each
  // closing mark names the insert it closes.
  expect_cases({{"fixed, nested", "      INCLUDE 'OUTER'\n",
                 "C     velk: insert OUTER from a.lib\n"
                 "C     velk: insert BLK from a.lib\n" + kBlk +
                 "C     velk: end of insert BLK from a.lib\n"
                 "      INTEGER K\n"
                 "C     velk: end of insert OUTER from a.lib\n"}},
               "p.f", Form::kFixed, mark);
  // Each mark names the library that insert was found in, so a nested insert may name another one
  // than the insert around it: ONLYB is from b.lib, PARS inside it from a.lib.
  expect_cases({{"free, from the second library", "include 'ONLYB'\n",
                 "! velk: insert ONLYB from b.lib\n"
                 "! velk: insert PARS from a.lib\n"
                 "      INTEGER N\n      PARAMETER (N = 10)\n"
                 "! velk: end of insert PARS from a.lib\n"
                 "! velk: end of insert ONLYB from b.lib\n"}},
               "p.f90", Form::kFree, mark);
}

TEST(Expand, StripExtensionBeforeLookup) {
  Settings strip;
  // Given in mixed case on purpose: .INC has to match blk.inc, and .h has to match PARS.H.
  strip.strip = {".h", ".INC"};
  // Directories are dropped from a path before the extension is: sub/blk.inc becomes blk.inc and
  // then BLK. Nothing is looked for in the directory named.
  expect_cases({
      {"extension in another case", "      INCLUDE 'blk.inc'\n", kBlk},
      {"the second extension", "      INCLUDE 'PARS.H'\n", kPars},
      {"no extension", "      INCLUDE 'PARS'\n", kPars},
      // A path names its last component, which is only ever looked up.
      {"a path", "      INCLUDE 'sub/blk.inc'\n", kBlk},
      {"a one-letter directory", "      INCLUDE 'i/pars.h'\n", kPars},
      {"an absolute path", "      INCLUDE '/usr/include/blk.inc'\n", kBlk},
      {"a path through ..", "      INCLUDE 'a/../../blk.inc'\n", kBlk},
  }, "p.f", Form::kFixed, strip);
  // dblprc.inc loses its extension and fits the six characters, so it is looked up and the message
  // gives the name DBLPRC. The name .inc is nothing but an extension; stripping it would leave no
  // name, so it is looked up whole.
  Outcome o = expand("p.f", "      INCLUDE 'dblprc.inc'\n      INCLUDE '.inc'\n", Form::kFixed, strip);
  EXPECT_EQ(o.errors, (std::vector<std::string>{"p.f:1: insert DBLPRC is in none of a.lib, b.lib",
                                                "p.f:2: insert .INC is in none of a.lib, b.lib"}));
}

// With line directives a compiler names the insert and its line for the
// insert's lines, and the source's next line after it, at any depth; the
// source's own directives (cpp's) say where its lines come from.
TEST(Expand, LineDirectivesPointHome) {
  Settings directives;
  directives.line_directives = true;
  expect_cases({
      {"nested, back to the insert, then to the source", "      X = 1\n      INCLUDE 'OUTER'\n      Y = 2\n",
       "# 1 \"p.f\"\n      X = 1\n"
       "# 1 \"a.lib(OUTER)\" 1\n# 1 \"a.lib(BLK)\" 1\n" + kBlk +
       "# 2 \"a.lib(OUTER)\" 2\n      INTEGER K\n# 3 \"p.f\" 2\n      Y = 2\n"},
      {"after a directive of the source", "# 20 \"orig.F\"\n      INCLUDE 'PARS'\n      Y = 2\n",
       "# 1 \"p.f\"\n# 20 \"orig.F\"\n# 1 \"a.lib(PARS)\" 1\n" + kPars + "# 21 \"orig.F\" 2\n      Y = 2\n"},
      {"CR LF", "      INCLUDE 'EMPTY'\r\n", "# 1 \"p.f\"\r\n# 1 \"a.lib(EMPTY)\" 1\r\n# 2 \"p.f\" 2\r\n"},
  }, "p.f", Form::kFixed, directives);
  // The source is empty, so the opening directive is all there is. The name holds a quote, a
  // backslash and a newline; the first two get a backslash before them, and the newline is written
  // as the octal \012, since a real one would break the directive in two.
  expect_cases({{"a name written as cpp writes it", "", "# 1 \"we\\\"ird\\\\\\012.f\"\n"}},
               "we\"ird\\\n.f", Form::kFixed, directives);
  // The marks stand outside the directives, so that they take no line of
  // the insert or of the source after it.
  directives.mark = true;
  expect_cases({{"with marks", "      INCLUDE 'PARS'\n",
                 "# 1 \"p.f\"\nC     velk: insert PARS from a.lib\n# 1 \"a.lib(PARS)\" 1\n" + kPars +
                     "C     velk: end of insert PARS from a.lib\n# 2 \"p.f\" 2\n"}},
               "p.f", Form::kFixed, directives);
}

// cpp's output: its directives are kept only with line directives, and
// the lines of its system headers are dropped; messages name the line
// of the file that cpp read.
TEST(Expand, CppOutput) {
  // Besides the header's lines, the empty lines under "<command-line>" must go. What is left is
  // what follows # 1 "p.F": two empty lines and the INCLUDE.
  const std::string cpp =
      "# 0 \"p.F\"\n# 0 \"<command-line>\"\n\n# 1 \"/usr/include/stdc-predef.h\" 1 3 4\n\n/* c */\n"
      "# 0 \"<command-line>\" 2\n\n"
      "# 1 \"p.F\"\n\n\n      INCLUDE 'PARS'\n";
  Settings settings;
  settings.cpp_output = true;
  expect_cases({{"without directives", cpp, "\n\n" + kPars}}, "p.F", Form::kFixed, settings);
  settings.line_directives = true;
  expect_cases({{"with directives", cpp,
                 "# 0 \"p.F\"\n# 0 \"<command-line>\"\n# 1 \"/usr/include/stdc-predef.h\" 1 3 4\n"
                 "# 0 \"<command-line>\" 2\n"
                 "# 1 \"p.F\"\n\n\n# 1 \"a.lib(PARS)\" 1\n" + kPars + "# 4 \"p.F\" 2\n"}},
               "p.F", Form::kFixed, settings);
  // The INCLUDE is the fourth line of this text, but # 7 comes right before it, so the error has
  // to say 7.
  Outcome o = expand("p.F", "# 1 \"p.F\"\n\n# 7 \"p.F\"\n      INCLUDE 'NOPE'\n", Form::kFixed, settings);
  EXPECT_EQ(o.errors, (std::vector<std::string>{"p.F:7: insert NOPE is in none of a.lib, b.lib"}));
}

TEST(Expand, LineMarkers) {
  struct MarkerCase {
    std::string line;
    bool is;
    int64_t number;
    std::string file;
    bool system_header;
  };
  for (const MarkerCase &c : std::vector<MarkerCase>{
           {"# 12 \"p.f\"", true, 12, "p.f", false},
           {"#line 3 \"a b\"", true, 3, "a b", false},
           {"# 1 \"/usr/include/stdc-predef.h\" 1 3 4", true, 1, "/usr/include/stdc-predef.h", true},
           {"# 2 \"x\" 2", true, 2, "x", false},
           {"# 5 \"a\\\"b\\\\c\\101\"", true, 5, "a\"b\\cA", false},
           {"#ifdef X", false, 0, "", false},
           {"# 12", false, 0, "", false},
           {"# 12 \"p.f", false, 0, "", false},
           {"# 12 \"p.f\" x", false, 0, "", false},
           {" # 12 \"p.f\"", false, 0, "", false},
           {"#  \"p.f\"", false, 0, "", false},
       }) {
    // The fields are compared only for lines that are markers; what a refused line leaves in m is
    // not tested.
    host::expand::Marker m;
    EXPECT_EQ(host::expand::scan_line_marker(c.line, m), c.is) << c.line;
    if (c.is) {
      EXPECT_EQ(m.line, c.number) << c.line;
      EXPECT_EQ(m.file, c.file) << c.line;
      EXPECT_EQ(m.system_header, c.system_header) << c.line;
    }
  }
}

// With errors expected, text is not compared and is left empty. A case without errors must give
// the whole expansion there.
struct ErrorCase {
  const char *what;
  std::string source;
  bool keep_missing;
  std::vector<std::string> errors;
  std::string text;  // what is expanded, when there is no error
};

// Errors inside nested inserts are told at the source line that led to them, with the inserts
// passed through in parentheses.
TEST(Expand, ErrorsNameTheSourceLineAndWhy) {
  // keep_missing leaves a line alone when its name is missing, too long or empty, its comment and
  // line end included, but does not excuse a cycle: SELF is an error even with it. The hint about
  // --strip-extension comes only when the stem would fit: comblk has six characters and gets it,
  // ABCDEFG has seven and does not. In '''' the outer quotes enclose a doubled one, so the name is
  // a single quote. A cycle's chain starts and ends with the same name, as in CYC2 -> CYC3 -> CYC1
  // -> CYC2.
  const std::vector<ErrorCase> cases = {
      {"missing", "      X = 1\n      INCLUDE 'nope'\n", false,
       {"p.f:2: insert NOPE is in none of a.lib, b.lib"}, ""},
      {"missing, kept", "      X = 1\n      INCLUDE 'nope'  ! kept\r\n", true, {},
       "      X = 1\n      INCLUDE 'nope'  ! kept\r\n"},
      {"missing in a nested insert", "\n      INCLUDE 'DEEP'\n", false,
       {"p.f:2: insert NOPE is in none of a.lib, b.lib (included through DEEP)"}, ""},
      {"missing in a nested insert, kept", "      INCLUDE 'DEEP'\n", true, {},
       "      X = 1\n      INCLUDE 'NOPE'\n"},
      {"seven characters", "      INCLUDE 'ABCDEFG'\n", false,
       {"p.f:1: insert name ABCDEFG has more than six characters"}, ""},
      {"seven characters are never cut", "      INCLUDE 'LONG'\n", false,
       {"p.f:1: insert name ABCDEFG has more than six characters (included through LONG)"}, ""},
      {"seven characters are kept as they are", "      INCLUDE 'ABCDEFG'\n      INCLUDE 'LONG'\n", true, {},
       "      INCLUDE 'ABCDEFG'\n      INCLUDE 'ABCDEFG'\n"},
      {"no name is kept as it is", "      INCLUDE ''\n      INCLUDE 'sub/'\n", true, {},
       "      INCLUDE ''\n      INCLUDE 'sub/'\n"},
      {"an absolute path is only a name to look up", "      INCLUDE '/etc/passwd'\n      INCLUDE '/etc/group'\n",
       false, {"p.f:1: insert PASSWD is in none of a.lib, b.lib",
               "p.f:2: insert GROUP is in none of a.lib, b.lib"}, ""},
      {"a path ending in /", "      INCLUDE 'sub/'\n", false,
       {"p.f:1: INCLUDE name sub/ ends in /, naming no insert"}, ""},
      {"a path's last component says which extension to strip", "      include '../inc/comblk.inc'\n", false,
       {"p.f:1: insert name ../inc/comblk.inc has more than six characters; to look it up as COMBLK, give "
        "--strip-extension .inc"}, ""},
      {"a file name says which extension to strip", "      include 'comblk.inc'\n", false,
       {"p.f:1: insert name comblk.inc has more than six characters; to look it up as COMBLK, give "
        "--strip-extension .inc"}, ""},
      {"a long stem is only too long", "      INCLUDE 'ABCDEFG.INC'\n", false,
       {"p.f:1: insert name ABCDEFG.INC has more than six characters"}, ""},
      {"six characters are a name", "      INCLUDE 'ABCDEF'\n", false,
       {"p.f:1: insert ABCDEF is in none of a.lib, b.lib"}, ""},
      {"no name", "      INCLUDE ''\n", false, {"p.f:1: INCLUDE line without an insert name"}, ""},
      {"a name of one quote", "      INCLUDE ''''\n", false, {"p.f:1: insert ' is in none of a.lib, b.lib"}, ""},
      {"the other quote is no doubled one", "      INCLUDE 'A\"\"B'\n", false,
       {"p.f:1: insert A\"\"B is in none of a.lib, b.lib"}, ""},
      {"a cycle shows its chain", "      INCLUDE 'CYC2'\n", false,
       {"p.f:1: insert CYC2 includes itself: CYC2 -> CYC3 -> CYC1 -> CYC2"}, ""},
      {"an insert that includes itself", "      INCLUDE 'SELF'\n", true,
       {"p.f:1: insert SELF includes itself: SELF -> SELF"}, ""},
      {"every error is told", "      INCLUDE 'NOPE'\n      INCLUDE 'SELF'\n", false,
       {"p.f:1: insert NOPE is in none of a.lib, b.lib",
        "p.f:2: insert SELF includes itself: SELF -> SELF"}, ""},
  };
  for (const ErrorCase &c : cases) {
    Settings settings;
    settings.keep_missing = c.keep_missing;
    Outcome o = expand("p.f", c.source, Form::kFixed, settings);
    EXPECT_EQ(o.errors, c.errors) << c.what;
    // When errors are expected, the text made up to then is deliberately not tested.
    if (c.errors.empty()) {
      EXPECT_EQ(o.text, c.text) << c.what;
    }
  }
}

// Each insert a source uses, once, with the library it came from; and
// the libraries the lookups looked into.
TEST(Expand, UsesAndTheLibrariesConsulted) {
  // The uses are written as plain strings so that a failure shows the names and libraries at once.
  struct UseCase {
    std::string source;
    std::vector<std::string> uses;  // NAME@LIBRARY
    bool a, b;                      // consulted
  };
  // The uses are in order of first use. BLK is reached through OUTER and then again directly, and
  // is listed once. A library counts as consulted even when the name was not in it: ONLYB is
  // sought in a.lib before b.lib, so both are set. In the first case a.lib has every name, so
  // b.lib is never looked into.
  const std::vector<UseCase> cases = {
      {"      INCLUDE 'OUTER'\n      INCLUDE 'BLK'\n", {"OUTER@a.lib", "BLK@a.lib"}, true, false},
      {"      INCLUDE 'ONLYB'\n", {"ONLYB@b.lib", "PARS@a.lib"}, true, true},
      {"      X = 1\n", {}, false, false},
  };
  for (const UseCase &c : cases) {
    // Made here and not through expand(), because the uses refer to these shelves and the
    // consulted flags are set on them; both are read after the expansion.
    std::vector<Shelf> shelves = two_libraries();
    Outcome o;
    host::expand::expand_source("p.f", c.source, Form::kFixed, {}, shelves, o);
    std::vector<std::string> uses;
    for (const auto &u : o.uses) uses.push_back(u.name + "@" + u.shelf->label);
    EXPECT_EQ(uses, c.uses) << c.source;
    EXPECT_EQ(shelves[0].consulted, c.a) << c.source;
    EXPECT_EQ(shelves[1].consulted, c.b) << c.source;
  }
}

// An insert that includes the next twice, depth deep: read whole, the
// last would be read 2^depth times.
std::vector<Shelf> doubling(const velk_host_test::Scratch &dir, int depth) {
  // D1 includes D2 twice, D2 includes D3 twice, and so on down to the last, which is a single
  // plain line. The names go up to D40 in these tests, well within six characters.
  std::vector<Insert> inserts;
  for (int i = 1; i < depth; ++i) {
    const std::string next = "      INCLUDE 'D" + std::to_string(i + 1) + "'";
    inserts.push_back({"D" + std::to_string(i), {next, "      X = X + 1", next}});
  }
  inserts.push_back({"D" + std::to_string(depth), {"      X = 1"}});
  std::vector<Shelf> v;
  v.push_back(shelf(dir, "d.lib", inserts));
  return v;
}

// The lines read, source and insert lines, are counted over all sources
// against max_lines: the expansion stops at the first line past it.
TEST(Expand, TheLinesReadAreBounded) {
  // read_before stands for the lines of sources expanded earlier with the same Outcome.
  struct LimitCase {
    const char *what;
    uint64_t read_before, max_lines;
    std::string source;
    std::string stopped;  // empty: expanded
  };
  const std::string outer = "      INCLUDE 'OUTER'\n";  // 1 + 2 + 2 lines
  // The source gives 1 line, OUTER 2 and BLK 2; END lines are not counted. That makes 5, which a
  // limit of 5 allows and a limit of 4 does not. With 2 lines read before, the total is 7, over
  // the limit of 6. A stop inside an insert is told at the source line of its directive, hence
  // p.f:1; in the last case the third source line is itself the first one too many.
  const std::vector<LimitCase> cases = {
      {"exactly the limit", 0, 5, outer, ""},
      {"one line more", 0, 4, outer, "p.f:1: the expansion reads more than 4 lines (the limit of --max-lines)"},
      {"counted on from an earlier source", 2, 6, outer,
       "p.f:1: the expansion reads more than 6 lines (the limit of --max-lines)"},
      {"source lines count", 0, 2, "A\nB\nC\n",
       "p.f:3: the expansion reads more than 2 lines (the limit of --max-lines)"},
  };
  for (const LimitCase &c : cases) {
    std::vector<Shelf> shelves = two_libraries();
    Settings settings;
    settings.max_lines = c.max_lines;
    Outcome o;
    // The count is carried in the Outcome and not reset by expand_source(), so setting it here
    // acts like an earlier source.
    o.lines = c.read_before;
    host::expand::expand_source("p.f", c.source, Form::kFixed, settings, shelves, o);
    EXPECT_EQ(o.stopped, c.stopped) << c.what;
    if (c.stopped.empty()) {
      // This text and the 5 below belong to the source outer. A new case that is not stopped and
      // has another source would need its own expected text and count.
      EXPECT_EQ(o.text, kBlk + "      INTEGER K\n") << c.what;
      EXPECT_EQ(o.lines, c.read_before + 5) << c.what;
    }
  }
  // Forty deep, doubling: stopped at the default limit, not grown for ever.
  velk_host_test::Scratch dir;
  // Without a limit D40 alone would be read 2^39 times, so this test would not end in reasonable
  // time if the limit failed.
  std::vector<Shelf> shelves = doubling(dir, 40);
  Outcome o;
  host::expand::expand_source("p.f", "      INCLUDE 'D1'\n", Form::kFixed, {}, shelves, o);
  EXPECT_EQ(o.stopped, "p.f:1: the expansion reads more than 1000000 lines (the limit of --max-lines)");
}

// With names_only (-M, --list) no text is made and each insert is read
// once, however often it is included; the uses, the libraries consulted
// and the errors are those of the whole expansion.
TEST(Expand, NamesOnlyReadsEachInsertOnce) {
  velk_host_test::Scratch dir;
  // The same forty inserts that run into the line limit when their text is made; here they must be
  // done with after one reading each.
  std::vector<Shelf> shelves = doubling(dir, 40);
  Settings names;
  names.names_only = true;
  Outcome o;
  host::expand::expand_source("p.f", "      INCLUDE 'D1'\n      X = 2\n", Form::kFixed, names, shelves, o);
  EXPECT_EQ(o.stopped, "");
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.uses.size(), 40u);
  // Two source lines, 39 inserts of three lines and the one line of D40: 120 in all.
  EXPECT_EQ(o.lines, 2u + 39 * 3 + 1);

  // The first source goes through both libraries and nested inserts; the second gives a cycle and
  // a missing name, so that the errors are compared as well.
  for (const std::string &source : {std::string("      INCLUDE 'ONLYB'\n      INCLUDE 'OUTER'\n"),
                                    std::string("      INCLUDE 'CYC1'\n      INCLUDE 'DEEP'\n")}) {
    // Two sets of shelves, because an expansion sets the consulted flags on the ones it is given
    // and the two results are compared below.
    std::vector<Shelf> full = two_libraries(), walked = two_libraries();
    Outcome text, walk;
    host::expand::expand_source("p.f", source, Form::kFixed, {}, full, text);
    host::expand::expand_source("p.f", source, Form::kFixed, names, walked, walk);
    EXPECT_EQ(walk.errors, text.errors) << source;
    // Has to stop the test on a difference, since the loop below indexes both lists with one
    // count.
    ASSERT_EQ(walk.uses.size(), text.uses.size()) << source;
    for (size_t i = 0; i < walk.uses.size(); ++i) {
      EXPECT_EQ(walk.uses[i].name, text.uses[i].name) << source;
    }
    for (size_t i = 0; i < full.size(); ++i) {
      EXPECT_EQ(walked[i].consulted, full[i].consulted) << source;
    }
  }
}

// A source's errors are told up to a hundred, then one line says so and
// its expansion stops.
TEST(Expand, ErrorsAreToldUpToAHundred) {
  std::string source;
  // Each line fails on its own, so the nth error belongs to line n until the telling stops.
  for (int i = 0; i < 150; ++i) source += "      INCLUDE 'NOPE'\n";
  Outcome o = expand("p.f", source, Form::kFixed);
  // A hundred errors and the closing line, which names the file but no line number.
  ASSERT_EQ(o.errors.size(), 101u);
  EXPECT_EQ(o.errors[99], "p.f:100: insert NOPE is in none of a.lib, b.lib");
  EXPECT_EQ(o.errors[100], "p.f: more errors, not told: the first 100 are");
  EXPECT_EQ(o.lines, 101u);
}

// A chain of more than sixteen names is told by its first and last eight
// and the number left out between them.
TEST(Expand, LongChainsAreToldShort) {
  velk_host_test::Scratch dir;
  // R1 includes R2 and so on, and i % n + 1 makes the last include R1: for n = 15, 15 % 15 + 1 is
  // 1. The size is in the file's name, so each ring has a library of its own in the shared
  // directory.
  auto ring = [&dir](int n) {
    std::vector<Insert> inserts;
    for (int i = 1; i <= n; ++i) {
      inserts.push_back({"R" + std::to_string(i), {"      INCLUDE 'R" + std::to_string(i % n + 1) + "'"}});
    }
    std::vector<Shelf> v;
    v.push_back(shelf(dir, "r" + std::to_string(n) + ".lib", inserts));
    return v;
  };
  // Each name is followed by its arrow, the last one too, so the caller adds the name that ends
  // the chain.
  auto names = [](int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "R" + std::to_string(i) + " -> ";
    return text;
  };
  struct ChainCase {
    int n;
    std::string chain;
  };
  // The chain is one name longer than the ring, as R1 ends it again. Fifteen inserts give 16
  // names, told whole. Sixteen give 17: the first eight are R1 to R8, the last eight R10 to R16
  // and R1, and only R9 is left out. Twenty give 21, leaving out R9 to R13.
  for (const ChainCase &c : std::vector<ChainCase>{{15, names(1, 15) + "R1"},
                                                   {16, names(1, 8) + "... 1 more ... -> " + names(10, 16) + "R1"},
                                                   {20, names(1, 8) + "... 5 more ... -> " + names(14, 20) + "R1"}}) {
    std::vector<Shelf> shelves = ring(c.n);
    Outcome o;
    host::expand::expand_source("p.f", "      INCLUDE 'R1'\n", Form::kFixed, {}, shelves, o);
    EXPECT_EQ(o.errors, std::vector<std::string>{"p.f:1: insert R1 includes itself: " + c.chain}) << c.n;
  }
}

TEST(Expand, FormFollowsTheFileName) {
  struct FormCase {
    const char *name;
    bool known;
    Form form;
  };
  // Only the last extension of the last path component counts, in either case: a.f.txt is unknown
  // because of .txt, d.f/a because its dot is in the directory's name, and f90 because it has no
  // dot at all.
  for (const FormCase &c : std::vector<FormCase>{
           {"a.f", true, Form::kFixed},      {"a.FOR", true, Form::kFixed},
           {"dir/a.ftn", true, Form::kFixed}, {"a.F", true, Form::kFixed},
           {"a.fpp", true, Form::kFixed},    {"a.f90", true, Form::kFree},
           {"a.F90", true, Form::kFree},     {"a.f95", true, Form::kFree},
           {"a.f03", true, Form::kFree},     {"a.f08", true, Form::kFree},
           {"a.c", false, Form::kFixed},     {"a.f.txt", false, Form::kFixed},
           {"d.f/a", false, Form::kFixed},   {"f90", false, Form::kFixed}}) {
    // Starts as the opposite of the form expected, so that a form_of() that returned true without
    // setting it would fail.
    Form form = c.form == Form::kFixed ? Form::kFree : Form::kFixed;
    EXPECT_EQ(host::expand::form_of(c.name, form), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(form, c.form) << c.name;
    }
  }
}

// The END line is left out, and only the END line: a last line that ADD
// would not take for one stays.
TEST(Expand, EndLine) {
  // Leading blanks are allowed, and so is text after END, except when it makes the word ENDHIER.
  // The two padded cases show where the look at the line ends: after 20 blanks END starts in
  // column 21 and is not seen, while after 17 it fills columns 18 to 20, and the HIER behind it no
  // longer counts.
  for (const auto &[line, end] : std::vector<std::pair<std::string, bool>>{
           {"END", true}, {"  END OF IT", true}, {"ENDX", true}, {"ENDHIER", false},
           {"ENDHIERARCHY", false}, {"EN", false}, {pad_to("", 20) + "END", false},
           {pad_to("", 17) + "ENDHIER", true}, {"", false}}) {
    EXPECT_EQ(host::is_end_line(line), end) << "'" << line << "'";
  }
}

TEST(Expand, AnUnsoundLibraryIsRefused) {
  velk_host_test::Scratch dir;
  // Sound as built, so that the record changed below is the only reason to refuse it.
  std::vector<std::string> records = velk_test::library(3, {{"A", {"X", "END"}}});
  // Six characters replace six, so the record keeps its length and the fields after this one stay
  // in their columns.
  records[0].replace(0, 6, "     Z");  // NLINES is no number
  dir.write("bad.lib", velk_test::text_records(records));
  Shelf s;
  std::string error;
  EXPECT_FALSE(host::expand::open_shelf(dir.path("bad.lib"), s, error));
  // Only parts of the message are tested: the library's name, and the pointer to where more is
  // told. The rest of the wording may change without touching this test.
  EXPECT_NE(error.find("bad.lib: "), std::string::npos) << error;
  EXPECT_NE(error.find("tells more"), std::string::npos) << error;
}

}  // namespace
