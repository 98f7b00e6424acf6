// velk_runner.h -- running the built velk executable from a test.
//
// One run, waited for:
//
//   velk_test::Invocation run;
//   run.dir = dir();                          // velk's working directory
//   run.args = {"lib", "-c", "INI 5", "-c", "Y"};
//   run.input = "NUM\n";                      // its standard input
//   const velk_test::Result r = velk_test::run_velk(run);
//   EXPECT_EQ(r.exit_code, 0) << r.describe();
//
// A velk that goes on running while the test talks to it (its standard
// input a pipe):
//
//   velk_test::Process p = velk_test::spawn(run);
//   velk_test::feed(p, "NUM\n");
//   ASSERT_TRUE(velk_test::wait_for_output(p, "THE LIBRARY HOLDS"));
//   const velk_test::Result r = velk_test::finish(p);   // closes the pipe, waits
//
// A velk killed part-way (crash tests):
//
//   velk_test::Process p = velk_test::start(run);       // input from run.input
//   ... velk_test::kill_process(p);                     // SIGKILL
//   const velk_test::Result r = velk_test::finish(p);   // r.signal == SIGKILL
//
// Standard output and error go to files of the runner's own (never in the
// working directory, so they are not among the files a test looks at),
// opened before velk starts and removed by finish().  A process ended by a
// signal is reported the same way everywhere: exit_code -1 and the signal.
//
// The program is the velk built with the tests; programs that use the
// runner link velk_runner.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace velk_test {

struct Invocation {
  Invocation() = default;
  Invocation(std::string dir_, std::vector<std::string> args_ = {}, std::string input_ = {},
             long file_size_limit_ = -1, bool unprivileged_ = false)
      : dir(std::move(dir_)), args(std::move(args_)), input(std::move(input_)),
        file_size_limit(file_size_limit_), unprivileged(unprivileged_) {}

  std::string dir;                // working directory; the test's own when empty
  std::vector<std::string> args;  // after the program name
  std::string input;              // standard input for run_velk() and start();
                                  // spawn() writes it to the pipe first
  long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, when not negative
  bool unprivileged = false;      // when the tests run as root: run as nobody
                                  // (uid kNobody), from a copy of velk that
                                  // every user can reach
  // When the tests run as root and uid is not 0: run as this user, with
  // gid for its group and groups for its supplementary groups (nothing is
  // made system-wide: the ids need no name), from the same copy of velk as
  // unprivileged.  A child that cannot take them ends with exit status 125.
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
  } user;
  // Variables set in velk's environment.  VELK_LIBRARY and VELK_PATH are
  // unset first, so that a test sees the built-in defaults unless it sets
  // them here.
  std::vector<std::pair<std::string, std::string>> env;
};

struct Result {
  int exit_code = -1;  // the exit status; -1 when a signal ended it
  int signal = 0;      // the signal that ended it; 0 when it exited
  std::string out;
  std::string err;

  // "exit 1" or "signal 9", then both streams: for failure messages.
  std::string describe() const;
};

// The uid velk runs as when unprivileged is set and the tests run as root.
constexpr uid_t kNobody = 65534;

// Runs velk and waits for it.
Result run_velk(const Invocation &run);

// A started velk.  Give it to finish() exactly once.
struct Process {
  pid_t pid = -1;
  int input = -1;        // write end of its standard input (spawn() only)
  std::string out_file;  // where its standard output goes
  std::string err_file;  // where its standard error goes
  int raw_status = -1;   // waitpid's status once it has been reaped
};

// Starts velk reading run.input from a file, and returns at once.
Process start(const Invocation &run);
// Starts velk with a pipe as its standard input, and returns at once.
Process spawn(const Invocation &run);
// Writes text to a spawned velk's standard input.
void feed(Process &p, const std::string &text);
// Closes a spawned velk's standard input (it sees the end of its input).
void close_input(Process &p);
// Waits until its standard output holds text: false when it ends first or
// after the timeout.
bool wait_for_output(Process &p, const std::string &text, int timeout_seconds = 30);
// The same for its standard error.
bool wait_for_error(Process &p, const std::string &text, int timeout_seconds = 30);
// True once it has ended (it is then reaped; finish() still collects it).
bool ended(Process &p);
// Sends it a signal (SIGKILL unless told).
void kill_process(const Process &p, int sig = SIGKILL);
// Closes its standard input, waits for it to end and collects its streams.
Result finish(Process &p);

}  // namespace velk_test
