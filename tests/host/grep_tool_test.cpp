// grep_tool_test.cpp -- velk grep through the built program, as a user of
// grep would run it: each option against the output it must give, several
// patterns, several libraries, and grep's exit statuses when some library
// fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace velk_host_test {
namespace {

struct GrepCase {
  std::vector<std::string> args;  // after "grep"
  std::string out;
  int status;
  std::string err = "";  // a part of standard error; empty: none at all
};

// Two libraries; in a.lib PARM is at records 5-8 and LOOP at 9-11.
void make_libraries(const Scratch &s) {
  s.write("a.lib", velk_test::text_records(velk_test::library(
                       3, {{"PARM", {"      PARAMETER (X=1)", "      INTEGER X, XY", "C     X+1 IS TWO", "END"}},
                           {"LOOP", {"      DO 10 I=1,X", "   10 CONTINUE", "END"}}})));
  s.write("b.lib", velk_test::text_records(velk_test::library(
                       3, {{"PARM", {"      PARAMETER (Y=2)", "END"}}, {"ZZ", {"no match here"}}})));
}

void expect_cases(const Scratch &s, const std::vector<GrepCase> &cases) {
  for (const GrepCase &c : cases) {
    std::vector<std::string> args = {"grep"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(s, "", args);
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.exit_code, c.status) << what << ": " << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << what;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
    }
  }
}

TEST(GrepTool, EachOptionGivesWhatGrepGives) {
  Scratch s;
  make_libraries(s);
  const std::string parm = "      PARAMETER (X=1)", integer = "      INTEGER X, XY", two = "C     X+1 IS TWO",
                    doline = "      DO 10 I=1,X", cont = "   10 CONTINUE";
  expect_cases(s, {
      // Basic regular expressions by default: ( and + are bytes.
      {{"PARAMETER (X", "a.lib"}, "PARM:" + parm + "\n", 0},
      {{"X+1", "a.lib"}, "PARM:" + two + "\n", 0},
      {{"X\\+=", "a.lib"}, "PARM:" + parm + "\n", 0},
      {{"-E", "X[+]1|I=1", "a.lib"}, "PARM:" + two + "\nLOOP:" + doline + "\n", 0},
      {{"-G", "-E", "-F", "X+1|I", "a.lib"}, "", 1},  // the last of them wins
      {{"-E", "PARAMETER (X", "a.lib"}, "", 2, "velk grep: bad pattern 'PARAMETER (X': Unmatched ( or \\("},
      {{"-c", "X*", "a.lib"}, "PARM:4\nLOOP:3\n", 0},
      {{"-c", "-F", "X*", "a.lib"}, "PARM:0\nLOOP:0\n", 1},
      {{"-i", "parameter", "a.lib"}, "PARM:" + parm + "\n", 0},
      {{"-v", "X", "a.lib"}, "PARM:END\nLOOP:" + cont + "\nLOOP:END\n", 0},
      {{"-w", "XY", "a.lib"}, "PARM:" + integer + "\n", 0},
      {{"-w", "-n", "1", "a.lib"}, "PARM:1:" + parm + "\nPARM:3:" + two + "\nLOOP:1:" + doline + "\n", 0},
      {{"-x", "END", "a.lib"}, "PARM:END\nLOOP:END\n", 0},
      {{"-x", "EN", "a.lib"}, "", 1},
      {{"-c", "X", "a.lib"}, "PARM:3\nLOOP:1\n", 0},
      {{"-l", "-v", "X", "a.lib"}, "PARM\nLOOP\n", 0},
      {{"-l", "-c", "CONT", "a.lib"}, "LOOP\n", 0},
      {{"-q", "-l", "X", "a.lib"}, "", 0},
      {{"-q", "nothing", "a.lib"}, "", 1},
      {{"-e", "XY", "-e", "CONTINUE", "a.lib"}, "PARM:" + integer + "\nLOOP:" + cont + "\n", 0},
      {{"XY\nCONTINUE", "a.lib"}, "PARM:" + integer + "\nLOOP:" + cont + "\n", 0},
      {{"--record", "CONTINUE", "a.lib"}, "LOOP:10:" + cont + "\n", 0},
      {{"-n", "--record", "CONTINUE", "a.lib"}, "LOOP:2:10:" + cont + "\n", 0},
  });
}

// With more than one LIBRARY each line says its library; with -e every
// operand is one.
TEST(GrepTool, SeveralLibrariesArePrefixed) {
  Scratch s;
  make_libraries(s);
  expect_cases(s, {
      {{"PARAMETER", "a.lib", "b.lib"},
       "a.lib:PARM:      PARAMETER (X=1)\nb.lib:PARM:      PARAMETER (Y=2)\n", 0},
      {{"-e", "I=1", "a.lib", "b.lib"}, "a.lib:LOOP:      DO 10 I=1,X\n", 0},
      {{"-e", "I=1", "a.lib"}, "LOOP:      DO 10 I=1,X\n", 0},
      {{"-c", "PARAMETER", "a.lib", "b.lib"}, "a.lib:PARM:1\na.lib:LOOP:0\nb.lib:PARM:1\nb.lib:ZZ:0\n", 0},
      {{"-l", "-n", "PARAMETER", "a.lib", "b.lib"}, "a.lib:PARM\nb.lib:PARM\n", 0},
  });
}

// 0 when a line was selected, 1 when none was, 2 on an error even when a
// line was selected, unless -q found one.
TEST(GrepTool, ExitsAsGrepWhenALibraryFails) {
  Scratch s;
  make_libraries(s);
  s.write("bad.lib", "not a library\n");
  const std::string a_is_missing = "velk grep: missing.lib: cannot open";
  expect_cases(s, {
      {{"Y=2", "a.lib", "missing.lib", "b.lib"}, "b.lib:PARM:      PARAMETER (Y=2)\n", 2, a_is_missing},
      {{"Y=2", "bad.lib", "b.lib"}, "b.lib:PARM:      PARAMETER (Y=2)\n", 2, "velk grep: bad.lib: "},
      {{"-q", "Y=2", "missing.lib", "b.lib"}, "", 0, a_is_missing},
      {{"-q", "Y=2", "b.lib", "missing.lib"}, "", 0},  // stops at the first selected line
      {{"-q", "nothing", "missing.lib", "b.lib"}, "", 2, a_is_missing},
      {{"nothing", "a.lib", "b.lib"}, "", 1},
      {{"-E", "-e", "X", "-e", "a{1", "a.lib"}, "", 2, "velk grep: bad pattern 'a{1': Unmatched \\{"},
      {{"-F", "-e", std::string(6000, 'A'), "-e", std::string(6000, 'B'), "a.lib"}, "", 2,
       "velk grep: bad patterns: the pattern stands for more than 10000 positions"},
      {{"-e", "X"}, "", 2, "velk grep: give LIBRARY"},
      {{"X", "a.lib", ""}, "", 2, "velk grep: a LIBRARY may not be empty"},
  });
}

}  // namespace
}  // namespace velk_host_test
