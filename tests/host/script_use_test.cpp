// script_use_test.cpp -- velk as scripts and Makefiles use it: what goes to
// standard output and what to standard error, the files GET writes (whole
// or not at all), a library made by INI alone, -q, -f, -y, comments, one
// command per -c, long names and quoted file words.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "texts.h"

namespace velk_host_test {
namespace {

const std::string kA = copied("FIRST LINE") + copied(" SECOND LINE") + copied("END");
const std::string kB = copied("ZETA") + copied("END");

// A directory with "lib" holding A (3 lines) and B (2 lines), and the
// source they came from.
class ScriptUse : public testing::Test {
 protected:
  void SetUp() override {
    s.write("two.txt", kTwoInserts);
    Result r = run(s, "", {"-q", "-y", "-s", "two.txt", "-c", "INI 5", "-c", "ADD A", "-c", "ADD B", "lib"});
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    library = s.read("lib");
  }
  Result velk(const std::vector<std::string> &args, const std::string &input = "") {
    return run(s, input, args);
  }
  Scratch s;
  std::string library;
};

// Without a file word, or with "-", GET's copy is all there is on standard
// output: its status line goes to standard error, and no file named "-"
// appears.
TEST_F(ScriptUse, GetToStandardOutputPrintsTheDataAlone) {
  for (const std::string command : {"GET A", "GET A -", "get a  -", "GET A /dev/stdout"}) {
    Result r = velk({"-c", command, "lib"});
    EXPECT_EQ(r.out, kA) << command;
    EXPECT_EQ(r.err, " INSERT A COPIED: 3 LINES\n") << command;
    EXPECT_EQ(r.exit_code, 0) << command;
  }
  // "-" names standard output even when -o names a file, and like any file
  // word it stays for the GETs after it.
  Result r = velk({"-o", "o.txt", "-c", "GET B -", "-c", "GET A", "lib"});
  EXPECT_EQ(r.out, kB + kA);
  EXPECT_EQ(r.err, " INSERT B COPIED: 2 LINES\n INSERT A COPIED: 3 LINES\n");
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "two.txt"}));
}

// Each exit status means one thing: 1 for a command that ran and failed,
// 3 for one that could not be run as given, 3 again when both happened.
// A failed command's status line is on standard error, what succeeded on
// standard output.  --bail (-e) ends the session at the first failure,
// with its status: the DEL after it is not carried out.
TEST_F(ScriptUse, EachStatusHasOneMeaningAndBailStopsAtTheFirstFailure) {
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string out, err;
    bool deleted;  // DEL A was carried out
  } rows[] = {
      {{"-c", "CHE NOPE", "-c", "DEL A"}, 1, " INSERT A DELETED\n", " INSERT NOPE NOT FOUND\n", true},
      {{"-c", "FOO", "-c", "DEL A"}, 3, " INSERT A DELETED\n",
       " UNKNOWN COMMAND FOO: TYPE HELP FOR THE LIST OF COMMANDS\n", true},
      {{"-c", "FOO", "-c", "CHE NOPE"}, 3, "",
       " UNKNOWN COMMAND FOO: TYPE HELP FOR THE LIST OF COMMANDS\n INSERT NOPE NOT FOUND\n", false},
      {{"-e", "-c", "NUM", "-c", "CHE NOPE", "-c", "DEL A"}, 1, " THE LIBRARY HOLDS 2 INSERTS\n",
       " INSERT NOPE NOT FOUND\n", false},
      {{"--bail", "-c", "DEL A B", "-c", "FOO", "-c", "DEL A"}, 3, "", "velk: DEL takes one name: B is left over\n",
       false},
      {{"-e", "-c", "GET NOPE x.txt", "-c", "DEL A"}, 1, "", " INSERT NOPE NOT FOUND: NOTHING COPIED\n", false},
      {{"-e", "-c", "NUM", "-c", "DEL A"}, 0, " THE LIBRARY HOLDS 2 INSERTS\n INSERT A DELETED\n", "", true},
  };
  for (const auto &row : rows) {
    s.write("lib", library);
    std::vector<std::string> args = row.args;
    args.push_back("lib");
    const Result r = velk(args);
    const std::string what = testing::PrintToString(row.args);
    EXPECT_EQ(r.exit_code, row.exit) << what;
    EXPECT_EQ(r.out, row.out) << what;
    EXPECT_EQ(r.err, row.err) << what;
    EXPECT_EQ(s.read("lib") != library, row.deleted) << what;
  }
}

