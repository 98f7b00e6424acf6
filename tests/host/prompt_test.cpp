// prompt_test.cpp -- the session at a terminal: velk run on a
// pseudo-terminal of the test's own (openpty), typed at key by key, with
// its history under the test's directory; and the history file's
// refusals, through HistoryFile itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "librarian/history.h"

namespace velk_host_test {
namespace {

using Clock = std::chrono::steady_clock;

// velk LIBRARY on the slave side of a pseudo-terminal, as its standard
// input, output and error and its controlling terminal, with the test's
// directory as its HOME and its state directory below.
class Terminal {
 public:
  Terminal(const Scratch &s, std::vector<std::string> args) {
    int slave = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty: " << strerror(errno);
      return;
    }
    // This environment (a sanitizer's options among it) less what would
    // change the session: the test's home, state and terminal type.
    std::vector<std::string> env = {"TERM=xterm", "HOME=" + s.work(), "XDG_STATE_HOME=" + s.path("state")};
    for (char **e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "TERM" && name != "HOME" && name != "XDG_STATE_HOME" && name != "EDITRC" &&
          name.rfind("VELK_", 0) != 0) {
        env.push_back(var);
      }
    }
    args.insert(args.begin(), "velk");
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 ||
          dup2(slave, 2) < 0 || chdir(s.work().c_str()) != 0) {
        _exit(125);
      }
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char *> envp;
      for (std::string &e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      execve(VELK_EXECUTABLE, argv.data(), envp.data());
      _exit(127);
    }
    close(slave);
  }

  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Waits (five seconds at most) until what velk wrote since the last wait
  // holds text, and moves past it.
  bool wait_for(const std::string &text) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    for (;;) {
      const size_t at = seen_.find(text, from_);
      if (at != std::string::npos) {
        from_ = at + text.size();
        return true;
      }
      if (!read_some(end)) return false;
    }
  }

  // Types keys after the next prompt.
  void type(const std::string &keys) {
    ASSERT_TRUE(wait_for("velk> ")) << seen_;
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Waits for velk to end (five seconds at most); its exit status, -1
  // after a signal or the wait.
  int finish() {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (read_some(end)) {
    }
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      usleep(10000);
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Everything velk wrote.
  const std::string &seen() const { return seen_; }

 private:
  // Reads what is there by end; false when velk closed its side or the
  // time ran out.
  bool read_some(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO: the slave side is closed
    seen_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string seen_;
  size_t from_ = 0;
};

const char kUp[] = "\x1b[A";

class Prompt : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result r = run(s, "", {"lib", "-c", "INI 5", "-c", "Y"});
    ASSERT_EQ(r.exit_code, 0) << r.describe();
  }

  std::string history_file() const { return s.path("state/velk/history"); }

  Scratch s;
};

TEST_F(Prompt, TheUpArrowRecallsThePreviousCommand) {
  Terminal t(s, {"lib", "--no-history"});
  t.type("NUM\r");
  ASSERT_TRUE(t.wait_for("THE LIBRARY HOLDS 0 INSERTS")) << t.seen();
  t.type(std::string(kUp) + "\r");
  EXPECT_TRUE(t.wait_for("THE LIBRARY HOLDS 0 INSERTS")) << t.seen();
  t.type("EX\r");
  EXPECT_EQ(t.finish(), 0) << t.seen();
  EXPECT_EQ(t.seen().find("UNKNOWN COMMAND"), std::string::npos) << t.seen();
}

TEST_F(Prompt, TheTabKeyCompletesACommandWord) {
  const struct {
    std::string keys;
    std::string shown;  // what velk then writes
  } rows[] = {
      {"di\t\r", "NUMBER OF INSERTS:"},          // one word: completed, in the case begun
      {"  NU\t\r", "THE LIBRARY HOLDS 0 INSERTS"},  // after blanks
      {"D\t", "DEL  DIR  DUM"},                   // several: listed
      {"he\t\r", "Help can be obtained"},
  };
  for (const auto &row : rows) {
    Terminal t(s, {"lib", "--no-history"});
    t.type(row.keys);
    EXPECT_TRUE(t.wait_for(row.shown)) << row.keys << "\n" << t.seen();
  }
}

