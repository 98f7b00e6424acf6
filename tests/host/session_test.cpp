// session_test.cpp -- what a session reads as commands and how it says
// what went wrong at start-up: never the library, no temporary files for
// the commands of -c, and messages that give the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"
#include "texts.h"

namespace velk_host_test {
namespace {

// velk run in s.work() with standard input read from the file input names
// there, and at most files open files when files is not 0.  Its output is
// collected in a scratch directory of its own.
Result run_with(const Scratch &s, const std::vector<std::string> &args, const std::string &input,
                rlim_t files = 0) {
  Scratch streams;
  const std::string out = streams.path("out"), err = streams.path("err");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(s.work().c_str()) != 0) _exit(125);
    int in = open(input.c_str(), O_RDONLY);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(125);
    for (int fd = 3; fd < 64; ++fd) close(fd);
    if (files > 0) {
      struct rlimit limit = {files, files};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    }
    std::vector<char *> argv{const_cast<char *>(VELK_EXECUTABLE)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELK_EXECUTABLE, argv.data());
    _exit(127);
  }
  int raw = 0;
  Result r;
  if (waitpid(pid, &raw, 0) != pid) return r;
  r.exit_code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  r.out = streams.read("out");
  r.err = streams.read("err");
  return r;
}

// A library whose insert KEEP holds the line "DEL KEEP": read as commands,
// the library would delete KEEP.
class Session : public testing::Test {
 protected:
  void SetUp() override {
    s.write("keep.txt", "DEL KEEP\nEND\n");
    Result r = run(s, "", {"-q", "-y", "-s", "keep.txt", "-c", "INI 5", "-c", "ADD KEEP", "lib"});
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    library = s.read("lib");
  }
  Scratch s;
  std::string library;
};

TEST_F(Session, TheLibraryIsNeverReadAsCommands) {
  ASSERT_EQ(symlink("lib", s.path("alias").c_str()), 0);
  const std::string refused = ": it is a library file, which velk does not run as commands\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  } rows[] = {
      {{"-f", "lib", "lib"}, "keep.txt", "velk: cannot read commands from lib" + refused},
      {{"-f", "alias", "lib"}, "keep.txt", "velk: cannot read commands from alias" + refused},
      {{"-f", "lib", "alias"}, "keep.txt", "velk: cannot read commands from lib" + refused},
      {{"lib"}, "lib", "velk: cannot read commands from standard input" + refused},
      {{"-f", "-", "alias"}, "lib", "velk: cannot read commands from standard input" + refused},
  };
  for (const auto &row : rows) {
    Result r = run_with(s, row.args, row.input);
    EXPECT_EQ(r.exit_code, 2) << row.err;
    EXPECT_EQ(r.out, "") << row.err;
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(s.read("lib"), library) << row.err;
  }
}

// The commands of -c and the answer of -y are held in memory: a TMPDIR
// that cannot be written changes nothing.
TEST_F(Session, CommandsGivenWithDashCNeedNoTemporaryFile) {
  const char *old = getenv("TMPDIR");
  const std::string kept = old ? old : "";
  setenv("TMPDIR", s.path("missing").c_str(), 1);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"-c", "NUM", "lib"}, " THE LIBRARY HOLDS 1 INSERT\n"},
      {{"-q", "-c", "NUM", "-c", "CHE KEEP", "lib"}, "1\n"},
      {{"--json", "-c", "NUM", "lib"},
       "{\"command\":\"NUM\",\"status\":0,\"ok\":true,\"inserts\":1,\"message\":\"THE LIBRARY HOLDS 1 INSERT\"}\n"},
      {{"-y", "-c", "INI 3", "-c", "NUM", "new.lib"},
       kNotice + " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n"},
  };
  for (const auto &row : rows) {
    Result r = run(s, "", row.args);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.out, row.out);
  }
  if (old) setenv("TMPDIR", kept.c_str(), 1); else unsetenv("TMPDIR");
}

