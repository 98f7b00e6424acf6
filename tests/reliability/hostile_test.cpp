// hostile_test.cpp -- what a hostile but realistic user can try on a
// library: closed standard streams, links planted beside it, a pack that
// cannot finish, a second name for the file, a name filed twice, the
// library as its own source.  Each case runs the built velk in a fresh
// directory and judges the files with the integrity check.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "check.h"
#include "library_records.h"
#include "test_support.h"
#include "velk_runner.h"

namespace {

using velk_test::read_file;
using velk_test::Result;
using velk_test::source_text;
using velk_test::write_file;

class Hostile : public velk_test::ScratchDirTest {
 protected:
  void SetUp() override {
    velk_test::ScratchDirTest::SetUp();
    // Every user may enter, so that velk can run as nobody here.
    ASSERT_EQ(chmod(dir().c_str(), 0777), 0);
  }

  Result velk(const std::vector<std::string> &args, const std::string &input = "", bool unprivileged = false,
              const std::string &where = "") {
    return velk_test::run_velk({where.empty() ? dir() : where, args, input, -1, unprivileged});
  }

  // "lib" in dir: a directory of 5 and ABC (ONE, END); returns its bytes.
  std::string make_library(const std::string &dir) {
    write_file(dir + "/abc.txt", "ONE\nEND\n");
    const Result r = velk({"lib", "-c", "INI 5", "-c", "Y", "-c", "ADD ABC abc.txt"}, "", false, dir);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    return read_file(dir + "/lib");
  }

  // A fresh directory every user may write, inside the test's own.
  std::string subdir(const std::string &name) {
    const std::string d = path(name);
    EXPECT_EQ(mkdir(d.c_str(), 0777), 0);
    EXPECT_EQ(chmod(d.c_str(), 0777), 0);
    return d;
  }
};

// Names in dir that begin with a dot (the hidden files a pack writes).
std::vector<std::string> hidden_files(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  while (const dirent *e = d ? readdir(d) : nullptr) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && n[0] == '.') names.push_back(n);
  }
  if (d) closedir(d);
  return names;
}

