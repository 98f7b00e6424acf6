// share_test.cpp -- one library used by many processes at once: readers
// together, writers alone, waiting instead of failing, sessions that hold
// no lock at their prompt and follow another process's pack, a wait that
// runs out, and a file system without locks (no_locks.c, preloaded).
//
// The mixed workload runs VELK_SHARE_OPS commands per writer (default 150)
// from the seed VELK_SHARE_SEED (default 12); the round count of the
// concurrent readers is VELK_SHARE_ROUNDS (default 30).
#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "velk_runner.h"
#include "texts.h"

namespace velk_host_test {
namespace {

long setting(const char *name, long fallback) {
  const char *v = getenv(name);
  return v && *v ? strtol(v, nullptr, 10) : fallback;
}

// A velk started in s.work() with the given streams (-1: /dev/null), not
// waited for; preload: a library to preload into it.
pid_t start_with_streams(const Scratch &s, const std::vector<std::string> &args, int in, int out, int err,
                         const char *preload = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    if (preload) {
      setenv("LD_PRELOAD", preload, 1);
      // A sanitizer build wants its own runtime first; the preloaded
      // library has nothing for it to watch.
      const char *asan = getenv("ASAN_OPTIONS");
      std::string options = std::string(asan && *asan ? asan : "detect_leaks=0") + ":verify_asan_link_order=0";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    int null = open("/dev/null", O_RDWR);
    dup2(in >= 0 ? in : null, 0);
    dup2(out >= 0 ? out : null, 1);
    dup2(err >= 0 ? err : null, 2);
    if (chdir(s.work().c_str()) != 0) _exit(125);
    std::vector<char *> argv{const_cast<char *>(VELK_EXECUTABLE)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELK_EXECUTABLE, argv.data());
    _exit(127);
  }
  return pid;
}

// A velk started with an empty standard input, collected later by finish().
Process start_velk(const Scratch &s, const std::vector<std::string> &args) {
  return velk_test::start({s.work(), args});
}

int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Whether p is still running after ms milliseconds.
bool still_running_after(Process &p, int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return !velk_test::ended(p);
}

// Waits, 30 s at most, until other processes hold inserts.lib so that a
// lock of operation (LOCK_SH, LOCK_EX) is refused; false when they never do.
bool held_by_others(const Scratch &s, int operation) {
  int probe = open(s.path("inserts.lib").c_str(), O_RDONLY);
  if (probe < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool held = false;
  while (!held && std::chrono::steady_clock::now() < deadline) {
    held = flock(probe, operation | LOCK_NB) != 0;
    if (!held) {
      flock(probe, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  close(probe);
  return held;
}

// An insert source of one insert of n lines, END included.
std::string insert_of(int n, const std::string &tag = "LINE") {
  std::string text;
  for (int i = 1; i < n; ++i) text += tag + " " + std::to_string(i) + "\n";
  return text + "END\n";
}

class Share : public testing::Test {
 protected:
  void SetUp() override {
    s.write("a.txt", insert_of(3));
    ASSERT_EQ(run(s, "", {"-s", "a.txt", "-c", "INI 300", "-c", "y", "-c", "ADD A"}).exit_code, 0);
  }
  Scratch s;
};

TEST_F(Share, SixteenReadersAtOnceAllSucceedWithoutWaiting) {
  const long rounds = setting("VELK_SHARE_ROUNDS", 30);
  for (long round = 0; round < rounds; ++round) {
    std::vector<Process> readers;
    for (int i = 0; i < 16; ++i) readers.push_back(start_velk(s, {"--wait", "0", "-c", "CHE A", "-c", "NUM"}));
    for (Process &r : readers) {
      Result got = velk_test::finish(r);
      ASSERT_EQ(got.exit_code, 0) << "round " << round << ": " << got.describe();
      ASSERT_EQ(got.out, " INSERT A FOUND: 3 LINES\n THE LIBRARY HOLDS 1 INSERT\n") << "round " << round;
    }
  }
}

// A DUM of a long insert into a pipe that nobody reads holds its shared
// lock until the pipe is read: the ADD started meanwhile waits for it.
TEST_F(Share, AWriterWaitsForASlowReaderThenCompletes) {
  s.write("long.txt", insert_of(3000));
  ASSERT_EQ(run(s, "", {"-s", "long.txt", "-c", "ADD LONG"}).exit_code, 0);
  const std::string before = run(s, "DUM\n").out;
  ASSERT_GT(before.size(), size_t{200000});  // more than the pipe and velk's buffer hold

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t reader = start_with_streams(s, {"-c", "DUM"}, -1, pipe_fds[1], -1);
  close(pipe_fds[1]);
  pollfd ready = {pipe_fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 30000), 1);  // the DUM is under way

  s.write("new.txt", insert_of(2));
  Process writer = start_velk(s, {"-s", "new.txt", "-c", "ADD NEW"});
  EXPECT_TRUE(still_running_after(writer, 400)) << "the writer did not wait for the reader";

  std::string dumped;
  char buf[65536];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0) dumped.append(buf, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int raw = 0;
  ASSERT_EQ(waitpid(reader, &raw, 0), reader);
  EXPECT_EQ(status_of(raw), 0);
  EXPECT_EQ(dumped, before);  // the reader saw nothing of the ADD

  Result w = velk_test::finish(writer);
  EXPECT_EQ(w.exit_code, 0) << w.describe();
  EXPECT_EQ(w.out, " INSERT NEW ADDED: 2 LINES\n");
  EXPECT_EQ(run(s, "CHE NEW\n").out, " INSERT NEW FOUND: 2 LINES\n");
}

// A REP reading its insert from a pipe that delivers a line at a time
// holds no lock while it reads: a reader and a writer that would give up
// at once (--wait 0) against any lock run meanwhile.  It locks to write,
// and the next reader sees the insert.  The insert is larger than what is
// kept in memory: the rest waits in a temporary file, unlinked at once.
TEST_F(Share, AWriterHoldsNoLockWhileItReadsItsSource) {
  ASSERT_EQ(mkfifo(s.path("source").c_str(), 0644), 0);
  ASSERT_EQ(mkdir(s.path("tmp").c_str(), 0755), 0);
  int source = open(s.path("source").c_str(), O_RDWR);  // never waits for the other end
  ASSERT_GE(source, 0);
  s.write("b.txt", insert_of(2));
  velk_test::Invocation rep(s.work(), {"-s", "source", "-c", "REP A"});
  rep.env = {{"TMPDIR", s.path("tmp")}};
  Process writer = velk_test::start(rep);
  constexpr int kBig = 14000;  // lines of 79 columns: past a megabyte
  const std::string big(78, 'B');
  for (int n = 0; n < kBig; ++n) {
    const std::string line = big + "\n";
    ASSERT_EQ(write(source, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  for (int n = 1; n <= 3; ++n) {
    const std::string line = "LINE " + std::to_string(n) + "\n";
    ASSERT_EQ(write(source, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Result r = run(s, "", {"--wait", "0", "-c", "CHE A"});
    EXPECT_EQ(r.exit_code, 0) << "line " << n << ": " << r.describe();
    EXPECT_EQ(r.out, " INSERT A FOUND: 3 LINES\n") << "line " << n;
    EXPECT_FALSE(velk_test::ended(writer)) << "the REP ended before its END line";
  }
  Result other = run(s, "", {"--wait", "0", "-s", "b.txt", "-c", "ADD B"});
  EXPECT_EQ(other.exit_code, 0) << other.describe();
  ASSERT_EQ(write(source, "END\n", 4), 4);
  Result w = velk_test::finish(writer);
  close(source);
  EXPECT_EQ(w.exit_code, 0) << w.describe();
  EXPECT_EQ(w.out, " INSERT A REPLACED: " + std::to_string(kBig + 4) + " LINES\n");
  EXPECT_EQ(run(s, "CHE A\nCHE B\n").out,
            " INSERT A FOUND: " + std::to_string(kBig + 4) + " LINES\n INSERT B FOUND: 2 LINES\n");
  EXPECT_EQ(rmdir(s.path("tmp").c_str()), 0) << "a temporary file was left";
}

// INI's question waits for its answer without a lock: other processes read
// and write the library meanwhile, and the INI then does what it was told.
TEST_F(Share, APendingIniQuestionBlocksNoOne) {
  Process session = spawn(s);
  feed(session, "INI 5\n");
  ASSERT_TRUE(wait_for_output(session, "INITIALIZE THE LIBRARY? (Y/N)\n"));
  Result reader = run(s, "", {"--wait", "0", "-c", "NUM"});
  EXPECT_EQ(reader.exit_code, 0) << reader.describe();
  EXPECT_EQ(reader.out, " THE LIBRARY HOLDS 1 INSERT\n");
  Result deleter = run(s, "", {"--wait", "0", "-c", "DEL A"});
  EXPECT_EQ(deleter.exit_code, 0) << deleter.describe();
  feed(session, "y\nNUM\n");
  Result r = finish(session);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_NE(r.out.find(" LIBRARY INITIALIZED WITH 5 DIRECTORY RECORDS\n THE LIBRARY HOLDS 0 INSERTS\n"),
            std::string::npos)
      << r.out;
}

// An idle session blocks nobody, sees what others filed, and after
// another process's pack works on the packed library.
TEST_F(Share, AnIdleSessionBlocksNobodyAndFollowsAnotherProcesssPack) {
  s.write("b.txt", insert_of(2, "BEE"));
  s.write("c.txt", insert_of(4, "SEA"));
  Process session = spawn(s);
  feed(session, "CHE A\n");
  ASSERT_TRUE(wait_for_output(session, " INSERT A FOUND: 3 LINES\n"));

  Result add = run(s, "", {"--wait", "0", "-s", "b.txt", "-c", "ADD B"});
  EXPECT_EQ(add.exit_code, 0) << add.describe();
  feed(session, "CHE B\n");
  ASSERT_TRUE(wait_for_output(session, " INSERT B FOUND: 2 LINES\n"));

  Result pack = run(s, "", {"--wait", "0", "-c", "DEL A", "-c", "PAC 7"});
  EXPECT_EQ(pack.exit_code, 0) << pack.describe();
  feed(session, "NUM\nADD C c.txt\nDEL B\nEX\n");
  Result done = finish(session);
  EXPECT_EQ(done.exit_code, 0) << done.describe();
  EXPECT_EQ(done.out,
            " INSERT A FOUND: 3 LINES\n INSERT B FOUND: 2 LINES\n THE LIBRARY HOLDS 1 INSERT\n"
            " INSERT C ADDED: 4 LINES\n INSERT B DELETED\n");
  // The session wrote into the packed library, under the library's name.
  EXPECT_EQ(run(s, "CHE C\nCHE B\nDIR\n").out,
            " INSERT C FOUND: 4 LINES\n"
            "\n NAME     LENGTH\n\n C            4\n\n NUMBER OF INSERTS:      1\n"
            "      2 DIRECTORY LINES USED/     7 ALLOCATED.\n"
            "     14 LIBRARY RECORDS USED/999999 ALLOCATED.\n"
            "\n THERE ARE:      2 RECOVERABLE LIBRARY RECORDS.\n"
            "                 1 RECOVERABLE DIRECTORY RECORD.\n");
  EXPECT_EQ(run(s, "CHE C\n", {"inserts.lib.bak"}).err, " INSERT C NOT FOUND\n");
}

// Whatever another process did to the library while a session sat at its
// prompt, the session's next command sees it, whichever command it is.
TEST_F(Share, EveryCommandOfAnIdleSessionSeesAnotherProcesssChange) {
  s.write("b.txt", insert_of(2, "BEE"));
  s.write("a2.txt", insert_of(5, "NEW"));
  s.write("c.txt", insert_of(4, "SEA"));
  const std::string library = s.read("inserts.lib");
  auto lines = [](int n, const std::string &tag) {
    std::string text;
    for (int i = 1; i < n; ++i) text += record(tag + " " + std::to_string(i));
    return text + record("END");
  };
  const std::vector<std::string> add_b = {"-s", "b.txt", "-c", "ADD B"};
  const struct {
    std::vector<std::string> other;  // the other process's arguments
    std::string command;             // the session's next command
    int status;
    std::string out, err;            // what it says
  } rows[] = {
      {add_b, "CHE B", 0, " INSERT B FOUND: 2 LINES\n", ""},
      {add_b, "NUM", 0, " THE LIBRARY HOLDS 2 INSERTS\n", ""},
      {add_b, "GET B", 0, lines(2, "BEE"), " INSERT B COPIED: 2 LINES\n"},
      {add_b, "DUM", 0, "", ""},  // compared with a DUM of a new session below
      {add_b, "DEL B", 0, " INSERT B DELETED\n", ""},
      {add_b, "ADD B c.txt", 1, "", " INSERT B IS ALREADY IN THE LIBRARY: USE REP TO REPLACE IT\n"},
      {add_b, "REP B c.txt", 0, " INSERT B REPLACED: 4 LINES\n", ""},
      {{"-s", "a2.txt", "-c", "REP A"}, "CHE A", 0, " INSERT A FOUND: 5 LINES\n", ""},
      {{"-s", "a2.txt", "-c", "REP A"}, "GET A got.txt", 0, " INSERT A COPIED TO got.txt: 5 LINES\n", ""},
      {{"-c", "DEL A"}, "GET A", 1, "", " INSERT A NOT FOUND: NOTHING COPIED\n"},
      {{"-c", "DEL A"}, "DIR", 0,
       "\n NUMBER OF INSERTS:      0\n      1 DIRECTORY LINE USED/   300 ALLOCATED.\n"
       "    304 LIBRARY RECORDS USED/999999 ALLOCATED.\n\n THERE ARE:      3 RECOVERABLE LIBRARY RECORDS.\n"
       "                 1 RECOVERABLE DIRECTORY RECORD.\n",
       ""},
      {{"-c", "DEL A", "-c", "PAC 4"}, "ADD C c.txt", 0, " INSERT C ADDED: 4 LINES\n", ""},
      {{"-y", "-c", "INI 9"}, "NUM", 0, " THE LIBRARY HOLDS 0 INSERTS\n", ""},
  };
  for (const auto &row : rows) {
    s.write("inserts.lib", library);
    unlink(s.path("inserts.lib.bak").c_str());
    Process session = spawn(s);
    feed(session, "CHE A\n");
    ASSERT_TRUE(wait_for_output(session, " INSERT A FOUND: 3 LINES\n")) << row.command;
    std::vector<std::string> other = {"--wait", "0"};
    other.insert(other.end(), row.other.begin(), row.other.end());
    Result changed = run(s, "", other);
    ASSERT_EQ(changed.exit_code, 0) << row.command << ": " << changed.describe();
    feed(session, row.command + "\n");
    Result r = finish(session);
    const std::string what = "after " + row.other.back() + ": " + row.command;
    const std::string out = row.command == "DUM" ? run(s, "DUM\n").out : row.out;
    EXPECT_EQ(r.exit_code, row.status) << what << ": " << r.describe();
    EXPECT_EQ(r.out, " INSERT A FOUND: 3 LINES\n" + out) << what;
    EXPECT_EQ(r.err, row.err) << what;
  }
  EXPECT_EQ(s.read("got.txt"), lines(5, "NEW"));
}

// Another process holds the library (as a command of another velk would)
// for all of --wait: nothing is carried out, nothing changes, and the
// message names the library.
TEST_F(Share, AWaitThatRunsOutChangesNothing) {
  s.write("b.txt", insert_of(2));
  const std::string library = s.read("inserts.lib");
  const std::string busy = "velk: inserts.lib: in use by another process";
  const struct {
    const char *row;
    int held;
    std::vector<std::string> args;
    int status;
    std::string out, err;
    int at_least_ms;
  } rows[] = {
      {"a reader while a command writes", LOCK_EX, {"--wait", "0", "-c", "CHE A"}, 75, "",
       busy + "; no command carried out, nothing changed\n", 0},
      {"a writer while a command writes", LOCK_EX, {"--wait", "1", "-s", "b.txt", "-c", "ADD B"}, 75, "",
       busy + " for all of 1 second; no command carried out, nothing changed\n", 1000},
      {"a writer while a command reads; the script ends there", LOCK_SH,
       {"--wait", "0", "-s", "b.txt", "-c", "CHE A", "-c", "ADD B", "-c", "CHE A"}, 75,
       " INSERT A FOUND: 3 LINES\n", busy + "; ADD not carried out, nothing changed\n", 0},
      {"a check while a command writes", LOCK_EX, {"--wait", "0", "--check", "inserts.lib"}, 75, "",
       busy + "; not checked, nothing changed\n", 0},
      {"the check tool while a command writes: the tool's own prefix", LOCK_EX,
       {"check", "--wait", "1", "inserts.lib"}, 75, "",
       "velk check: inserts.lib: in use by another process for all of 1 second; not checked, nothing changed\n",
       1000},
      {"the check tool while a command reads", LOCK_SH, {"check", "--json", "--wait", "0", "inserts.lib"}, 0,
       "{\"command\":\"check\",\"status\":0,\"ok\":true,\"library\":\"inserts.lib\",\"sound\":true,"
       "\"damage\":0,\"leftovers\":0,\"records\":304,\"inserts\":1,\"deleted\":0,\"directory_used\":1,"
       "\"directory_size\":300,\"problems\":[]}\n",
       "", 0},
      {"--json at the start: an object of the start, with the message", LOCK_EX,
       {"--json", "--wait", "0", "-c", "CHE A"}, 75,
       "{\"command\":null,\"status\":null,\"ok\":false,\"busy\":true,\"errors\":[\"inserts.lib: in use by another process; "
       "no command carried out, nothing changed\"]}\n",
       busy + "; no command carried out, nothing changed\n", 0},
      {"--json at a command: its object, with the message", LOCK_SH,
       {"--json", "--wait", "0", "-s", "b.txt", "-c", "CHE A", "-c", "ADD B"}, 75,
       "{\"command\":\"CHE\",\"status\":0,\"ok\":true,\"name\":\"A\",\"lines\":3,"
       "\"message\":\"INSERT A FOUND: 3 LINES\"}\n"
       "{\"command\":\"ADD\",\"status\":null,\"ok\":false,\"busy\":true,\"errors\":[\"inserts.lib: in use by another process; "
       "ADD not carried out, nothing changed\"]}\n",
       busy + "; ADD not carried out, nothing changed\n", 0},
      {"the check tool's --json: its object, with the message", LOCK_EX,
       {"check", "--json", "--wait", "0", "inserts.lib"}, 75,
       "{\"command\":\"check\",\"status\":null,\"ok\":false,\"library\":\"inserts.lib\",\"errors\":["
       "\"inserts.lib: in use by another process; not checked, nothing changed\"]}\n",
       "velk check: inserts.lib: in use by another process; not checked, nothing changed\n", 0},
      {"readers while a command reads", LOCK_SH, {"--wait", "0", "-c", "CHE A", "-c", "NUM"}, 0,
       " INSERT A FOUND: 3 LINES\n THE LIBRARY HOLDS 1 INSERT\n", "", 0},
  };
  for (const auto &row : rows) {
    int holder = open(s.path("inserts.lib").c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(lock_within_a_second(holder, row.held));
    auto began = std::chrono::steady_clock::now();
    Result r = run(s, "", row.args);
    auto took = std::chrono::steady_clock::now() - began;
    close(holder);
    EXPECT_EQ(r.exit_code, row.status) << row.row;
    EXPECT_EQ(r.out, row.out) << row.row;
    EXPECT_EQ(r.err, row.err) << row.row;
    EXPECT_GE(took, std::chrono::milliseconds(row.at_least_ms)) << row.row;
    EXPECT_EQ(s.read("inserts.lib"), library) << row.row;
  }
  EXPECT_EQ(run(s, "", {"--wait", "x"}).exit_code, 2);
  EXPECT_EQ(run(s, "", {"--wait", "86401"}).exit_code, 2);
  EXPECT_EQ(run(s, "", {"check", "--wait", "x", "inserts.lib"}).exit_code, 2);
}

// 32 readers that follow one another as closely as they can, each a loop
// of velk grep, do not keep a writer out: readers that come while it waits
// wait behind it, and it gets in within its --wait.
TEST_F(Share, AWriterGetsInAheadOfReadersThatComeAfterIt) {
  s.write("long.txt", insert_of(20000));
  ASSERT_EQ(run(s, "", {"-s", "long.txt", "-c", "ADD LONG"}).exit_code, 0);
  std::vector<pid_t> loops;
  for (int i = 0; i < 32; ++i) {
    pid_t loop = fork();
    if (loop == 0) {
      setpgid(0, 0);
      for (;;) {
        pid_t reader = start_with_streams(s, {"grep", "--wait", "30", "LINE", "inserts.lib"}, -1, -1, -1);
        int raw = 0;
        waitpid(reader, &raw, 0);
      }
    }
    ASSERT_GT(loop, 0);
    setpgid(loop, loop);
    loops.push_back(loop);
  }
  // The readers hold the library: an exclusive lock of this process fails.
  ASSERT_TRUE(held_by_others(s, LOCK_EX));

  s.write("new.txt", insert_of(2));
  Result w = run(s, "", {"--wait", "20", "-s", "new.txt", "-c", "ADD NEW"});
  for (pid_t loop : loops) kill(-loop, SIGKILL);
  for (pid_t loop : loops) waitpid(loop, nullptr, 0);
  EXPECT_EQ(w.exit_code, 0) << w.describe();
  EXPECT_EQ(w.out, " INSERT NEW ADDED: 2 LINES\n");
}

// Where flock fails as on a file system without locks, velk says so once
// and works as for a single user.
TEST_F(Share, WithoutLocksVelkWarnsOnceAndWorks) {
  s.write("b.txt", insert_of(2));
  const std::string out = s.path("out"), err = s.path("err");
  int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = start_with_streams(s, {"--wait", "0", "-s", "b.txt", "-c", "ADD B", "-c", "CHE B", "-c", "NUM"}, -1,
                                 out_fd, err_fd, VELK_NO_LOCKS);
  close(out_fd);
  close(err_fd);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  EXPECT_EQ(status_of(raw), 0) << s.read("err");
  EXPECT_EQ(s.read("out"), " INSERT B ADDED: 2 LINES\n INSERT B FOUND: 2 LINES\n THE LIBRARY HOLDS 2 INSERTS\n");
  EXPECT_EQ(s.read("err"),
            "velk: inserts.lib: the file system keeps no locks; going on without them, safe for one user only\n");
}

// What a terminal shows: the master side of a pseudo-terminal, read until
// it shows text or 30 s have passed.
struct Terminal {
  int master = -1;
  std::string shown;
  bool wait_for(const std::string &text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 100) == 1) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) shown.append(buf, static_cast<size_t>(n));
      }
    }
    return true;
  }
};

// At a terminal a long wait says what it waits for; when it runs out, the
// command is not carried out and the session goes on.
TEST_F(Share, AtATerminalAWaitSaysWhatItWaitsForAndTheSessionGoesOn) {
  Terminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t.master < 0) GTEST_SKIP() << "no pseudo-terminals here: " << strerror(errno);
  ASSERT_EQ(grantpt(t.master), 0);
  ASSERT_EQ(unlockpt(t.master), 0);
  int slave = open(ptsname(t.master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  pid_t session = start_with_streams(s, {"--wait", "2"}, slave, slave, slave);
  close(slave);
  ASSERT_TRUE(t.wait_for("velk> "));

  int holder = open(s.path("inserts.lib").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(lock_within_a_second(holder, LOCK_EX));
  t.shown.clear();
  ASSERT_EQ(write(t.master, "CHE A\n", 6), 6);
  EXPECT_TRUE(t.wait_for("velk: inserts.lib: waiting for another process that is using it (up to 1 more second)"))
      << t.shown;
  EXPECT_TRUE(t.wait_for("velk: inserts.lib: in use by another process for all of 2 seconds; CHE not carried out, "
                         "nothing changed"))
      << t.shown;
  EXPECT_TRUE(t.wait_for("velk> ")) << t.shown;
  EXPECT_EQ(t.shown.find("INSERT A"), std::string::npos);

  close(holder);
  t.shown.clear();
  ASSERT_EQ(write(t.master, "CHE A\nEX\n", 10), 10);
  EXPECT_TRUE(t.wait_for(" INSERT A FOUND: 3 LINES")) << t.shown;
  EXPECT_EQ(t.shown.find("waiting"), std::string::npos);
  int raw = 0;
  ASSERT_EQ(waitpid(session, &raw, 0), session);
  EXPECT_EQ(status_of(raw), 75);  // a command was not carried out
  close(t.master);
}

// ---- the mixed workload ----------------------------------------------------

// What one writer's inserts are after each of its commands: name -> lines.
using State = std::map<std::string, int>;

struct Plan {
  std::vector<std::vector<std::string>> commands;  // each writer command's arguments
  std::vector<State> states;                       // states[k]: after k commands
};

// Writer w's commands: ADD of new inserts, REP and DEL of its live ones,
// and now and then (writer 0) a PAC; each ADD and REP reads its own source.
Plan plan_for(const Scratch &s, int w, int count, std::mt19937 &random) {
  Plan plan;
  State state;
  plan.states.push_back(state);
  int next_name = 0;
  for (int k = 0; k < count; ++k) {
    const int choice = static_cast<int>(random() % 10);
    std::vector<std::string> args;
    if (w == 0 && k % 12 == 11) {
      args = {"-c", "PAC 300"};
    } else if (state.empty() || choice < 5) {
      char name[32];
      snprintf(name, sizeof name, "W%d%03d", w, next_name++ % 1000);
      const int lines = 2 + static_cast<int>(random() % 5);
      const std::string source = "w" + std::to_string(w) + "-" + std::to_string(k) + ".txt";
      s.write(source, insert_of(lines));
      args = {"-c", std::string("ADD ") + name + " " + source};
      state[name] = lines;
    } else {
      auto it = state.begin();
      std::advance(it, static_cast<long>(random() % state.size()));
      const std::string name = it->first;
      if (choice < 8) {
        const int lines = 2 + static_cast<int>(random() % 5);
        const std::string source = "w" + std::to_string(w) + "-" + std::to_string(k) + ".txt";
        s.write(source, insert_of(lines));
        args = {"-c", "REP " + name + " " + source};
        state[name] = lines;
      } else {
        args = {"-c", "DEL " + name};
        state.erase(name);
      }
    }
    args.insert(args.begin(), {"--wait", "30"});
    plan.commands.push_back(args);
    plan.states.push_back(state);
  }
  return plan;
}

// The inserts of a DIR report, by the writer whose name they carry;
// insert A, which nobody changes, under "".
std::map<std::string, State> inserts_of(const std::string &dir, int *count) {
  std::map<std::string, State> by_writer;
  std::istringstream lines(dir);
  std::string line;
  *count = -1;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, length;
    if (line.rfind(" NUMBER OF INSERTS:", 0) == 0) *count = std::stoi(line.substr(19));
    if (!(words >> name >> length) || line.size() < 2 || line[0] != ' ' || name == "NAME") continue;
    if (length.find_first_not_of("0123456789") != std::string::npos) continue;
    by_writer[name[0] == 'W' ? name.substr(0, 2) : ""][name] = std::stoi(length);
  }
  return by_writer;
}

// 2 writers and 8 readers on one library: every DIR a reader gets shows,
// for each writer, its inserts as they were after one of its commands, no
// earlier than that reader's previous DIR showed; every command succeeds.
TEST_F(Share, ReadersOfAMixedWorkloadSeeOnlyWholeCommands) {
  const unsigned seed = static_cast<unsigned>(setting("VELK_SHARE_SEED", 12));
  const int ops = static_cast<int>(setting("VELK_SHARE_OPS", 150));
  std::printf("mixed workload: seed %u, %d commands per writer\n", seed, ops);
  std::mt19937 random(seed);
  Plan plans[2] = {plan_for(s, 0, ops, random), plan_for(s, 1, ops, random)};

  struct Slot {
    Process run;
    bool writer = false;
    bool running = false;
    int index = 0;         // writer number, or reader number
    int step = 0;          // writers: the command running
    int seen[2] = {0, 0};  // readers: the states of their last DIR
    int answers = 0;
  };
  std::vector<Slot> slots(10);
  auto launch = [&](Slot &slot) {
    slot.run = slot.writer ? start_velk(s, plans[slot.index].commands[static_cast<size_t>(slot.step)])
                           : start_velk(s, {"--wait", "30", "-c", "DIR"});
    slot.running = true;
  };
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i].writer = i < 2;
    slots[i].index = static_cast<int>(i < 2 ? i : i - 2);
    launch(slots[i]);
  }
  int writers_left = 2;
  for (int running = static_cast<int>(slots.size()); running > 0;) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    for (Slot &slot : slots) {
      if (!slot.running || !velk_test::ended(slot.run)) continue;
      slot.running = false;
      --running;
      Result r = velk_test::finish(slot.run);
      ASSERT_EQ(r.exit_code, 0) << (slot.writer ? "writer " : "reader ") << slot.index << ": " << r.describe();
      if (slot.writer) {
        if (++slot.step < ops) {
          launch(slot);
          ++running;
        } else {
          --writers_left;
        }
        continue;
      }
      int count = 0;
      std::map<std::string, State> shown = inserts_of(r.out, &count);
      ASSERT_EQ(shown[""], (State{{"A", 3}})) << r.out;
      size_t total = 1;
      for (int w = 0; w < 2; ++w) {
        const State &mine = shown["W" + std::to_string(w)];
        total += mine.size();
        const std::vector<State> &states = plans[w].states;
        int k = slot.seen[w];
        while (k < static_cast<int>(states.size()) && states[static_cast<size_t>(k)] != mine) ++k;
        ASSERT_LT(k, static_cast<int>(states.size()))
            << "reader " << slot.index << " saw writer " << w << " in no state after the one it saw last:\n"
            << r.out;
        slot.seen[w] = k;
      }
      EXPECT_EQ(count, static_cast<int>(total)) << r.out;
      ++slot.answers;
      if (writers_left > 0) {
        launch(slot);
        ++running;
      }
    }
  }
  for (size_t i = 2; i < slots.size(); ++i) EXPECT_GT(slots[i].answers, 0);
  // At the end every writer's last state stands.
  int count = 0;
  std::map<std::string, State> last = inserts_of(run(s, "DIR\n").out, &count);
  EXPECT_EQ(last["W0"], plans[0].states.back());
  EXPECT_EQ(last["W1"], plans[1].states.back());
}

}  // namespace
}  // namespace velk_host_test