// Failures at the start and in the reading of commands give their reason,
// never the name of a file the user did not make, and change nothing.
TEST_F(Session, WhatCouldNotBeReadIsSaidWithItsReason) {
  s.write("endless", std::string(2 << 20, 'a'));
  const std::string no_answer = "velk: INI: its question got no answer (the input ended); nothing changed\n";
  const std::string no_lines = ": it holds no command lines (more than 1 MB without a line end)\n";
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  } rows[] = {
      {{"-c", "INI 4", "lib"}, "keep.txt", 1, kQuestion, no_answer},
      {{"lib"}, "ini.txt", 1, kQuestion, no_answer},
      {{"-c", "INI 4", "new.lib"}, "keep.txt", 1, kNotice + kQuestion, no_answer},
      {{"-f", "endless", "lib"}, "keep.txt", 2, "", "velk: cannot read the commands from endless" + no_lines},
      {{"lib"}, "endless", 2, "", "velk: cannot read the commands from standard input" + no_lines},
  };
  s.write("ini.txt", "INI 4\n");
  for (const auto &row : rows) {
    Result r = run_with(s, row.args, row.input);
    EXPECT_EQ(r.exit_code, row.status) << row.err;
    EXPECT_EQ(r.out, row.out) << row.err;
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(s.read("lib"), library) << row.err;
    EXPECT_FALSE(s.exists("new.lib")) << row.err;
  }
}

// Out of file descriptors, a source that cannot be opened says so, under
// every limit that lets velk start.
TEST_F(Session, TooManyOpenFilesIsSaidAsSuch) {
  bool told = false;
  for (rlim_t files = 4; files < 24; ++files) {
    Result r = run_with(s, {"-c", "ADD NEW keep.txt", "lib"}, "keep.txt", files);
    EXPECT_EQ(r.err.find("cannot be opened"), std::string::npos) << files << ": " << r.err;
    // (A sanitizer's report at the end may follow, itself short of files.)
    told = told || r.err.rfind("velk: cannot read insert source keep.txt: Too many open files\n", 0) == 0;
  }
  EXPECT_TRUE(told);
}

// Another process renames, removes or empties the library while a session
// is at its prompt: the next command, reader or writer, fails saying what
// happened, and makes no file; only INI makes a library again.
TEST_F(Session, ALibraryThatWentAwayIsNeverMadeAgainByACommand) {
  const std::string gone = "velk: lib: the library went away under the session (renamed or removed); nothing done\n";
  const std::string cut = "velk: lib: the library was cut to nothing by another process; nothing done\n";
  const struct {
    const char *row;
    void (*act)(const Scratch &);
    std::string err;
  } actions[] = {
      {"renamed", [](const Scratch &t) { ASSERT_EQ(rename(t.path("lib").c_str(), t.path("moved").c_str()), 0); }, gone},
      {"removed", [](const Scratch &t) { ASSERT_EQ(unlink(t.path("lib").c_str()), 0); }, gone},
      {"emptied", [](const Scratch &t) { ASSERT_EQ(truncate(t.path("lib").c_str(), 0), 0); }, cut},
  };
  for (const auto &action : actions) {
    for (const char *command : {"DIR", "CHE KEEP", "GET KEEP got.txt", "ADD NEW keep.txt", "DEL KEEP", "PAC 3"}) {
      const std::string row = std::string(action.row) + ", then " + command;
      s.write("lib", library);
      Process session = spawn(s, {"lib"});
      feed(session, "NUM\n");
      ASSERT_TRUE(wait_for_output(session, " THE LIBRARY HOLDS 1 INSERT\n")) << row;
      action.act(s);
      feed(session, std::string(command) + "\n");
      Result r = finish(session);
      EXPECT_EQ(r.exit_code, 1) << row;
      EXPECT_EQ(r.out, " THE LIBRARY HOLDS 1 INSERT\n") << row;
      EXPECT_EQ(r.err, action.err) << row;
      EXPECT_EQ(s.exists("lib"), action.err == cut) << row;
      if (action.err == cut) {
        EXPECT_EQ(s.read("lib"), "") << row;
      }
      EXPECT_FALSE(s.exists("got.txt")) << row;
      if (s.exists("moved")) {
        EXPECT_EQ(s.read("moved"), library) << row;
      }
      unlink(s.path("moved").c_str());
    }
  }
  // After the library went away, INI alone makes one.
  s.write("lib", library);
  Process session = spawn(s, {"lib"});
  feed(session, "NUM\n");
  ASSERT_TRUE(wait_for_output(session, " THE LIBRARY HOLDS 1 INSERT\n"));
  ASSERT_EQ(unlink(s.path("lib").c_str()), 0);
  feed(session, "NUM\nCHE KEEP\nINI 3\ny\nNUM\n");
  Result r = finish(session);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, " THE LIBRARY HOLDS 1 INSERT\n" + kNotice + kQuestion +
                       " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n");
  const std::string refused = "velk: there is no library lib; to make one, type INI and a directory size, or run: "
                              "velk -y -c 'INI 20' lib\n";
  EXPECT_EQ(r.err, gone + refused);
}

}  // namespace
}  // namespace velk_host_test
