// session_test.cpp -- scripted sessions through the velk executable, each
// compared with its expected output, exit status and files.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "texts.h"

namespace velk_host_test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

struct Script {
  const char *name;
  Files before;                    // files in the directory at the start
  std::vector<std::string> args;   // velk's arguments
  std::string input;               // standard input
  std::string out;                 // expected standard output
  int status;                      // expected exit status
  Files after;                     // files expected afterwards, by content
};

const std::string kHeader3 = record("     0      2      5      3" + std::string(52, ' ') + "1");
const std::string kNoLibrary = " NO LIBRARY IN inserts.lib YET: TYPE INI <DIRECTORY SIZE> FIRST\n";
const std::string kA = copied("FIRST LINE") + copied(" SECOND LINE") + copied("END");
const std::string kB = copied("ZETA") + copied("END");

const std::string kDirAB =
    "\n"
    " NAME     LENGTH\n"
    "\n"
    " A            3\n"
    " B            2\n"
    "\n"
    " NUMBER OF INSERTS:      2\n"
    "      2 DIRECTORY LINES USED/     5 ALLOCATED.\n"
    "     11 LIBRARY RECORDS USED/999999 ALLOCATED.\n";

const Script kScripts[] = {
    {"IniAnsweredYesMakesAnEmptyLibrary", {}, {}, "INI 3\ny\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n", 0,
     {{"inserts.lib", kHeader3 + record("") + record("") + record("")}}},

    {"IniAnsweredNoWritesNothing", {}, {}, "INI 3\nn\n",
     kNotice + kQuestion + " NOT CONFIRMED: THE LIBRARY WAS NOT INITIALIZED\n", 1,
     {{"inserts.lib", ""}}},

    // The line after INI is its answer, whatever it looks like.
    {"IniTakesTheNextLineAsItsAnswer", {}, {}, "INI 3\nDIR\nNUM\n",
     kNotice + kQuestion + " NOT CONFIRMED: THE LIBRARY WAS NOT INITIALIZED\n" +
         kNoLibrary,
     1, {{"inserts.lib", ""}}},

    {"LibraryCommandsWaitForIni", {{"s.txt", kTwoInserts}}, {},
     "CHE A\nADD A s.txt\nPAC 4\nDIR\nDUM\nINI 2\ny\nNUM\n",
     kNotice + kNoLibrary + kNoLibrary + kNoLibrary + kNoLibrary + kNoLibrary + kQuestion +
         " LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n",
     1, {}},

    {"AddCheckGetDelete", {{"two.txt", kTwoInserts}}, {},
     kFresh + "ADD A two.txt\nADD B two.txt\nDIR\nCHE A\nGET B\nDEL A\nCHE A\nNUM\n",
     kFreshOut + " INSERT A ADDED: 3 LINES\n INSERT B ADDED: 2 LINES\n" + kDirAB +
         " INSERT A FOUND: 3 LINES\n" + kB + " INSERT B COPIED: 2 LINES\n INSERT A DELETED\n" +
         " INSERT A NOT FOUND\n THE LIBRARY HOLDS 1 INSERT\n",
     1, {}},

    {"LongCommandNamesInAnyCase", {{"two.txt", kTwoInserts}}, {},
     "initialize 2\nY\nadd abc two.txt\ncheck abc\nnumber\ndelete abc\ndirectory\nexit\nNUM\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n" +
         " INSERT ABC ADDED: 3 LINES\n INSERT ABC FOUND: 3 LINES\n THE LIBRARY HOLDS 1 INSERT\n" +
         " INSERT ABC DELETED\n"
         "\n"
         " NUMBER OF INSERTS:      0\n"
         "      1 DIRECTORY LINE USED/     2 ALLOCATED.\n"
         "      6 LIBRARY RECORDS USED/999999 ALLOCATED.\n"
         "\n"
         " THERE ARE:      3 RECOVERABLE LIBRARY RECORDS.\n"
         "                 1 RECOVERABLE DIRECTORY RECORD.\n",
     0, {}},

    {"BlankLinesSkippedTabsSeparate", {}, {}, "\n   \nINI\t2\ny\n\n\tNUM\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n" +
         " THE LIBRARY HOLDS 0 INSERTS\n",
     0, {}},

    {"ExEndsTheSession", {}, {}, kFresh + "EX\nNUM\n", kFreshOut, 0, {}},

    // -c runs its commands instead of standard input, and the one after an
    // INI is its answer.
    {"CommandsFromArguments", {}, {"-c", "INI 2", "-c", "y", "-c", "NUM", "-c", "EX", "-c", "NUM"},
     "NUM\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n" +
         " THE LIBRARY HOLDS 0 INSERTS\n",
     0, {}},

    {"UnknownCommandFailsAndTheSessionGoesOn", {}, {}, kFresh + "FOO BAR\nNUM\n",
     kFreshOut + " UNKNOWN COMMAND FOO: TYPE HELP FOR THE LIST OF COMMANDS\n" +
         " THE LIBRARY HOLDS 0 INSERTS\n",
     1, {}},

    {"NamedLibraryFile", {}, {"my.lib"}, "INI 3\ny\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n", 0,
     {{"my.lib", kHeader3 + record("") + record("") + record("")}}},

    {"DumpShowsEveryRecordAfterABlank", {}, {}, "INI 2\ny\nDUM\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n" + " " +
         record("     0      2      4      2" + std::string(52, ' ') + "1") + " " + record("") +
         " " + record(""),
     0, {}},

    {"AddFailures", {{"two.txt", kTwoInserts}}, {},
     "INI 1\ny\nADD A two.txt\nADD A\nADD B\nADD\nADD ABCDEFGH\nREP A\nREP C\n",
     kNotice + kQuestion + " LIBRARY INITIALIZED WITH 1 DIRECTORY RECORD\n" +
         " INSERT A ADDED: 3 LINES\n" +
         " INSERT A IS ALREADY IN THE LIBRARY: USE REP TO REPLACE IT\n" +
         " DIRECTORY FULL: INSERT B NOT ADDED; PAC <LARGER SIZE> MAKES ROOM\n" +
         " ADD NEEDS AN INSERT NAME: ADD <INSERT NAME> [FILE]\n" +
         " INSERT NAME GREATER THAN 6 CHARACTERS\n"
         " NAME WILL BE TRUNCATED. SPECIFIED NAME IS: ABCDEFGH\n"
         " DIRECTORY FULL: INSERT ABCDEF NOT ADDED; PAC <LARGER SIZE> MAKES ROOM\n"
         " DIRECTORY FULL: INSERT A NOT REPLACED; PAC <LARGER SIZE> MAKES ROOM\n"
         " DIRECTORY FULL: INSERT C NOT ADDED; PAC <LARGER SIZE> MAKES ROOM\n",
     1, {}},

    {"LibraryFullAtMaxrec", {{"two.txt", kTwoInserts}}, {"--maxrec", "10"},
     kFresh + "ADD A two.txt\nDIR\n",
     kFreshOut + " LIBRARY FULL AT MAXREC 10: INSERT A NOT ADDED\n" +
         "\n"
         " NUMBER OF INSERTS:      0\n"
         "      6 LIBRARY RECORDS USED/    10 ALLOCATED.\n",
     1, {}},

    {"ReplaceOrAdd", {{"one.txt", "one\nEND\n"}, {"two.txt", kTwoInserts}}, {},
     kFresh + "ADD A one.txt\nREP A two.txt\nREP B two.txt\nREP\nDIR\nGET A\n",
     kFreshOut + " INSERT A ADDED: 2 LINES\n INSERT A REPLACED: 3 LINES\n" +
         " INSERT B ADDED: 2 LINES\n REP NEEDS AN INSERT NAME: REP <INSERT NAME> [FILE]\n" +
         "\n"
         " NAME     LENGTH\n"
         "\n"
         " A            3\n"
         " B            2\n"
         "\n"
         " NUMBER OF INSERTS:      2\n"
         "      3 DIRECTORY LINES USED/     5 ALLOCATED.\n"
         "     13 LIBRARY RECORDS USED/999999 ALLOCATED.\n"
         "\n"
         " THERE ARE:      2 RECOVERABLE LIBRARY RECORDS.\n"
         "                 1 RECOVERABLE DIRECTORY RECORD.\n" +
         kA + " INSERT A COPIED: 3 LINES\n",
     1, {}},

    {"DeleteFailures", {}, {}, kFresh + "DEL\nDEL NOPE\n",
     kFreshOut + " DEL NEEDS AN INSERT NAME: DEL <INSERT NAME>\n" +
         " INSERT NOPE NOT FOUND: NOTHING DELETED\n",
     1, {}},

    {"GetFailures", {{"two.txt", kTwoInserts}}, {}, kFresh + "GET\nGET NOPE\nGET A .\nCHE\n",
     kFreshOut + " GET NEEDS AN INSERT NAME: GET <INSERT NAME> [FILE]\n" +
         " INSERT NOPE NOT FOUND: NOTHING COPIED\n" + " CANNOT WRITE .: IS A DIRECTORY\n" +
         " CHE NEEDS AN INSERT NAME: CHE <INSERT NAME>\n",
     1, {}},

    {"SizeWordsThatIniAndPacRefuse", {{"two.txt", kTwoInserts}}, {},
     kFresh + "INI\nINI 0\nINI -2\nINI X1\nINI 999999\nPAC\nADD A two.txt\nPAC 1\nPAC Q\n",
     kFreshOut + " INI NEEDS A DIRECTORY SIZE: INI <DIRECTORY SIZE>\n" +
         " DIRECTORY SIZE 0 IS TOO SMALL: GIVE AT LEAST 1\n" +
         " DIRECTORY SIZE -2 IS NEGATIVE: GIVE A WHOLE NUMBER\n" +
         " DIRECTORY SIZE X1 IS NOT A NUMBER: GIVE A WHOLE NUMBER\n" +
         " DIRECTORY SIZE 999999 IS TOO LARGE FOR A LIBRARY OF MAXREC 999999 RECORDS\n" +
         " PAC NEEDS A DIRECTORY SIZE: PAC <DIRECTORY SIZE>\n" + " INSERT A ADDED: 3 LINES\n" +
         " DIRECTORY SIZE 1 IS TOO SMALL: IT MUST EXCEED THE 1 INSERT IN THE LIBRARY\n" +
         " DIRECTORY SIZE Q IS NOT A NUMBER: GIVE A WHOLE NUMBER\n",
     1, {}},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Script &c, std::ostream *os) { *os << c.name; }

class ScriptTest : public testing::TestWithParam<Script> {};

TEST_P(ScriptTest, OutputStatusAndFiles) {
  const Script &c = GetParam();
  Scratch s;
  for (const auto &[name, content] : c.before) s.write(name, content);
  Result r = run(s, c.input, c.args);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.exit_code, c.status) << r.err;
  for (const auto &[name, content] : c.after) EXPECT_EQ(s.read(name), content) << name;
}

INSTANTIATE_TEST_SUITE_P(Sessions, ScriptTest, testing::ValuesIn(kScripts),
                         [](const testing::TestParamInfo<Script> &p) { return p.param.name; });

}  // namespace
}  // namespace velk_host_test