// A GET that fails leaves its target as it was: an old file keeps its
// contents, a file that was not there is still not there, and nothing is
// left beside it.
TEST_F(ScriptUse, FailedGetLeavesTheTargetAsItWas) {
  s.write("old.txt", "kept\n");
  const struct {
    std::vector<std::string> args;
    int exit;  // 3: GET without a name could not be run as given
  } rows[] = {
      {{"-c", "GET NOPE old.txt", "lib"}, 1},
      {{"-c", "GET NOPE new.txt", "lib"}, 1},
      {{"-o", "old.txt", "-c", "GET NOPE", "lib"}, 1},
      {{"-o", "new.txt", "-c", "GET", "lib"}, 3},
  };
  for (const auto &row : rows) {
    Result r = velk(row.args);
    EXPECT_EQ(r.exit_code, row.exit) << row.args[1];
    EXPECT_EQ(s.read("old.txt"), "kept\n") << row.args[1];
    EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "old.txt", "two.txt"})) << row.args[1];
  }
  // A file in a directory that is not there: the message names the
  // directory as the cause.
  Result r = velk({"-c", "GET A nodir/a.txt", "lib"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "velk: cannot create a new file in the directory of nodir/a.txt: No such file or directory\n");
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "old.txt", "two.txt"}));
}

