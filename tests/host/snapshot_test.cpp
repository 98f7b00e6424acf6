// snapshot_test.cpp -- velk snapshot end to end: the copy and its mode, the
// shared lock it is taken under, a FIFO and standard output written into,
// and the COPYs it refuses without leaving a file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "harness.h"

namespace velk_host_test {
namespace {

class Snapshot : public testing::Test {
 protected:
  void SetUp() override {
    s.write("x.txt", "first\nEND\n");
    const Result r = run(s, "INI 5\ny\nADD X x.txt\n", {"lib"});
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    library = s.read("lib");
    ASSERT_FALSE(library.empty());
  }
  Result snapshot(std::vector<std::string> args) {
    args.insert(args.begin(), "snapshot");
    return run(s, "", args);
  }
  mode_t mode_of(const std::string &name) const {
    struct stat st;
    return stat(s.path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  Scratch s;
  std::string library;
};

// A new COPY takes the library's mode, an existing one keeps its own; both
// hold the library's bytes, and nothing else is left in the directory.
TEST_F(Snapshot, CopiesTheLibraryKeepingTheModeOfWhatItReplaces) {
  ASSERT_EQ(chmod(s.path("lib").c_str(), 0640), 0);
  s.write("old.snap", "an older snapshot\n");
  ASSERT_EQ(chmod(s.path("old.snap").c_str(), 0600), 0);
  const mode_t mask = umask(022);
  for (const char *copy : {"new.snap", "old.snap"}) {
    const Result r = snapshot({"lib", copy});
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(s.read(copy), library) << copy;
  }
  umask(mask);
  EXPECT_EQ(mode_of("new.snap"), 0640u);
  EXPECT_EQ(mode_of("old.snap"), 0600u);
  EXPECT_EQ(s.read("lib"), library);
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "new.snap", "old.snap", "x.txt"}));
}

// The copy is taken under a shared lock: while a writer holds the library
// the snapshot waits, and with --wait 0 it gives up with 75 and writes
// nothing.
TEST_F(Snapshot, WaitsForACommandThatWrites) {
  const int holder = open(s.path("lib").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  Result r = snapshot({"--wait", "0", "lib", "copy"});
  EXPECT_EQ(r.exit_code, 75);
  EXPECT_EQ(r.err, "velk snapshot: lib: in use by another process; no snapshot taken, nothing changed\n");
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "x.txt"}));

  Invocation waiting(s.work(), {"snapshot", "--wait", "5", "lib", "copy"});
  Process p = velk_test::start(waiting);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(s.exists("copy")) << "the snapshot did not wait for the lock";
  // What the writer leaves is what the snapshot copies.
  s.write("lib", library + library);
  close(holder);
  r = velk_test::finish(p);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(s.read("copy"), library + library);
}

// A COPY that is no regular file, or - for standard output, is written
// into, not replaced.
TEST_F(Snapshot, WritesIntoAFifoOrStandardOutput) {
  const Result out = snapshot({"lib", "-"});
  EXPECT_EQ(out.exit_code, 0) << out.describe();
  EXPECT_EQ(out.out, library);
  EXPECT_FALSE(s.exists("-"));

  ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
  // Opened for reading first, without waiting, so that the snapshot's open
  // for writing does not wait either; the library fits in the pipe.
  const int reader = open(s.path("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const Result r = snapshot({"lib", "fifo"});
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(reader);
  EXPECT_EQ(got, library);
  struct stat st;
  ASSERT_EQ(lstat(s.path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// An interrupt ends a snapshot that waits, for a FIFO's reader or for the
// lock, at once, and leaves no file behind.
TEST_F(Snapshot, AnInterruptEndsAWaitAndLeavesNoFile) {
  ASSERT_EQ(mkfifo(s.path("fifo").c_str(), 0600), 0);
  const int holder = open(s.path("lib").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const std::vector<std::string> before = s.files();
  for (const char *copy : {"fifo", "copy"}) {
    Process p = velk_test::start(Invocation(s.work(), {"snapshot", "--wait", "30", "lib", copy}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    velk_test::kill_process(p, SIGINT);
    bool gone = false;
    for (int i = 0; i < 100 && !(gone = velk_test::ended(p)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!gone) velk_test::kill_process(p);
    const Result r = velk_test::finish(p);
    EXPECT_TRUE(gone) << copy << ": the interrupt did not end the wait";
    EXPECT_EQ(r.signal, SIGINT) << copy << "\n" << r.describe();
    EXPECT_EQ(s.files(), before) << copy;
  }
  close(holder);
}

// What is refused: the library itself under any name, a directory, a
// library that is not there.  Each leaves the files as they were.
TEST_F(Snapshot, RefusesWithoutLeavingAFile) {
  ASSERT_EQ(symlink("lib", s.path("link").c_str()), 0);
  ASSERT_EQ(link(s.path("lib").c_str(), s.path("hard").c_str()), 0);
  ASSERT_EQ(mkdir(s.path("dir").c_str(), 0755), 0);
  const std::vector<std::string> before = s.files();
  struct Refusal {
    std::string from, copy, err;
  };
  const std::vector<Refusal> cases = {
      {"lib", "lib", "velk snapshot: lib: is the library itself, not a copy of it\n"},
      {"lib", "./lib", "velk snapshot: ./lib: is the library itself, not a copy of it\n"},
      {"lib", "link", "velk snapshot: link: is the library itself, not a copy of it\n"},
      {"link", "hard", "velk snapshot: hard: is the library itself, not a copy of it\n"},
      {"lib", "dir", "velk snapshot: cannot write dir: Is a directory\n"},
      {"none", "copy", "velk snapshot: none: cannot open: No such file or directory\n"},
      {"dir", "copy", "velk snapshot: dir: not a regular file\n"},
  };
  for (const Refusal &c : cases) {
    const Result r = snapshot({c.from, c.copy});
    EXPECT_EQ(r.exit_code, 2) << c.from << " " << c.copy;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(s.files(), before) << c.from << " " << c.copy;
  }
  EXPECT_EQ(s.read("lib"), library);
}

// A copy that cannot be written whole (here past the file size limit, as
// on a full disk) is removed; the COPY there before is left as it was.
TEST_F(Snapshot, ACopyThatCannotBeWrittenWholeLeavesTheOldOne) {
  s.write("copy", "the last snapshot\n");
  const std::vector<std::string> before = s.files();
  Invocation limited(s.work(), {"snapshot", "lib", "copy"});
  limited.file_size_limit = static_cast<long>(library.size() / 2);
  const Result r = run(s, limited);
  EXPECT_EQ(r.exit_code, 2) << r.describe();
  EXPECT_EQ(r.err, "velk snapshot: cannot write copy: File too large\n");
  EXPECT_EQ(s.read("copy"), "the last snapshot\n");
  EXPECT_EQ(s.files(), before);
}

}  // namespace
}  // namespace velk_host_test
