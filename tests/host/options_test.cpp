// options_test.cpp -- the exit statuses the system ends the process with
// (2, 16, 32), the options, and the HELP forms.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"
#include "texts.h"
#include "velk.h"

namespace velk_host_test {
namespace {

const std::string kDirOfA =
    "\n"
    " NAME     LENGTH\n"
    "\n"
    " A            3\n"
    "\n"
    " NUMBER OF INSERTS:      1\n"
    "      1 DIRECTORY LINE USED/     5 ALLOCATED.\n"
    "      9 LIBRARY RECORDS USED/999999 ALLOCATED.\n";

// A write that the file-size limit refuses ends the session with the unit
// service's report; the library then reads as it did before the command.
TEST(ExitStatus, WriteFailureEnds2AndLeavesTheLibraryAsItWas) {
  Scratch s;
  s.write("two.txt", kTwoInserts);
  std::string big;
  for (int i = 0; i < 40; ++i) big += "line " + std::to_string(i) + "\n";
  s.write("big.txt", big + "END\n");
  ASSERT_EQ(run(s, kFresh + "ADD A two.txt\n").exit_code, 0);
  ASSERT_EQ(run(s, "DIR\n").out, kDirOfA);

  Invocation o;
  o.input = "ADD BIG big.txt\nNUM\n";
  // Not a whole number of records: the failing write is cut mid-record.
  o.file_size_limit = static_cast<long>(s.read("inserts.lib").size()) + 1000;
  Result r = run(s, o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("velk: inserts.lib: "), std::string::npos) << r.err;

  Result after = run(s, "DIR\nGET A\n");
  EXPECT_EQ(after.out, kDirOfA + copied("FIRST LINE") + copied(" SECOND LINE") + copied("END"));
  EXPECT_EQ(after.exit_code, 0) << after.err;
}

TEST(Options, UsageErrorsEnd2AndTouchNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},       {"-x"},           {"-s"},          {"--maxrec", "0"},
      {"--maxrec", "1000000"}, {"--maxrec", "12a"}, {"a.lib", "b.lib"}, {"--help=yes"},
      {""},              {"--c", "NUM"},  {"--co"},       {"-h=1"},
  };
  for (const auto &args : cases) {
    Scratch s;
    Result r = run(s, "NUM\n", args);
    EXPECT_EQ(r.exit_code, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err.rfind("velk: ", 0), 0u) << r.err;
    EXPECT_TRUE(s.files().empty()) << args[0];
  }
}

// A command word alone where the library goes ("velk DIR") names no
// library: refused, with how to run it, unless a file of that name exists
// or the name is given with a path.
TEST(Options, ACommandWordAsTheLibraryIsRefusedUnlessItIsAFile) {
  const std::string again = "Try 'velk --help' for more information.\n";
  for (const std::string word : {"DIR", "dir", "Check"}) {
    Scratch s;
    Result r = run(s, "", {word});
    EXPECT_EQ(r.exit_code, 2) << word;
    EXPECT_EQ(r.err, "velk: '" + word + "' is a librarian command, not a library: to run it, give -c '" + word +
                         "' [LIBRARY]; a library of that name is given with a path (./" + word + ")\n" + again)
        << word;
    EXPECT_TRUE(s.files().empty()) << word;
  }
  Scratch s;
  EXPECT_EQ(run(s, "INI 5\nY\n", {"./DIR"}).exit_code, 0);
  EXPECT_EQ(s.files(), std::vector<std::string>{"DIR"});
  Result r = run(s, "NUM\n", {"DIR"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, " THE LIBRARY HOLDS 0 INSERTS\n");
}

// A command typed where the library goes ("velk lib DIR") is a usage
// error that says how to run it; another second word is only refused.
TEST(Options, ACommandGivenAsASecondLibrarySaysHowToRunIt) {
  const std::string again = "Try 'velk --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"lib", "DIR"}, "velk: only one library may be given, not also 'DIR'; to run it, give -c 'DIR'\n"},
      {{"lib", "get a a.txt"},
       "velk: only one library may be given, not also 'get a a.txt'; to run it, give -c 'get a a.txt'\n"},
      {{"lib", "Directory"},
       "velk: only one library may be given, not also 'Directory'; to run it, give -c 'Directory'\n"},
      {{"lib", "other.lib"}, "velk: only one library may be given, not also 'other.lib'\n"},
      {{"lib", "DIRT"}, "velk: only one library may be given, not also 'DIRT'\n"},
  };
  for (const auto &row : rows) {
    Scratch s;
    Result r = run(s, "", row.args);
    EXPECT_EQ(r.exit_code, 2) << row.args[1];
    EXPECT_EQ(r.out, "") << row.args[1];
    EXPECT_EQ(r.err, row.err + again) << row.args[1];
    EXPECT_TRUE(s.files().empty()) << row.args[1];
  }
}

