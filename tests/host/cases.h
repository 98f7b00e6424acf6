// cases.h -- the host's expected outputs, kept as files (tests/host/cases).
//
// A case file is a session of velk in a fresh directory: the files there
// at the start, then one run after another, each with its arguments, its
// standard input and what it must give: standard output, standard error,
// exit status, and optionally the content of files and the names in the
// directory afterwards.  Lines before the first section say what the case
// shows.  Each section starts with a line "=== KIND [NAME]"; its content is
// every line up to the next such line, exactly (blanks at the ends of lines
// included), and ends with a newline unless the section line ends in
// " noeol":
//
//   === file NAME      a file in the directory at the start
//   === run            begins the next run; then, for that run:
//   === args           velk's arguments, one a line
//   === stdin          its standard input
//   === stdout         the expected standard output
//   === stderr         the expected standard error
//   === status         the expected exit status, or "signal N"
//   === after NAME     the expected content of NAME after the run
//   === files          the expected names in the directory after the run,
//                      sorted, one a line
//
// With VELK_REWRITE_EXPECTED=1 in the environment the tests write what the
// current program gives into the expectations of each case instead of
// comparing (the files an "after" section names, the names a "files"
// section lists); review the change with git diff.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velk_host_test {

struct Section {
  std::string kind;  // file, run, args, stdin, stdout, stderr, status, after, files
  std::string name;  // the file of "file" and "after"
  std::string text;
};

struct CaseRun {
  std::vector<std::string> args;
  std::string input;
  std::string out;
  std::string err;
  std::string status = "0";
  std::vector<std::pair<std::string, std::string>> after;  // name, content
  std::optional<std::vector<std::string>> files;
};

struct Case {
  std::string name;     // the file's name without ".case"
  std::string path;
  std::string comment;  // the lines before the first section
  std::vector<std::pair<std::string, std::string>> before;
  std::vector<CaseRun> runs;
};

// Reads a case file; throws std::runtime_error naming the file and line
// when it is not in the form above.
Case read_case(const std::string &path);
// The text of a case file, in the form read_case() reads.
std::string case_text(const Case &c);

// Every case file of the directory, sorted by name.
std::vector<std::string> case_files(const std::string &dir);

// The status as a case file writes it: the exit status, or "signal N".
std::string status_text(int exit_code, int signal);

}  // namespace velk_host_test