bool is_symlink(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs a shell command line in dir, with $VELK naming the built velk.
velk_test::ChildResult shell(const std::string &dir, const std::string &command) {
  return velk_test::run_in_child([&] {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("VELK", VELK_EXECUTABLE_PATH, 1);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  });
}

// ---- standard descriptors ---------------------------------------------------

// A closed standard descriptor would be the number the library is opened
// under: its records read as commands, or reports written over them.
TEST_F(Hostile, ClosedStandardDescriptorsAreNeverTheLibrary) {
  // An insert whose lines, read as commands, would wipe the library.
  write_file(path("wipe.txt"), "INI 5\nY\nEND\n");
  ASSERT_EQ(velk({"lib", "-c", "INI 5", "-c", "Y", "-c", "ADD WIPE wipe.txt"}).exit_code, 0);
  const std::string base = read_file(path("lib"));
  const char *commands[] = {
      "\"$VELK\" lib <&-",
      "printf 'NUM\\n' | \"$VELK\" lib >&-",
      "\"$VELK\" -c NUM lib >&- 2>&-",
      "\"$VELK\" -c 'CHE NONE' lib 2>&-",
      "\"$VELK\" -c 'GET WIPE' lib <&- >&- 2>&-",
  };
  for (const char *command : commands) {
    const velk_test::ChildResult r = shell(dir(), command);
    EXPECT_TRUE(r.exited()) << command;
    EXPECT_EQ(read_file(path("lib")), base) << command << "\n" << r.out << r.err;
    EXPECT_TRUE(host::check_file(path("lib").c_str()).sound()) << command;
  }
}

// ---- the pack ---------------------------------------------------------------

// Whatever the sibling name holds, the pack writes a new file and renames
// it: a link there is replaced, never written through.
TEST_F(Hostile, APackNeverWritesThroughTheSiblingName) {
  const struct {
    const char *what;
    const char *link_to;  // the sibling is a symbolic link to this
  } cases[] = {
      {"a link to another user's file", "victim"},
      {"a dangling link", "elsewhere/new"},
      {"a link to the library itself", "lib"},
  };
  for (const auto &c : cases) {
    const std::string d = subdir(std::string("case-") + std::to_string(&c - cases));
    const std::string base = make_library(d);
    write_file(d + "/victim", "not a library\n");
    ASSERT_EQ(mkdir((d + "/elsewhere").c_str(), 0777), 0);
    ASSERT_EQ(symlink(c.link_to, (d + "/lib.bak").c_str()), 0);

    const Result r = velk({"lib", "-c", "PAC 7", "-c", "CHE ABC"}, "", false, d);
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.describe();
    EXPECT_EQ(read_file(d + "/victim"), "not a library\n") << c.what;
    EXPECT_FALSE(velk_test::file_exists(d + "/elsewhere/new")) << c.what;
    EXPECT_FALSE(is_symlink(d + "/lib.bak")) << c.what;
    EXPECT_EQ(read_file(d + "/lib.bak"), base) << c.what;
    const host::Report packed = host::check_file((d + "/lib").c_str());
    EXPECT_TRUE(packed.sound()) << c.what;
    EXPECT_EQ(packed.ndirsz, 7) << c.what;
    EXPECT_EQ(hidden_files(d), std::vector<std::string>{}) << c.what;
  }
}

// A pack that fails as it writes (here a file-size limit) leaves the
// library and the backup of the pack before it as they were, and no
// half-written file.
TEST_F(Hostile, AFailedPackLeavesTheLibraryAndTheLastBackup) {
  make_library(dir());
  ASSERT_EQ(velk({"lib", "-c", "PAC 5"}).exit_code, 0);
  const std::string backup = read_file(path("lib.bak"));
  std::vector<std::string> lines(6000, "A LINE OF THE BIG INSERT");
  write_file(path("big.txt"), source_text(lines));
  ASSERT_EQ(velk({"lib", "-c", "ADD BIG big.txt"}).exit_code, 0);
  const std::string library = read_file(path("lib"));

  const Result r = velk_test::run_velk({dir(), {"lib", "-c", "PAC 10"}, "", 200 * 1024});
  EXPECT_EQ(r.exit_code, 2) << r.describe();
  EXPECT_EQ(read_file(path("lib")), library);
  EXPECT_EQ(read_file(path("lib.bak")), backup);
  EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{});
  EXPECT_TRUE(host::check_file(path("lib.bak").c_str()).sound());

  // A pack killed outright leaves its file; the next pack removes it.
  write_file(path(".lib.k1LLed"), "part of a packed library\n");
  const Result next = velk({"lib", "-c", "PAC 10"});
  EXPECT_EQ(next.exit_code, 0) << next.describe();
  EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{});
  EXPECT_EQ(read_file(path("lib.bak")), library);
}

// A deleted insert's lines are gone from the file after a pack, however
// large the file grew: the packed file holds exactly its records.
TEST_F(Hostile, APackedLibraryHoldsExactlyItsRecords) {
  make_library(dir());
  std::vector<std::string> lines(20000, "DELETED TEXT");
  write_file(path("big.txt"), source_text(lines));
  ASSERT_EQ(velk({"lib", "-c", "ADD BIG big.txt", "-c", "DEL BIG", "-c", "PAC 5", "-c", "PAC 5"}).exit_code, 0);
  for (const char *name : {"lib", "lib.bak"}) {
    const std::string bytes = read_file(path(name));
    const host::Report r = host::check_file(path(name).c_str());
    EXPECT_TRUE(r.sound()) << name;
    EXPECT_EQ(bytes.size(), static_cast<size_t>(r.nxtrec - 1) * 81) << name;
    EXPECT_EQ(bytes.find("DELETED TEXT"), std::string::npos) << name;
  }
}