TEST(Options, HelpDocumentsTheExitStatuses) {
  Scratch s;
  Result r = run(s, "", {"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("Usage: velk [OPTION]... [LIBRARY]\n", 0), 0u);
  for (const char *line : {"\n  0   every command succeeded", "\n  1   a command failed",
                           "\n  2   a usage error", "\n  16  ", "\n  32  ", "--source FILE",
                           "--output FILE", "--command COMMAND", "--maxrec N", "--check LIBRARY"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(s.files().empty());
}

TEST(Options, CheckJudgesALibraryWithoutChangingIt) {
  Scratch s;
  s.write("src.txt", kTwoInserts);
  ASSERT_EQ(run(s, "", {"-s", "src.txt", "-c", "INI 5", "-c", "y", "-c", "ADD A", "lib"}).exit_code, 0);
  const std::string before = s.read("lib");

  Result sound = run(s, "", {"--check", "lib"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
  EXPECT_NE(sound.out.find("sound"), std::string::npos) << sound.out;
  EXPECT_EQ(s.read("lib"), before);

  // NLINES says two directory lines are in use, NXTDIR one.
  std::string damaged = before;
  damaged[5] = '2';
  s.write("bad", damaged);
  Result unsound = run(s, "", {"--check", "bad"});
  EXPECT_EQ(unsound.exit_code, 1) << unsound.out << unsound.err;
  EXPECT_EQ(s.read("bad"), damaged);

  EXPECT_EQ(run(s, "", {"--check"}).exit_code, 2);
}

TEST(Options, AFileWhoseHeaderCannotBeReadIsNotOfferedToIni) {
  Scratch s;
  // One whole text record, with a letter where the layout digit goes.
  const std::string file = std::string("NOT A HEADER") + std::string(67, ' ') + "Z\n";
  s.write("lib", file);
  Result r = run(s, "", {"-c", "DIR", "lib"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find(" YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.\n"), std::string::npos);
  EXPECT_EQ(r.err, "velk: lib is not empty, but its header cannot be read: an INI would wipe it; "
                   "to see what it holds, run: velk check lib\n");
  EXPECT_EQ(s.read("lib"), file);

  // A new, empty library gets the notice alone.
  Result fresh = run(s, "", {"-c", "HELP", "new.lib"});
  EXPECT_EQ(fresh.err, "");
}

TEST(Options, Version) {
  Scratch s;
  Result r = run(s, "", {"--version"});
  EXPECT_EQ(r.out, std::string("velk ") + VELK_VERSION_STRING + "\n");
  EXPECT_EQ(r.exit_code, 0);
}

// Long options may be cut to any prefix that names one option; -h is --help.
TEST(Options, AbbreviationsAndShortHelp) {
  Scratch s;
  const std::string help = run(s, "", {"--help"}).out;
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(run(s, "", {"-h"}).out, help);
  EXPECT_EQ(run(s, "", {"--he"}).out, help);
  EXPECT_EQ(run(s, "", {"--vers"}).out, std::string("velk ") + VELK_VERSION_STRING + "\n");

  Result ambiguous = run(s, "", {"--c", "NUM"});
  EXPECT_EQ(ambiguous.exit_code, 2);
  EXPECT_NE(ambiguous.err.find("velk: option '--c' is ambiguous: it may be --command, --check"),
            std::string::npos)
      << ambiguous.err;

  s.write("two.txt", kTwoInserts);
  Result r = run(s, "", {"--sou=two.txt", "--comm", "INI 5", "--comm=y", "--com", "ADD A", "--max", "50", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(" INSERT A ADDED: 3 LINES\n"), std::string::npos) << r.out;
  EXPECT_TRUE(s.files() == std::vector<std::string>({"lib", "two.txt"}));
}

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// HELP is answered on a new library too, before any INI.
std::string help(const Scratch &s, const std::string &topic, int *status = nullptr) {
  Result r = run(s, "HELP " + topic + "\n");
  if (status) *status = r.exit_code;
  const size_t notice = r.out.find(kNotice);
  return notice == 0 ? r.out.substr(kNotice.size()) : r.out;
}

TEST(Help, LongNamesAndStarGiveTheCommandTexts) {
  const std::vector<std::pair<std::string, std::string>> topics = {
      {"ADD", ""},          {"CHE", "CHECK"},  {"DEL", "DELETE"},   {"DIR", "DIRECTORY"},
      {"DUM", "DUMP"},      {"EX", "EXIT"},    {"GET", ""},         {"INI", "INITIALIZE"},
      {"NUM", "NUMBER"},    {"PAC", "PACK"},   {"REP", "REPLACE"},
  };
  Scratch s;
  std::string all;
  for (const auto &[word, long_name] : topics) {
    const std::string text = help(s, word);
    EXPECT_EQ(text.rfind("\n       Command format: " + word, 0), 0u) << text;
    if (!long_name.empty()) {
      EXPECT_EQ(help(s, long_name), text) << long_name;
    }
    EXPECT_EQ(help(s, lower(word)), text);
    all += text;
  }
  int status = -1;
  EXPECT_EQ(help(s, "*", &status), all);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace velk_host_test
