// support.h -- what the reliability tests share: running the velk executable
// (with a file-size limit, as an unprivileged user, or killed part-way)
// and building library records.
//
// The streams go to hidden files in the working directory (".velk-TAG.in",
// ".out", ".err"), opened before velk starts.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace reliability {

struct HostRun {
  std::vector<std::string> args;  // after the program name
  std::string input;              // standard input
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes when not negative
  bool unprivileged = false;      // when run as root, run as nobody instead
};

struct HostResult {
  int exit_code = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
};

// Starts velk in dir (its streams named after tag) and returns at once.
pid_t start_host(const std::string &dir, const HostRun &run, const std::string &tag = "host");

// Waits for a started velk and collects its streams.
HostResult finish_host(pid_t pid, const std::string &dir, const std::string &tag = "host");

// Starts velk and waits for it.
HostResult run_host(const std::string &dir, const HostRun &run);

// The uid velk runs as when unprivileged is set and the tests run as root.
constexpr uid_t kNobody = 65534;

// One library record as the system writes a text library: 80 columns
// and a newline.
std::string rec(const std::string &text);

// A current-layout header record and directory line, as text records.
std::string header(long nlines, long nxtdir, long nxtrec, long ndirsz);
std::string dir_line(const std::string &name, long start, long count);

// The text of a source file of lines, each ended by a newline; END is
// added as the last line.
std::string source(const std::vector<std::string> &lines);

// What GET copies for those lines: each line cut or filled to 80 columns,
// the END line included.
std::string filed(const std::vector<std::string> &lines);

}  // namespace reliability