TEST_F(Prompt, TheHistoryIsKeptPrivatelyForTheNextSession) {
  {
    Terminal t(s, {"scratch"});
    // Typed ahead at once: INI's answer is read in its place, and is no
    // command line of the history.
    t.type("INI 5\rY\rNUM\r");
    ASSERT_TRUE(t.wait_for("LIBRARY INITIALIZED")) << t.seen();
    ASSERT_TRUE(t.wait_for("THE LIBRARY HOLDS 0 INSERTS")) << t.seen();
    t.type("EX\r");
    EXPECT_EQ(t.finish(), 0) << t.seen();
  }
  EXPECT_EQ(s.read("state/velk/history"), "INI 5\nNUM\nEX\n");
  struct stat st;
  ASSERT_EQ(stat(history_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat(s.path("state/velk").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  // The next session goes back through them: NUM is two lines up.
  Terminal t(s, {"lib"});
  t.type(std::string(kUp) + kUp + "\r");
  EXPECT_TRUE(t.wait_for("THE LIBRARY HOLDS 0 INSERTS")) << t.seen();
  t.type("EX\r");
  EXPECT_EQ(t.finish(), 0) << t.seen();
}

TEST_F(Prompt, NoHistoryReadsAndWritesNone) {
  Terminal fresh(s, {"lib", "--no-history"});
  fresh.type("NUM\r");
  fresh.type("EX\r");
  EXPECT_EQ(fresh.finish(), 0) << fresh.seen();
  EXPECT_FALSE(s.exists("state"));
  // An earlier session's lines are not offered either: the up arrow
  // recalls nothing, and the empty line is no command.
  ASSERT_EQ(mkdir(s.path("state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(s.path("state/velk").c_str(), 0700), 0);
  s.write("state/velk/history", "NUM\n");
  Terminal t(s, {"lib", "--no-history"});
  t.type(std::string(kUp) + "\r");
  t.type("EX\r");
  EXPECT_EQ(t.finish(), 0) << t.seen();
  EXPECT_EQ(t.seen().find("HOLDS"), std::string::npos) << t.seen();
  EXPECT_EQ(s.read("state/velk/history"), "NUM\n");
}

TEST_F(Prompt, AHistoryThatCannotBeUsedIsSaidAndTheSessionGoesOn) {
  ASSERT_EQ(mkdir(s.path("state").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(s.path("state/velk").c_str(), 0700), 0);
  s.write("planted", "");
  ASSERT_EQ(symlink("../../planted", history_file().c_str()), 0);
  Terminal t(s, {"lib"});
  EXPECT_TRUE(t.wait_for("velk: the history is not kept: " + history_file() +
                         " is a symbolic link, which velk does not follow there"))
      << t.seen();
  t.type("NUM\r");
  EXPECT_TRUE(t.wait_for("THE LIBRARY HOLDS 0 INSERTS")) << t.seen();
  t.type("EX\r");
  EXPECT_EQ(t.finish(), 0) << t.seen();
  EXPECT_EQ(s.read("planted"), "");
}

// What HistoryFile::open refuses, and leaves as it was.
TEST(HistoryFile, RefusesWhatIsNotTheUsersOwnFile) {
  const struct {
    const char *what;
    void (*plant)(const Scratch &s);
    std::string error;  // after the directory's path
  } rows[] = {
      {"a link as the file",
       [](const Scratch &s) {
         ASSERT_EQ(mkdir(s.path("velk").c_str(), 0700), 0);
         ASSERT_EQ(symlink("../target", s.path("velk/history").c_str()), 0);
       },
       "/velk/history is a symbolic link, which velk does not follow there"},
      {"a link as the directory",
       [](const Scratch &s) {
         ASSERT_EQ(mkdir(s.path("elsewhere").c_str(), 0700), 0);
         ASSERT_EQ(symlink("elsewhere", s.path("velk").c_str()), 0);
       },
       "/velk is a symbolic link, which velk does not follow there"},
      {"a FIFO",
       [](const Scratch &s) {
         ASSERT_EQ(mkdir(s.path("velk").c_str(), 0700), 0);
         ASSERT_EQ(mkfifo(s.path("velk/history").c_str(), 0600), 0);
       },
       "/velk/history is not a regular file"},
  };
  for (const auto &row : rows) {
    Scratch s;
    s.write("target", "kept\n");
    row.plant(s);
    host::HistoryFile history;
    std::string error;
    EXPECT_FALSE(history.open(s.path("velk/history"), error)) << row.what;
    EXPECT_EQ(error, s.dir() + row.error) << row.what;
    EXPECT_EQ(s.read("target"), "kept\n") << row.what;
    EXPECT_FALSE(s.exists("elsewhere/history")) << row.what;
  }
}

TEST(HistoryFile, AFileGrownTooLongIsWrittenAgainWithItsLastLines) {
  Scratch s;
  ASSERT_EQ(mkdir(s.path("velk").c_str(), 0700), 0);
  std::string text;
  for (int i = 0; text.size() <= host::HistoryFile::kRewriteBytes; ++i) text += "DEL L" + std::to_string(i) + "\n";
  s.write("velk/history", text);
  ASSERT_EQ(chmod(s.path("velk/history").c_str(), 0600), 0);
  host::HistoryFile history;
  std::string error;
  ASSERT_TRUE(history.open(s.path("velk/history"), error)) << error;
  ASSERT_EQ(history.lines().size(), host::HistoryFile::kKeptLines);
  const std::string last = history.lines().back();
  EXPECT_EQ(text.substr(text.size() - last.size() - 1), last + "\n");
  ASSERT_TRUE(history.append("NUM", error)) << error;
  std::string kept;
  for (const std::string &line : history.lines()) kept += line + "\n";
  EXPECT_EQ(s.read("velk/history"), kept + "NUM\n");
  struct stat st;
  ASSERT_EQ(stat(s.path("velk/history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(HistoryFile, ItsPlaceComesFromXdgStateHomeElseHome) {
  const struct {
    const char *state;  // nullptr: unset
    std::string path;
  } rows[] = {
      {"/st/", "/st/velk/history"},
      {"relative/state", "/h/.local/state/velk/history"},
      {"", "/h/.local/state/velk/history"},
      {nullptr, "/h/.local/state/velk/history"},
  };
  const char *saved_state = getenv("XDG_STATE_HOME"), *saved_home = getenv("HOME");
  const std::string state_was = saved_state ? saved_state : "", home_was = saved_home ? saved_home : "";
  setenv("HOME", "/h", 1);
  for (const auto &row : rows) {
    if (row.state) setenv("XDG_STATE_HOME", row.state, 1);
    else unsetenv("XDG_STATE_HOME");
    std::string error;
    EXPECT_EQ(host::history_path(error), row.path) << (row.state ? row.state : "unset");
  }
  if (saved_state) setenv("XDG_STATE_HOME", state_was.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
  if (saved_home) setenv("HOME", home_was.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
}  // namespace velk_host_test