// When the packed file cannot take the library's name, the session goes on
// with the library under its own name: an insert it confirms later is in
// the file that the next session opens.
TEST_F(Hostile, WhenThePackCannotFinishTheSessionKeepsTheLibrary) {
  const struct {
    const char *what;
    bool read_only_dir;   // the directory cannot take a new file
    bool backup_is_dir;   // the sibling name is a directory that is not empty
    const char *because;  // in the message
  } cases[] = {
      {"a read-only directory with a backup in it", true, false, "Permission denied"},
      {"a backup name held by a directory", false, true, "lib.bak"},
  };
  for (const auto &c : cases) {
    const std::string d = subdir(std::string("case-") + std::to_string(&c - cases));
    make_library(d);
    write_file(d + "/new.txt", "NEW LINE\nEND\n");
    if (c.backup_is_dir) {
      ASSERT_EQ(mkdir((d + "/lib.bak").c_str(), 0777), 0);
      write_file(d + "/lib.bak/keep", "kept\n");
    } else {
      write_file(d + "/lib.bak", "an old backup\n");
    }
    ASSERT_EQ(chmod((d + "/lib").c_str(), 0666), 0);
    // In the packer's group: a pack that could not keep the library's
    // group would be refused before it began.
    if (geteuid() == 0) {
      ASSERT_EQ(chown((d + "/lib").c_str(), static_cast<uid_t>(-1), velk_test::kNobody), 0);
    }
    if (c.read_only_dir) {
      ASSERT_EQ(chmod(d.c_str(), 0555), 0);
    }

    const Result r = velk({"lib", "-c", "PAC 6", "-c", "ADD NEW new.txt"}, "", true, d);
    ASSERT_EQ(chmod(d.c_str(), 0777), 0);
    EXPECT_EQ(r.exit_code, 1) << c.what << "\n" << r.describe();
    EXPECT_NE(r.out.find(" INSERT NEW ADDED: 2 LINES"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.err.find("velk: "), std::string::npos) << c.what;
    EXPECT_NE(r.err.find(c.because), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.find("No such file"), std::string::npos) << c.what << "\n" << r.err;

    const Result next = velk({"lib", "-c", "CHE NEW", "-c", "CHE ABC"}, "", false, d);
    EXPECT_EQ(next.exit_code, 0) << c.what << "\n" << next.describe();
    const host::Report lib = host::check_file((d + "/lib").c_str());
    EXPECT_TRUE(lib.sound()) << c.what;
    EXPECT_EQ(lib.ndirsz, 5) << c.what << ": the library is not the packed one";
    EXPECT_EQ(hidden_files(d), std::vector<std::string>{}) << c.what;
    if (c.backup_is_dir) {
      EXPECT_EQ(read_file(d + "/lib.bak/keep"), "kept\n");
    }
  }
}

// A pack gives the packed library to one name: with a second hard link,
// inserts filed through it would be lost at the next pack, so it is
// refused.  A second name left by a killed pack is the pack's own.
TEST_F(Hostile, ALibraryWithASecondHardLinkIsNotPacked) {
  const std::string base = make_library(dir());
  ASSERT_EQ(mkdir(path("other").c_str(), 0777), 0);
  ASSERT_EQ(link(path("lib").c_str(), path("other/lib").c_str()), 0);
  const Result refused = velk({"lib", "-c", "PAC 6"});
  EXPECT_EQ(refused.exit_code, 1) << refused.describe();
  EXPECT_NE(refused.err.find("velk: lib has 2 hard links, so it is not packed"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(path("lib")), base);
  EXPECT_FALSE(velk_test::file_exists(path("lib.bak")));

  // The sibling as a second name of the library, and the hidden link of
  // a pack killed as it kept the old library.
  ASSERT_EQ(unlink(path("other/lib").c_str()), 0);
  ASSERT_EQ(link(path("lib").c_str(), path("lib.bak").c_str()), 0);
  ASSERT_EQ(link(path("lib").c_str(), path(".lib.bak.x1Y2z3").c_str()), 0);
  const Result packed = velk({"lib", "-c", "PAC 6"});
  EXPECT_EQ(packed.exit_code, 0) << packed.describe();
  EXPECT_EQ(read_file(path("lib.bak")), base);
  EXPECT_EQ(host::check_file(path("lib").c_str()).ndirsz, 6);
  struct stat st;
  ASSERT_EQ(stat(path("lib").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  ASSERT_EQ(stat(path("lib.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
}

// ---- a name filed twice -------------------------------------------------------

// A REP killed after filing its new text leaves the name filed twice.  A
// confirmed REP then files its text over every older entry, and a DEL
// removes the name altogether.
TEST_F(Hostile, EveryLiveEntryOfANameIsReplacedOrDeleted) {
  const std::vector<std::string> twice = velk_test::library(
      6, {{"X", {"OLD TEXT", "END"}}, {"Y", {"WHY", "END"}}, {"X", {"KILLED REP", "END"}}});
  write_file(path("new.txt"), "CONFIRMED\nEND\n");
  const struct {
    const char *command;
    const char *get_x;  // what GET X then copies, or nullptr: not found
  } cases[] = {
      {"REP X new.txt", "CONFIRMED"},
      {"DEL X", nullptr},
  };
  for (const auto &c : cases) {
    write_file(path("lib"), velk_test::text_records(twice));
    ASSERT_EQ(host::check_file(path("lib").c_str()).count(host::Finding::kDuplicate), 1u);
    const Result r = velk({"lib", "-c", c.command});
    EXPECT_EQ(r.exit_code, 0) << c.command << "\n" << r.describe();

    unlink(path("x.got").c_str());
    const Result get = velk({"lib", "-c", "GET X x.got", "-c", "CHE Y"});
    if (c.get_x) {
      EXPECT_EQ(get.exit_code, 0) << c.command << "\n" << get.describe();
      EXPECT_EQ(read_file(path("x.got")), velk_test::filed({c.get_x})) << c.command;
    } else {
      EXPECT_NE(get.err.find(" INSERT X NOT FOUND"), std::string::npos) << c.command << "\n" << get.err;
      EXPECT_NE(get.out.find(" INSERT Y FOUND: 2 LINES"), std::string::npos) << c.command << "\n" << get.out;
    }
    const host::Report after = host::check_file(path("lib").c_str());
    EXPECT_TRUE(after.sound()) << c.command;
    EXPECT_EQ(after.count(host::Finding::kDuplicate), 0u) << c.command;
  }
}

// ---- the library as a source ----------------------------------------------------

// Read as an insert source, the library would feed ADD the records it is
// appending until the library is full.
TEST_F(Hostile, TheLibraryIsNoInsertSource) {
  const std::string base = make_library(dir());
  ASSERT_EQ(velk({"lib", "-c", "PAC 5"}).exit_code, 0);
  const std::string library = read_file(path("lib"));
  ASSERT_EQ(symlink("lib", path("alias").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    int exit;
  } cases[] = {
      {{"lib", "-c", "ADD SELF lib"}, 1},
      {{"lib", "-c", "ADD SELF ./alias"}, 1},
      {{"lib", "-c", "REP ABC lib.bak"}, 1},
      {{"-s", "lib", "lib", "-c", "ADD SELF"}, 2},
  };
  for (const auto &c : cases) {
    const Result r = velk(c.args);
    const std::string what = c.args[c.args.size() - 1];
    EXPECT_EQ(r.exit_code, c.exit) << what << "\n" << r.describe();
    std::string said = r.out + r.err;
    for (char &ch : said) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(said.find("IS A LIBRARY FILE"), std::string::npos) << what << "\n" << r.describe();
    EXPECT_EQ(read_file(path("lib")), library) << what;
    EXPECT_EQ(read_file(path("lib.bak")), base) << what;
  }
}

}  // namespace

namespace {

// ---- the file cut short underneath --------------------------------------------

// Another program empties the library while a GET copies a large insert
// out of it (GET is held up on a full pipe meanwhile): the read of a record
// that is no longer in the file ends with the unit service's report.
TEST_F(Hostile, ALibraryCutShortUnderneathEndsWithTheReport) {
  make_library(dir());
  std::vector<std::string> lines(20000, "A LINE OF THE BIG INSERT");
  write_file(path("big.txt"), source_text(lines));
  ASSERT_EQ(velk({"lib", "-c", "ADD BIG big.txt"}).exit_code, 0);

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string err_file = path("get.err");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (chdir(dir().c_str()) != 0) _exit(126);
    execl(VELK_EXECUTABLE_PATH, "velk", "lib", "-c", "GET BIG", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // velk fills the pipe and waits for it to drain.
  char buf[65536];
  ASSERT_GT(read(out[0], buf, 1), 0);
  usleep(300 * 1000);
  ASSERT_EQ(truncate(path("lib").c_str(), 0), 0);
  while (read(out[0], buf, sizeof buf) > 0) {
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string err = read_file(err_file);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << err;
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  EXPECT_EQ(err.rfind("velk: lib: read of record ", 0), 0u) << err;
  EXPECT_NE(err.find(" failed: the file changed size underneath"), std::string::npos) << err;
}

}  // namespace

namespace {

// ---- reads and writes that could wait for ever ---------------------------------

// Runs velk for at most seconds; killed (signal SIGKILL) when it takes longer.
Result run_bounded(const std::string &dir, const std::vector<std::string> &args, int seconds) {
  velk_test::Process p = velk_test::start({dir, args});
  for (int waited = 0; waited < seconds * 50 && !velk_test::ended(p); ++waited) usleep(20 * 1000);
  if (!velk_test::ended(p)) velk_test::kill_process(p);
  return velk_test::finish(p);
}

// An endless line, a FIFO with no process at its other end: each is told
// at once instead of waited on for ever.
TEST_F(Hostile, EndlessReadsAndFifosWithoutAPartnerAreTold) {
  const std::string base = make_library(dir());
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0666), 0);
  const struct {
    std::vector<std::string> args;
    int exit;
    const char *says;  // on standard output or error
  } cases[] = {
      {{"lib", "-c", "ADD Z /dev/zero"}, 32, "velk: /dev/zero: read failed: a line of more than 1 MB without a line end"},
      {{"lib", "-c", "GET ABC fifo"}, 1, "velk: cannot write fifo: no process reads from this FIFO"},
      // -o is opened by the first GET.
      {{"-o", "fifo", "lib", "-c", "DIR", "-c", "GET ABC"}, 1, "velk: cannot write fifo: no process reads from this FIFO"},
      {{"--wait", "0", "lib", "-c", "ADD Q fifo"}, 1, "velk: cannot read insert source fifo: no process writes to this FIFO"},
      {{"--wait", "1", "lib", "-c", "ADD Q fifo"}, 1, "(waited 1 second)"},
  };
  for (const auto &c : cases) {
    const std::string what = c.args[c.args.size() - 1];
    const Result r = run_bounded(dir(), c.args, 10);
    EXPECT_EQ(r.signal, 0) << what << ": still waiting after 10 seconds";
    EXPECT_EQ(r.exit_code, c.exit) << what << "\n" << r.describe();
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << what << "\n" << r.describe();
    EXPECT_EQ(read_file(path("lib")), base) << what;
  }
  // A writer that comes while velk waits is read.
  const pid_t writer = fork();
  if (writer == 0) {
    usleep(300 * 1000);
    // Without waiting for ever: tried for a few seconds at most.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 500; ++tries) {
      fd = open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(10 * 1000);
    }
    if (fd >= 0) fcntl(fd, F_SETFL, 0);
    const char text[] = "FROM THE FIFO\nEND\n";
    _exit(fd >= 0 && write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1) ? 0 : 1);
  }
  const Result r = run_bounded(dir(), {"--wait", "5", "lib", "-c", "ADD F fifo"}, 10);
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_NE(r.out.find(" INSERT F ADDED: 2 LINES"), std::string::npos) << r.describe();
}

}  // namespace

namespace {

// ---- the check of a file of any size ----------------------------------------------

// The check reads the file through a window of its own: a file of a
// gigabyte (sparse here, so it costs no disk) is checked in a few
// megabytes, not read into memory whole.
TEST_F(Hostile, TheCheckOfAHugeFileNeedsLittleMemory) {
  make_library(dir());
  ASSERT_EQ(truncate(path("lib").c_str(), off_t{1} << 30), 0);
  const velk_test::ChildResult r = velk_test::run_in_child([&] {
    execl(VELK_EXECUTABLE_PATH, "velk", "--check", path("lib").c_str(), static_cast<char *>(nullptr));
    _exit(127);
  });
  struct rusage usage = {};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_EQ(r.exit_code(), 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": sound: "), std::string::npos) << r.out;
  // ru_maxrss is in kilobytes: the largest child of this test program.
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "the check held " << usage.ru_maxrss / 1024 << " MB";
}

}  // namespace

namespace {

// ---- control bytes in library text ------------------------------------------------

// Runs velk with its standard output and error on a new pseudo-terminal and
// returns what the terminal received.
std::string on_terminal(const std::string &dir, const std::vector<std::string> &args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
  const std::string slave = ptsname(master);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int fd = open(slave.c_str(), O_RDWR);
    if (fd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(fd, 1);
    dup2(fd, 2);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    std::vector<char *> argv{const_cast<char *>("velk")};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELK_EXECUTABLE_PATH, argv.data());
    _exit(127);
  }
  std::string seen;
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      seen.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return seen;
}

// A crafted library whose names and lines hold escape sequences (one sets
// the terminal's title) works no terminal: there each control byte shows as
// '?'.  Files and pipes get the bytes as they are, and the check notes the
// names.
TEST_F(Hostile, ControlBytesOfLibraryTextNeverReachATerminal) {
  const std::string title = "\033]0;PWNED\007 TEXT";
  write_file(path("lib"), velk_test::text_records(velk_test::library(
                              5, {{"X", {title, "END"}}, {"E\033[2J", {"CLEARS", "END"}}})));
  const std::vector<std::string> args{"lib", "-c", "DIR", "-c", "GET X", "-c", "DUM"};

  const std::string seen = on_terminal(dir(), args);
  EXPECT_NE(seen.find("X"), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\033'), std::string::npos) << seen;
  EXPECT_EQ(seen.find('\007'), std::string::npos) << seen;
  EXPECT_NE(seen.find("?]0;PWNED? TEXT"), std::string::npos) << seen;
  EXPECT_NE(seen.find("E?[2J"), std::string::npos) << seen;

  const Result piped = velk(args);
  EXPECT_EQ(piped.exit_code, 0) << piped.describe();
  EXPECT_NE(piped.out.find(title), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("E\033[2J"), std::string::npos) << piped.out;

  const host::Report check = host::check_file(path("lib").c_str());
  EXPECT_TRUE(check.sound());
  EXPECT_EQ(check.count(host::Finding::kControlName), 1u);
  const Result told = velk({"--check", "lib"});
  EXPECT_NE(told.out.find("has control bytes in its name"), std::string::npos) << told.out;
  EXPECT_EQ(told.out.find('\033'), std::string::npos) << told.out;
}

}  // namespace

namespace {

// ---- commands on a library that is not sound ----------------------------------------

// A header or directory line that does not hold is caught before a command
// writes (or copies) through it: the command is refused with the check's
// words, exit 2, and the file is as it was.
TEST_F(Hostile, ACommandIsRefusedWhenWhatItReliesOnDoesNotHold) {
  using velk_test::dir_line;
  using velk_test::header;
  write_file(path("new.txt"), "NEW\nEND\n");
  const std::vector<std::string> far_next = {header(1, 3, 990000, 3), dir_line("X", 5, 2), "", "", "ONE", "END"};
  const std::vector<std::string> into_header = {header(1, 3, 7, 3), dir_line("X", 1, 2), "", "", "ONE", "END"};
  struct Case {
    std::string what;
    std::vector<std::string> records;
    std::vector<std::string> commands;
    const char *says;
  };
  std::vector<Case> cases = {
      {"ADD with NXTREC far past the end", far_next, {"ADD NEW new.txt"},
       "the file holds 6 records, but records 1 to 989999 are in use (NXTREC 990000)"},
      {"REP with NXTREC far past the end", far_next, {"REP X new.txt"},
       "the file holds 6 records, but records 1 to 989999 are in use (NXTREC 990000)"},
      {"GET of an entry in the header", into_header, {"GET X"},
       "insert \"X     \" (records 1-2) is outside the insert records 5-6"},
      {"PAC of an entry in the header", into_header, {"PAC 4"},
       "insert \"X     \" (records 1-2) is outside the insert records 5-6"},
  };
  const std::vector<std::string> blank_header = {"", "", "", ""};
  const char *const blank_says = "header: NLINES is not NXTDIR - 2 (NLINES 0, NXTDIR 0, NXTREC 0, NDIRSZ 0)";
  for (const char *command : {"NUM", "DIR", "CHE X", "DEL X", "PAC 4"}) {
    cases.push_back({command, blank_header, {command}, blank_says});
  }
  for (const auto &c : cases) {
    const std::string bytes = velk_test::text_records(c.records);
    write_file(path("lib"), bytes);
    std::vector<std::string> args{"lib"};
    for (const std::string &command : c.commands) args.insert(args.end(), {"-c", command});
    const Result r = velk(args);
    EXPECT_EQ(r.exit_code, 2) << c.what << "\n" << r.describe();
    EXPECT_EQ(r.err, std::string("velk: lib: not sound, so the command is refused: ") + c.says +
                         " (velk --check lib tells more)\n")
        << c.what;
    EXPECT_EQ(r.out.find(velk_test::record(c.records[0])), std::string::npos) << c.what << ": the header was copied";
    EXPECT_EQ(read_file(path("lib")), bytes) << c.what;
    EXPECT_FALSE(velk_test::file_exists(path("lib.bak"))) << c.what;
    EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{}) << c.what;
  }
}

// A file that holds no library -- empty, a blank header, a zeroed one --
// is what a cut or kill of an INI on a new library used to leave.  INI
// replaces it, after its question, by a new library written beside it and
// renamed into place, so the old file is never written (a descriptor open
// on it still reads what it held); not confirmed, it leaves the file as it
// was.  No hidden file is left either way.
TEST_F(Hostile, IniReplacesAFileThatHoldsNoLibraryWhole) {
  const std::string made = velk_test::text_records(velk_test::library(3, {}));
  const struct {
    const char *what;
    std::string bytes;
  } leftovers[] = {
      {"an empty file", ""},
      {"a blank header", velk_test::text_records({"", "", ""})},
      {"a header of zeros", velk_test::text_records({"     0      0      0      0", ""})},
      {"NUL bytes, no whole number of records", std::string(1000, '\0')},
  };
  for (const auto &c : leftovers) {
    write_file(path("lib"), c.bytes);
    const Result refused = velk({"lib", "-c", "INI 3", "-c", "N"});
    EXPECT_NE(refused.err.find(" NOT CONFIRMED: THE LIBRARY WAS NOT INITIALIZED"), std::string::npos)
        << c.what << "\n" << refused.describe();
    EXPECT_EQ(read_file(path("lib")), c.bytes) << c.what;
    const int old_file = open(path("lib").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_file, 0);
    const Result made_now = velk({"lib", "-c", "INI 3", "-c", "Y", "-c", "NUM"});
    char held[2048];
    const ssize_t n = pread(old_file, held, sizeof held, 0);
    close(old_file);
    EXPECT_EQ(std::string(held, n > 0 ? static_cast<size_t>(n) : 0), c.bytes) << c.what << ": the old file was written";
    EXPECT_EQ(made_now.exit_code, 0) << c.what << "\n" << made_now.describe();
    EXPECT_NE(made_now.out.find(" THE LIBRARY HOLDS 0 INSERTS"), std::string::npos) << c.what << made_now.out;
    EXPECT_EQ(read_file(path("lib")), made) << c.what;
    EXPECT_EQ(hidden_files(dir()), std::vector<std::string>{}) << c.what;
  }
}

// A delete cut short while it rewrote a line across a sector boundary
// leaves its note in the header and the line torn (here: the old name with
// a start record that lost its last digit, pointing at the other insert).
// A command under the shared lock reads the line as deleted and writes
// nothing; the first command under the exclusive lock finishes the delete.
TEST_F(Hostile, ADeleteCutShortIsReadAsDoneAndFinishedByTheNextWriter) {
  using velk_test::dir_line;
  using velk_test::header;
  using velk_test::record;
  std::string noted = record(header(2, 4, 9, 3));
  noted.replace(28, 44, "DELETING RECORD      3 COUNT      2 LAYOUT 1");
  const std::vector<std::string> records = {noted, dir_line("ABC", 5, 2), dir_line("XY", 5, 2), "", "A1", "END",
                                            "X1", "END"};
  const std::string bytes = velk_test::text_records(records);
  write_file(path("lib"), bytes);
  const struct {
    std::vector<std::string> commands;
    const char *says;
  } readers[] = {
      {{"GET XY", "out.txt"}, " INSERT XY NOT FOUND: NOTHING COPIED"},
      {{"CHE XY"}, " INSERT XY NOT FOUND"},
      {{"NUM"}, " THE LIBRARY HOLDS 1 INSERT"},
  };
  for (const auto &c : readers) {
    std::vector<std::string> args{"lib", "-c", c.commands[0] + (c.commands.size() > 1 ? " " + c.commands[1] : "")};
    const Result r = velk(args);
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.describe();
    EXPECT_EQ(read_file(path("lib")), bytes) << c.commands[0] << ": a reader wrote";
  }
  EXPECT_FALSE(velk_test::file_exists(path("out.txt")));
  const host::Report before = host::check_file(path("lib").c_str());
  EXPECT_TRUE(before.sound());
  EXPECT_EQ(before.count(host::Finding::kUnfinishedDelete), 1u);

  const Result writer = velk({"lib", "-c", "DEL NONE"});
  EXPECT_EQ(writer.exit_code, 1) << writer.describe();
  std::vector<std::string> finished = records;
  finished[0] = header(2, 4, 9, 3);
  finished[2] = dir_line(" EMPTY", 0, 2);
  EXPECT_EQ(read_file(path("lib")), velk_test::text_records(finished));
}

}  // namespace

namespace {

// ---- messages ------------------------------------------------------------------------

// Each message names the file as the user typed it -- here a link to the
// library in another directory -- and the real cause.
TEST_F(Hostile, MessagesNameTheFileAsTypedAndTheRealCause) {
  const std::string data = subdir("data");
  make_library(data);
  ASSERT_EQ(symlink("data/lib", path("alias").c_str()), 0);
  ASSERT_EQ(symlink("lib", (data + "/lib.bak").c_str()), 0);  // the sibling: a link to the library
  const struct {
    const char *what;
    std::function<void()> prepare;
    std::vector<std::string> args;
    int exit;
    std::string says;  // on standard output or error
    bool names_the_backup;  // the backup beside the file the link names
  } cases[] = {
      {"a pack with the sibling a link to the library", [] {}, {"alias", "-c", "PAC 6"}, 0,
       " LIBRARY PACKED: 1 INSERT, 6 DIRECTORY RECORDS; THE OLD LIBRARY IS KEPT IN " + data + "/lib.bak\n", true},
      {"a library cut short", [&] { ASSERT_EQ(truncate((data + "/lib").c_str(), 8 * 81 + 10), 0); },
       {"alias", "-c", "GET ABC"}, 2, "velk: alias: not sound, so the command is refused: the file holds 8 records", false},
      {"a header that cannot be read", [&] { write_file(data + "/lib", velk_test::text_records({"NOT A HEADER", "", ""})); },
       {"alias", "-c", "NUM"}, 3, "velk: alias is not empty, but its header cannot be read", false},
      {"a library that is no library", [&] { write_file(data + "/lib", "odd"); }, {"alias", "-c", "NUM"}, 2,
       "velk: alias: connect failed: the file is not a library of 80-column records", false},
  };
  for (const auto &c : cases) {
    c.prepare();
    const Result r = velk(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.what << "\n" << r.describe();
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.what << "\n" << r.describe();
    if (!c.names_the_backup) {
      EXPECT_EQ((r.out + r.err).find(data), std::string::npos) << c.what << ": the resolved name\n" << r.describe();
    }
    EXPECT_EQ((r.out + r.err).find("IN USE"), std::string::npos) << c.what;
    EXPECT_EQ(r.err.find("in use"), std::string::npos) << c.what;
  }
}

}  // namespace