// -o is opened by the first GET that writes, not at the start; the GETs of
// one session follow each other in it, and a later GET that fails leaves
// what the earlier ones wrote.
TEST_F(ScriptUse, OutputOptionOpensAtTheFirstGet) {
  s.write("important.txt", "precious\n");
  Result r = velk({"-o", "important.txt", "-c", "NUM", "-c", "CHE A", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(s.read("important.txt"), "precious\n");

  r = velk({"-o", "important.txt", "-c", "GET B", "-c", "GET A", "-c", "GET NOPE", "lib"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(s.read("important.txt"), kB + kA);
  EXPECT_EQ(s.files(), (std::vector<std::string>{"important.txt", "lib", "two.txt"}));
}

// A source and an output that are the same file: refused before anything
// is read or written, at the start and in a session.
TEST_F(ScriptUse, SourceAndOutputThatAreOneFileAreRefused) {
  s.write("notes.txt", "NOTE\nEND\n");
  Result r = velk({"-s", "notes.txt", "-o", "notes.txt", "-c", "ADD N", "lib"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("velk: the output file notes.txt is the insert source notes.txt", 0), 0u) << r.err;
  EXPECT_EQ(s.read("notes.txt"), "NOTE\nEND\n");
  EXPECT_EQ(s.read("lib"), library);

  r = velk({"-s", "notes.txt", "-c", "GET A notes.txt", "-c", "GET A ./notes.txt", "lib"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "velk: notes.txt is the insert source: GET does not write over the file ADD and REP read\n"
            "velk: ./notes.txt is the insert source: GET does not write over the file ADD and REP read\n");
  EXPECT_EQ(s.read("notes.txt"), "NOTE\nEND\n");

  r = velk({"-c", "GET A out.txt", "-c", "ADD C out.txt", "-c", "REP A ./out.txt", "lib"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "velk: out.txt is the file GET writes: ADD does not read it as an insert source\n"
            "velk: ./out.txt is the file GET writes: REP does not read it as an insert source\n");
  EXPECT_EQ(s.read("lib"), library);
}

// A library command on a library that is not there says how to make one,
// fails, and leaves no file; INI makes it, and a refused INI leaves none.
TEST_F(ScriptUse, OnlyIniMakesAMissingLibrary) {
  const std::string says =
      "velk: there is no library typo.lib; to make one, type INI and a directory size, or run: "
      "velk -y -c 'INI 20' typo.lib\n";
  for (const char *command : {"ADD X two.txt", "CHE A", "DEL A", "DIR", "DUM", "GET A", "NUM", "PAC 5", "REP A two.txt"}) {
    Result r = velk({"-c", command, "typo.lib"});
    EXPECT_EQ(r.exit_code, 3) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, says) << command;
    EXPECT_FALSE(s.exists("typo.lib")) << command;
  }
  // HELP and EX need no library, and make none.
  EXPECT_EQ(velk({"-c", "HELP", "-c", "EX", "typo.lib"}).exit_code, 0);
  EXPECT_EQ(velk({"-c", "INI 3", "-c", "N", "typo.lib"}).exit_code, 1);
  EXPECT_EQ(velk({"-c", "INI 3", "-c", "INI 3", "typo.lib"}).exit_code, 1);
  // A refused INI and then one confirmed, in one session.
  Result again = velk({"-c", "INI 3", "-c", "N", "-c", "DIR", "-c", "INI 2", "-c", "Y", "-c", "NUM", "again.lib"});
  EXPECT_EQ(again.err, " NOT CONFIRMED: THE LIBRARY WAS NOT INITIALIZED\n"
                       "velk: there is no library again.lib; to make one, type INI and a directory size, or run: "
                       "velk -y -c 'INI 20' again.lib\n");
  EXPECT_NE(again.out.find(" LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n"),
            std::string::npos)
      << again.out;
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_TRUE(s.exists("again.lib"));
  EXPECT_FALSE(s.exists("typo.lib"));
  EXPECT_FALSE(s.exists("typo.lib.bak"));

  Result r = velk({"-c", "NUM", "-c", "INI 3", "-c", "Y", "-c", "NUM", "typo.lib"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, says);
  EXPECT_EQ(r.out, kNotice + kQuestion +
                       " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n");
  EXPECT_TRUE(s.exists("typo.lib"));
}

// -q: only what a command exists to print; a command that failed says
// why on standard error, except CHE, whose exit status is its answer.
TEST_F(ScriptUse, QuietPrintsOnlyWhatACommandIsFor) {
  const struct {
    const char *command;
    std::string out;
    int exit;
    std::string err = "";
  } rows[] = {
      {"NUM", "2\n", 0},
      {"CHE A", "", 0},
      {"CHE NOPE", "", 1},
      {"GET NOPE", "", 1, "velk: INSERT NOPE NOT FOUND: NOTHING COPIED\n"},
      {"ADD A two.txt", "", 1, "velk: INSERT A IS ALREADY IN THE LIBRARY: USE REP TO REPLACE IT\n"},
      {"GET B", kB, 0},
      {"GET B b.txt", "", 0},
      {"ADD C two.txt", "", 0},
      {"DEL A", "", 0},
      {"HELP EX", "\n       Command format: EX\n\n The EXIT command gets the user out of this program.\n", 0},
      {"DIR",
       "\n NAME     LENGTH\n\n A            3\n B            2\n\n NUMBER OF INSERTS:      2\n"
       "      2 DIRECTORY LINES USED/     5 ALLOCATED.\n     11 LIBRARY RECORDS USED/999999 ALLOCATED.\n",
       0},
      {"FOO", "", 3, "velk: UNKNOWN COMMAND FOO: TYPE HELP FOR THE LIST OF COMMANDS\n"},
  };
  for (const auto &row : rows) {
    s.write("lib", library);
    Result r = velk({"-q", "-c", row.command, "lib"});
    EXPECT_EQ(r.out, row.out) << row.command;
    EXPECT_EQ(r.err, row.err) << row.command;
    EXPECT_EQ(r.exit_code, row.exit) << row.command;
  }
  // The system's own warnings are kept back too; errors are not.
  Result r = velk({"-q", "-c", "ADD LONGNAME two.txt", "-c", "GET A .", "lib"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "velk: cannot write .: Is a directory\n");
}

// Comments and blank lines are skipped in -f FILE, on standard input and
// in -c; a -c holding a line break is refused before anything runs.
TEST_F(ScriptUse, CommentsAndOneCommandPerArgument) {
  const std::string script = "# list the library\n\n   # indented comment\nNUM\n\t\nCHE A\n";
  s.write("cmds.txt", script);
  const std::string out = " THE LIBRARY HOLDS 2 INSERTS\n INSERT A FOUND: 3 LINES\n";
  Result from_file = velk({"-f", "cmds.txt", "lib"});
  EXPECT_EQ(from_file.out, out);
  EXPECT_EQ(from_file.exit_code, 0) << from_file.describe();
  EXPECT_EQ(velk({"--file=-", "lib"}, script).out, out);
  EXPECT_EQ(velk({"lib"}, script).out, out);
  EXPECT_EQ(velk({"-c", "# nothing", "-c", "", "-c", "NUM", "lib"}).out, " THE LIBRARY HOLDS 2 INSERTS\n");

  for (const char *twice : {"CHE A\nDEL A", "NUM\r", "DEL A\n"}) {
    Result r = velk({"-c", "NUM", "-c", twice, "lib"});
    EXPECT_EQ(r.exit_code, 2) << twice;
    EXPECT_EQ(r.out, "") << twice;
    EXPECT_EQ(r.err.rfind("velk: a -c command is one line", 0), 0u) << r.err;
  }
  EXPECT_EQ(s.read("lib"), library);

  const struct {
    std::vector<std::string> args;
    const char *says;
  } refused[] = {
      {{"-f", "nosuch.txt", "lib"}, "velk: cannot read commands from nosuch.txt: No such file or directory\n"},
      {{"-f", ".", "lib"}, "velk: cannot read commands from .: Is a directory\n"},
      {{"-f", "cmds.txt", "-c", "NUM", "lib"}, "velk: give the commands with -c or with --file, not both\n"},
  };
  for (const auto &row : refused) {
    Result r = velk(row.args);
    EXPECT_EQ(r.exit_code, 2) << row.args[1];
    EXPECT_EQ(r.out, "") << row.args[1];
    EXPECT_EQ(r.err.rfind(row.says, 0), 0u) << r.err;
  }
}

// -y answers INI's question, which is then not shown; every INI of the
// session gets the answer.
TEST_F(ScriptUse, YesAnswersIni) {
  Result r = velk({"-y", "-c", "INI 2", "-c", "NUM", "-c", "INI 3", "new.lib"});
  EXPECT_EQ(r.out, kNotice + " LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n"
                             " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n");
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  // Without -y the line after INI is still its answer.
  r = velk({"-q", "-c", "INI 2", "-c", "N", "lib"});
  EXPECT_EQ(r.out, kQuestion);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(s.read("lib"), library);
}

// A name longer than six characters: DEL and REP touch nothing and name
// the insert they would have touched; CHE and GET say which insert they
// used.
TEST_F(ScriptUse, LongNames) {
  ASSERT_EQ(velk({"-q", "-c", "ADD CONFIG two.txt", "lib"}).exit_code, 0);
  const std::string with_config = s.read("lib");
  const struct {
    const char *command;
    std::string err;
    int exit;
  } rows[] = {
      {"DEL CONFIG_OLD",
       "velk: DEL CONFIG_OLD: an insert name has at most six characters, and this one would delete "
       "insert CONFIG; nothing done: to delete CONFIG, type DEL CONFIG\n",
       3},
      {"REP CONFIGX two.txt",
       "velk: REP CONFIGX: an insert name has at most six characters, and this one would replace "
       "insert CONFIG; nothing done: to replace CONFIG, type REP CONFIG\n",
       3},
      {"CHE CONFIG_OLD",
       "velk: CHE CONFIG_OLD: an insert name has at most six characters: CHE uses insert CONFIG\n", 0},
      {"GET CONFIG_OLD c.txt",
       "velk: GET CONFIG_OLD: an insert name has at most six characters: GET uses insert CONFIG\n", 0},
      {"DEL CONFIG", "", 0},
  };
  for (const auto &row : rows) {
    Result r = velk({"-q", "-c", row.command, "lib"});
    EXPECT_EQ(r.err, row.err) << row.command;
    EXPECT_EQ(r.exit_code, row.exit) << row.command;
    if (row.exit != 0 || row.err.rfind("velk: CHE", 0) == 0) {
      EXPECT_EQ(s.read("lib"), with_config) << row.command;
    }
  }
  EXPECT_EQ(s.read("c.txt"), kA);
}

// File words may be double-quoted, as in a shell, to hold blanks.
TEST_F(ScriptUse, QuotedFileWords) {
  s.write("my source.txt", "quoted\nEND\n");
  Result r = velk({"-c", "ADD Q \"my source.txt\"", "-c", "GET Q \"out put.txt\"", "-c", "GET A out\" \"two.txt", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(r.out, " INSERT Q ADDED: 2 LINES\n INSERT Q COPIED TO out put.txt: 2 LINES\n"
                   " INSERT A COPIED TO out two.txt: 3 LINES\n");
  EXPECT_EQ(s.read("out put.txt"), copied("QUOTED") + copied("END"));
  EXPECT_EQ(s.read("out two.txt"), kA);

  // A tab inside the quotes is part of the name.
  r = velk({"-c", "GET A \"tab\there.txt\"", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(s.read("tab\there.txt"), kA);

  // An empty file word is refused alike by the commands that take one.
  const std::string before = s.read("lib");
  for (const char *command : {"GET A", "ADD C", "REP A"}) {
    r = velk({"-s", "two.txt", "-c", std::string(command) + " \"\"", "lib"});
    EXPECT_EQ(r.exit_code, 3) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, "velk: " + std::string(command, 3) + ": the file word \"\" names no file\n");
    EXPECT_EQ(s.read("lib"), before) << command;
  }

  r = velk({"-c", "GET A \"out", "lib"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "velk: a double quote in this line is not closed: GET A \"out\n");
  EXPECT_FALSE(s.exists("\"out"));
  EXPECT_FALSE(s.exists("out"));
}

// A GET that a signal stops (^C on a make, a kill) leaves no partial copy
// under the hidden name it writes; one the process was started ignoring
// (nohup) does not stop it.  Each case waits for the hidden file to appear
// before it signals, and tries again when the GET was done before that.
TEST_F(ScriptUse, AGetStoppedBySignalLeavesNoPartialCopy) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big += "      X = " + std::to_string(i) + "\n";
  s.write("big.txt", big + "END\n");
  ASSERT_EQ(velk({"-c", "ADD BIG big.txt", "lib"}).exit_code, 0);
  unlink(s.path("big.txt").c_str());
  const auto hidden = [&] {
    for (const std::string &name : s.files()) {
      if (name.rfind(".big.inc.", 0) == 0) return true;
    }
    return false;
  };
  const struct {
    int sig;
    bool ignored;  // by the process that starts velk
  } rows[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto &row : rows) {
    bool caught = false;
    for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
      unlink(s.path("big.inc").c_str());
      signal(row.sig, row.ignored ? SIG_IGN : SIG_DFL);
      Process p = spawn(s, {"-q", "-c", "GET BIG big.inc", "lib"});
      signal(row.sig, SIG_DFL);
      while (!hidden() && !velk_test::ended(p)) {
      }
      caught = !velk_test::ended(p);
      if (caught) velk_test::kill_process(p, row.sig);
      Result r = velk_test::finish(p);
      if (!caught) continue;
      if (row.ignored) {
        EXPECT_EQ(r.exit_code, 0) << r.describe();
        EXPECT_EQ(s.read("big.inc").size(), 300001u * 81) << row.sig;
      } else {
        EXPECT_EQ(r.signal, row.sig) << r.describe();
        EXPECT_FALSE(s.exists("big.inc")) << row.sig;
      }
      EXPECT_FALSE(hidden()) << row.sig;
    }
    EXPECT_TRUE(caught) << "signal " << row.sig << ": every GET was done before its hidden file was seen";
  }
}

// A file name with blanks typed without its quotes is more than one file
// word: ADD, REP and GET refuse the line rather than take its first word
// for another file, and nothing changes.
TEST_F(ScriptUse, WordsAfterTheFileWordAreRefused) {
  s.write("my", "kept\n");
  s.write("my file.txt", "new text\nEND\n");
  const struct {
    const char *command;
    const char *err;
  } rows[] = {
      {"GET A my file.txt", "velk: GET A: one file word only, so nothing is done; a file name with blanks goes in "
                            "double quotes: GET A \"my file.txt\"\n"},
      {"ADD N my file.txt", "velk: ADD N: one file word only, so nothing is done; a file name with blanks goes in "
                            "double quotes: ADD N \"my file.txt\"\n"},
      {"rep a my file.txt  now", "velk: REP a: one file word only, so nothing is done; a file name with blanks goes "
                                 "in double quotes: REP a \"my file.txt now\"\n"},
  };
  for (const auto &row : rows) {
    Result r = velk({"-c", row.command, "lib"});
    EXPECT_EQ(r.exit_code, 3) << row.command;
    EXPECT_EQ(r.out, "") << row.command;
    EXPECT_EQ(r.err, row.err) << row.command;
    EXPECT_EQ(s.read("my"), "kept\n") << row.command;
    EXPECT_EQ(s.read("lib"), library) << row.command;
  }
}

// A device is written directly, not replaced: /dev/null stays a device.
TEST_F(ScriptUse, GetToADeviceWritesIt) {
  Result r = velk({"-c", "GET A /dev/null", "-c", "GET B", "lib"});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(r.out, " INSERT A COPIED TO /dev/null: 3 LINES\n INSERT B COPIED TO /dev/null: 2 LINES\n");
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "two.txt"}));
}

}  // namespace
}  // namespace velk_host_test
