// terminal_test.cpp -- what a terminal is shown of a library's text: velk
// grep's lines with their control bytes as '?' on a terminal and as they
// are elsewhere, and the tools' messages, which never pass a control byte.
// grep runs in this process, its standard output on a file of the test's
// and the voice told whether that is a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "shared/voice.h"
#include "tools/tools.h"

namespace velk_host_test {
namespace {

bool always(int) { return true; }
bool never(int) { return false; }

// velk grep ARGS, its standard output on s's file "out", the descriptor a
// terminal or not as told.  Returns what it printed.
std::string grep_shown(const Scratch &s, bool terminal, std::vector<std::string> args, int &status) {
  host::decide_terminal(terminal ? always : never);
  args.insert(args.begin(), "grep");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int out = open(s.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(out, 0);
  dup2(out, STDOUT_FILENO);
  close(out);
  status = host::run_grep_tool(static_cast<int>(args.size()), argv.data());
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  host::decide_terminal(nullptr);
  return s.read("out");
}

TEST(Terminal, GrepShowsControlBytesAsQuestionMarksOnATerminalOnly) {
  Scratch s;
  // A title-setting sequence in a line, an escape byte in a name.
  const std::string title = "\x1b]0;OWNED\x07";
  s.write("lib", velk_test::text_records(velk_test::library(
                     3, {{"T", {"SET " + title + " TITLE", "END"}}, {"N\x1b", {"TITLE TOO", "END"}}})));
  const struct {
    bool terminal;
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {true, {"-n", "TITLE", s.path("lib")}, "T:1:SET ?]0;OWNED? TITLE\nN?:1:TITLE TOO\n"},
      {false, {"-n", "TITLE", s.path("lib")}, "T:1:SET " + title + " TITLE\nN\x1b:1:TITLE TOO\n"},
      {true, {"-l", "TOO", s.path("lib")}, "N?\n"},
      {false, {"-l", "TOO", s.path("lib")}, "N\x1b\n"},
  };
  for (const auto &row : rows) {
    int status = -1;
    EXPECT_EQ(grep_shown(s, row.terminal, row.args, status), row.out) << row.terminal << " " << row.args[0];
    EXPECT_EQ(status, 0);
  }
}

// A library name holding an escape sequence, in each tool's message.
TEST(Terminal, ToolMessagesNeverPassAControlByte) {
  Scratch s;
  s.write("s.f", "      end\n");  // expand reads its sources before it opens a library
  const std::string name = "n\x1b]0;T\x07.lib";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } rows[] = {
      {{"grep", "x", name}, "velk grep: n?]0;T?.lib: cannot open: No such file or directory\n"},
      {{"export", name, "d"}, "velk export: n?]0;T?.lib: cannot open: No such file or directory\n"},
      {{"expand", "-L", name, "s.f"}, "velk expand: n?]0;T?.lib: cannot open: No such file or directory\n"},
  };
  for (const auto &row : rows) {
    const Result r = run(s, "", row.args);
    EXPECT_EQ(r.exit_code, 2) << row.args[0] << r.describe();
    EXPECT_EQ(r.err, row.err) << row.args[0];
  }
}

}  // namespace
}  // namespace velk_host_test
