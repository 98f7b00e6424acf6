// files_test.cpp -- the files that the host and its tools write whole:
// synced before they take their names and the directory after, kept whole
// through failures and signals that the door to the file system makes
// happen at every step, never written through a planted name, keeping the
// mode and group of what they replace (a library refused where its group
// cannot be kept, with two users of a made-up group), written into a FIFO
// or a device rather than replacing it; export's directory whole or
// refused by import.  And every call through the door failing in turn in
// commands that write no whole file (ADD, grep, expand through cpp,
// snapshot): told, with the command's status, and nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fs_door.h"
#include "librarian/options.h"
#include "librarian/session.h"
#include "shared/whole_file.h"
#include "test_support.h"
#include "tools/tools.h"
#include "velk_runner.h"

namespace {

using velk_test::ChildResult;
using velk_test::Invocation;
using velk_test::Result;

class Files : public velk_test::ScratchDirTest {
 protected:
  Result velk(const std::vector<std::string> &args, const std::string &input = "", long size_limit = -1,
              bool unprivileged = false) {
    return velk_test::run_velk(Invocation(dir(), args, input, size_limit, unprivileged));
  }
  // A library of inserts (name, lines) made by the librarian.
  void make_library(const std::string &file, const std::vector<std::pair<std::string, std::string>> &inserts) {
    std::string script = "INI 10\ny\n";
    std::vector<std::string> sources;
    for (const auto &[name, text] : inserts) {
      sources.push_back("src" + std::to_string(sources.size()) + ".txt");
      velk_test::write_file(path(sources.back()), text);
      script += "ADD " + name + " " + sources.back() + "\n";
    }
    const Result r = velk({file}, script);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    for (const std::string &source : sources) ::unlink(path(source).c_str());
  }
};

// argv for a tool or a session, from words.
struct Argv {
  explicit Argv(const std::vector<std::string> &given) : words(given) {
    for (std::string &w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
  char **argv() { return pointers.data(); }
  std::vector<std::string> words;
  std::vector<char *> pointers;
};

// velk with these arguments in this process (a child of the test): a
// tool, or a session that reads its commands from standard input.
int velk_here(const std::vector<std::string> &args) {
  Argv a(args);
  if (const host::Tool *tool = host::find_tool(args[1].c_str())) return tool->run(a.argc() - 1, a.argv() + 1);
  host::Session s;
  std::string error;
  if (host::parse_options(a.argc(), a.argv(), s.settings, error) != host::Parsed::kRun) return 90;
  if (!host::start(s, error)) return 91;
  return host::run(s);
}

// The hidden names in a directory (the new files of writers that did not
// finish).
std::vector<std::string> hidden_in(const std::string &dir) {
  std::vector<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.') found.push_back(name);
  }
  return found;
}

// The files of a directory and their texts, hidden ones left out.
std::map<std::string, std::string> tree(const std::string &dir) {
  std::map<std::string, std::string> t;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') t[name] = velk_test::read_file(e.path().string());
  }
  return t;
}

// The steps of the door's record that a power cut cares about: the sync
// of a file created exclusively (the new file), its rename, and the sync
// of a directory.
std::vector<std::string> durable_steps() {
  std::set<std::string> made, dirs;
  std::vector<std::string> steps;
  for (const door::Record &r : door::state().calls) {
    if (r.call == door::Call::kOpen && r.result >= 0) {
      if (r.flags & O_EXCL) made.insert(r.path);
      if (r.flags & O_DIRECTORY) dirs.insert(r.path);
    } else if (r.call == door::Call::kFsync && made.count(r.path)) {
      steps.push_back("sync new");
    } else if (r.call == door::Call::kFsync && dirs.count(r.path)) {
      steps.push_back("sync directory");
    } else if (r.call == door::Call::kRename && made.count(r.path)) {
      steps.push_back("rename");
    }
  }
  return steps;
}

const char kSource[] = "      PROGRAM P\n      INCLUDE 'HELLO'\n      END\n";

// The writers of a whole file, in a directory that the tests below
// prepare (inserts.lib holding HELLO, its export in d, p.f): the
// arguments of velk, its standard input and the file written.
struct Writer {
  const char *what;
  std::vector<std::string> args;
  std::string input;
  const char *target;
};
const Writer kWriters[] = {
    {"import", {"velk", "import", "new.lib", "d"}, "", "new.lib"},
    {"GET to a file", {"velk", "inserts.lib"}, "GET HELLO out.txt\n", "out.txt"},
    {"expand -o", {"velk", "expand", "-L", "inserts.lib", "-o", "out.f", "p.f"}, "", "out.f"},
};

TEST_F(Files, TheNewFileIsSyncedBeforeItsNameAndTheDirectoryAfter) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  ASSERT_EQ(velk({"export", "inserts.lib", "d"}).exit_code, 0);
  velk_test::write_file(path("p.f"), kSource);
  for (const Writer &row : kWriters) {
    SCOPED_TRACE(row.what);
    const ChildResult r = velk_test::run_in_child(
        [&] {
          door::install();
          const int code = velk_here(row.args);
          const std::vector<std::string> steps = durable_steps();
          std::string joined;
          for (const std::string &s : steps) joined += s + ";";
          velk_test::write_file("steps", joined);
          ::_exit(code);
        },
        row.input);
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(velk_test::read_file(path("steps")), "sync new;rename;sync directory;");
    EXPECT_TRUE(std::filesystem::exists(path(row.target)));
  }
}

// Each writer with each of its calls to the file system failing in turn
// (EIO), or met there by an ending signal: no hidden file is left, and the
// target is whole -- as it was, or as a clean run leaves it (when the
// call that failed did not matter, or came after the rename: then the
// command must still have said that it failed, unless it did not need
// the call).
TEST_F(Files, AWriterStoppedOrFailingAtAnyCallLeavesTheTargetWholeAndNoHiddenFile) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  ASSERT_EQ(velk({"export", "inserts.lib", "d"}).exit_code, 0);
  velk_test::write_file(path("p.f"), kSource);
  for (const Writer &row : kWriters) {
    const std::string before = "old\n";
    velk_test::write_file(path(row.target), before);
    ASSERT_EQ(velk_test::run_in_child([&] { ::_exit(velk_here(row.args)); }, row.input).exit_code(), 0);
    const std::string clean = velk_test::read_file(path(row.target));
    for (const int sig : {0, SIGINT, SIGTERM, SIGHUP}) {
      bool finished = false;
      for (long n = 0; n < 400 && !finished; ++n) {
        SCOPED_TRACE(std::string(row.what) + ", signal " + std::to_string(sig) + " at call " + std::to_string(n));
        velk_test::write_file(path(row.target), before);
        const ChildResult r = velk_test::run_in_child(
            [&] {
              door::strike_at(n, door::kEveryCall, EIO, sig);
              const int code = velk_here(row.args);
              ::_exit(door::state().countdown >= 0 ? 100 : code);
            },
            row.input);
        finished = r.exit_code() == 100;
        if (finished) break;
        EXPECT_EQ(hidden_in(dir()), std::vector<std::string>{});
        const std::string now = velk_test::read_file(path(row.target));
        EXPECT_TRUE(now == before || now == clean) << now;
        if (sig) {
          EXPECT_EQ(r.signal(), sig) << r.err;
        } else if (r.exit_code() == 0) {
          EXPECT_EQ(now, clean);
        }
      }
      EXPECT_TRUE(finished) << row.what;
    }
  }
}

// A signal that the process was started ignoring (nohup, a background
// job) stays ignored while a file is written: the writer finishes.
TEST_F(Files, ASignalStartedIgnoredStaysIgnored) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  velk_test::write_file(path("p.f"), kSource);
  const ChildResult r = velk_test::run_in_child([&] {
    ::signal(SIGHUP, SIG_IGN);
    door::strike_at(0, {door::Call::kWrite}, 0, SIGHUP);
    const int code = velk_here({"velk", "expand", "-L", "inserts.lib", "-o", "out.f", "p.f"});
    ::_exit(door::state().countdown >= 0 ? 100 : code);
  });
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_NE(velk_test::read_file(path("out.f")).find("X = 1"), std::string::npos);
  EXPECT_EQ(hidden_in(dir()), std::vector<std::string>{});
}

// A signal put back to its default action after a first file was written
// (by a test harness, a library) still removes the next one.
TEST_F(Files, ASignalPutBackToItsDefaultStillRemovesTheNextFile) {
  const ChildResult r = velk_test::run_in_child([&] {
    std::string error;
    if (!host::write_whole("first", "1\n", error)) ::_exit(90);
    ::signal(SIGTERM, SIG_DFL);
    door::strike_at(0, {door::Call::kWrite}, 0, SIGTERM);
    host::write_whole("second", "2\n", error);
    ::_exit(91);
  });
  EXPECT_EQ(r.signal(), SIGTERM) << r.exit_code() << r.err;
  EXPECT_EQ(hidden_in(dir()), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(path("second")));
}

// An export that fails or is stopped at any step leaves the old export
// whole, or a directory that import refuses; the next export finishes it,
// removing the files of inserts that are gone without calling them new.
TEST_F(Files, AnExportThatDidNotFinishIsRefusedByImportAndFinishedByTheNext) {
  make_library("inserts.lib", {{"KEEP", "K\nEND\n"}, {"EDIT", "OLD\nEND\n"}, {"GONE", "G\nEND\n"}});
  ASSERT_EQ(velk({"export", "inserts.lib", "old"}).exit_code, 0);
  velk_test::write_file(path("edit.txt"), "NEW\nEND\n");
  velk_test::write_file(path("added.txt"), "ADDED\nEND\n");
  ASSERT_EQ(velk({"inserts.lib"}, "REP EDIT edit.txt\nDEL GONE\nADD ADDED added.txt\n").exit_code, 0);
  ASSERT_EQ(velk({"export", "inserts.lib", "new"}).exit_code, 0);
  // The insert files and their entries, which follow the same discipline.
  const auto whole = [this](const std::string &dir) {
    auto t = tree(path(dir));
    if (std::filesystem::exists(path(dir + "/.velk"))) {
      for (const auto &[name, text] : tree(path(dir + "/.velk"))) t[".velk/" + name] = text;
    }
    return t;
  };
  const auto old_tree = whole("old"), new_tree = whole("new");
  for (const int sig : {0, SIGTERM}) {
    bool finished = false;
    for (long n = 0; n < 400 && !finished; ++n) {
      SCOPED_TRACE("signal " + std::to_string(sig) + " at call " + std::to_string(n));
      std::filesystem::remove_all(path("d"));
      std::filesystem::copy(path("old"), path("d"), std::filesystem::copy_options::recursive);
      const ChildResult r = velk_test::run_in_child([&] {
        door::strike_at(n, door::kEveryCall, EIO, sig);
        const int code = velk_here({"velk", "export", "inserts.lib", "d"});
        ::_exit(door::state().countdown >= 0 ? 100 : code);
      });
      finished = r.exit_code() == 100;
      if (finished) break;
      EXPECT_EQ(hidden_in(path("d")), std::vector<std::string>{".velk"});
      EXPECT_EQ(hidden_in(path("d/.velk")), std::vector<std::string>{});
      const Result imported = velk({"import", "check.lib", "d"});
      if (imported.exit_code == 0) {
        const auto now = whole("d");
        EXPECT_TRUE(now == old_tree || now == new_tree);
      } else {
        EXPECT_EQ(imported.exit_code, 2);
        EXPECT_NE(imported.err.find("did not finish"), std::string::npos) << imported.err;
      }
      const Result again = velk({"export", "inserts.lib", "d"});
      EXPECT_EQ(again.exit_code, 0) << again.describe();
      EXPECT_EQ(again.err, "");
      EXPECT_EQ(whole("d"), new_tree);
    }
    EXPECT_TRUE(finished);
  }
}

// A file planted at the name the new file is to take is never written
// through: the exclusive create fails, another name is taken, and the
// planted file keeps its text.
TEST_F(Files, AFilePlantedAtTheHiddenNameIsNotWrittenThrough) {
  velk_test::write_file(path("out.txt"), "old\n");
  door::install();
  door::state().before_exclusive = [](const char *p) {
    static bool planted = false;
    if (planted) return;
    planted = true;
    velk_test::write_file(p, "planted\n");
    velk_test::write_file("planted-name", p);
  };
  std::string error;
  const bool ok = host::write_whole("out.txt", "new\n", error);
  door::reset();
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(velk_test::read_file(path("out.txt")), "new\n");
  EXPECT_EQ(velk_test::read_file(velk_test::read_file(path("planted-name"))), "planted\n");
}

// A file that a writer replaces keeps its permission bits and its group;
// a group that the writer is not in is not kept, and that is no error.
TEST_F(Files, AReplacedFileKeepsItsModeAndGroup) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  velk_test::write_file(path("p.f"), kSource);
  ASSERT_EQ(velk({"export", "inserts.lib", "d"}).exit_code, 0);
  velk_test::write_file(path("src.txt"), "NEW\nEND\n");
  ASSERT_EQ(velk({"inserts.lib"}, "REP HELLO src.txt\n").exit_code, 0);
  const bool root = geteuid() == 0;
  // A group other than the user's own: any group for root, else one of the
  // user's supplementary groups.
  gid_t group = root ? 4242 : getegid();
  if (!root) {
    gid_t groups[64];
    const int n = getgroups(64, groups);
    for (int i = 0; i < n; ++i) {
      if (groups[i] != getegid()) group = groups[i];
    }
  }
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    const char *target;
  } rows[] = {
      {"export", {"export", "inserts.lib", "d"}, "", "d/hello.inc"},
      {"GET", {"inserts.lib"}, "GET HELLO out.txt\n", "out.txt"},
      {"expand -o", {"expand", "-L", "inserts.lib", "-o", "out.f", "p.f"}, "", "out.f"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    velk_test::write_file(path(row.target), "old\n");
    ASSERT_EQ(::chmod(path(row.target).c_str(), 0640), 0);
    ASSERT_EQ(::chown(path(row.target).c_str(), static_cast<uid_t>(-1), group), 0);
    const Result r = velk(row.args, row.input);
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    struct stat st;
    ASSERT_EQ(::stat(path(row.target).c_str(), &st), 0);
    EXPECT_NE(velk_test::read_file(path(row.target)), "old\n");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_gid, group);
  }
  if (!root) GTEST_SKIP() << "a group the user is not in: needs root to set it up";
  // As nobody, replacing nobody's file of a group nobody is not in.
  ASSERT_EQ(::chmod(dir().c_str(), 0777), 0);
  velk_test::write_file(path("theirs.f"), "old\n");
  ASSERT_EQ(::chown(path("theirs.f").c_str(), velk_test::kNobody, 4242), 0);
  ASSERT_EQ(::chmod(path("theirs.f").c_str(), 0604), 0);
  ASSERT_EQ(::chmod(path("inserts.lib").c_str(), 0644), 0);
  const Result r = velk({"expand", "-L", "inserts.lib", "-o", "theirs.f", "p.f"}, "", -1, true);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  struct stat st;
  ASSERT_EQ(::stat(path("theirs.f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_NE(velk_test::read_file(path("theirs.f")), "old\n");
}

// The library stays the team's.  Alice and bob share group 61100, carol is
// not in it (ids that name no one: nothing is made system-wide).  What bob
// packs, imports or initialises over alice's library of that group keeps
// its group and mode, so that alice goes on writing it; carol, who may
// write the file but is not in its group, is refused with the reason, and
// the library is left as it was instead of leaving the team's group.
TEST_F(Files, ALibraryStaysInItsGroupOrIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run velk as users of a group made up for the test";
  constexpr gid_t kTeam = 61100;
  using User = Invocation::User;
  const User alice{61001, 61001, {kTeam}}, bob{61002, 61002, {kTeam}}, carol{61003, 61003, {}};
  auto as = [this](const User &user, const std::string &where, const std::vector<std::string> &args) {
    Invocation run(path(where), args);
    run.user = user;
    return velk_test::run_velk(run);
  };
  ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
  if (as(alice, "", {"--version"}).exit_code == 125) {
    GTEST_SKIP() << "cannot take the ids of the made-up users";
  }
  // team/: the group's, writable by it alone (not set-group-ID, so that a
  // new file has its maker's group until it is given another); open/:
  // writable by all, its library too, so that carol may try.
  for (const char *d : {"team", "open"}) {
    ASSERT_EQ(::mkdir(path(d).c_str(), 0), 0);
    ASSERT_EQ(::chown(path(d).c_str(), 0, kTeam), 0);
    ASSERT_EQ(::chmod(path(d).c_str(), std::string(d) == "team" ? 0770 : 0777), 0);
    velk_test::write_file(path(std::string(d) + "/a.txt"), "A\nEND\n");
    velk_test::write_file(path(std::string(d) + "/other"), "");
  }
  // A library of alice's in the team's group, and an empty file
  // (INI makes a new library beside it), exported to ex/ for the imports.
  const auto make = [&](const std::string &d, mode_t mode) {
    for (const char *name : {"lib", "other"}) {
      const std::string f = d + "/" + name;
      if (std::string(name) == "lib") {
        const Result r = as(alice, d, {"-q", "-y", "-s", "a.txt", "-c", "INI 10", "-c", "ADD A", "lib"});
        ASSERT_EQ(r.exit_code, 0) << r.describe();
      }
      ASSERT_EQ(::chown(path(f).c_str(), alice.uid, kTeam), 0);
      ASSERT_EQ(::chmod(path(f).c_str(), mode), 0);
    }
  };
  ASSERT_NO_FATAL_FAILURE(make("team", 0660));
  ASSERT_EQ(velk({"export", "team/lib", "ex"}).exit_code, 0);
  const struct {
    const char *what;
    std::vector<std::string> args;
    const char *file;
  } rows[] = {
      {"PAC", {"-q", "-c", "PAC 12", "lib"}, "lib"},
      {"import", {"import", "lib", "../ex"}, "lib"},
      {"INI of a file that holds no library", {"-q", "-y", "-c", "INI 5", "other"}, "other"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NO_FATAL_FAILURE(make("team", 0660));
    Result r = as(bob, "team", row.args);
    ASSERT_EQ(r.exit_code, 0) << r.describe();
    struct stat st;
    ASSERT_EQ(::stat(path(std::string("team/") + row.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, bob.uid);  // a new file: bob's
    EXPECT_EQ(st.st_gid, kTeam);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    r = as(alice, "team", {"-q", "-s", "a.txt", "-c", "ADD B", row.file});
    EXPECT_EQ(r.exit_code, 0) << "alice cannot write the library bob replaced: " << r.describe();
  }
  ASSERT_NO_FATAL_FAILURE(make("open", 0666));
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = path(std::string("open/") + row.file);
    ASSERT_NO_FATAL_FAILURE(make("open", 0666));
    const std::string bytes = velk_test::read_file(file);
    struct stat before, after;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const auto names = [this] {
      std::set<std::string> found;
      for (const auto &e : std::filesystem::directory_iterator(path("open"))) found.insert(e.path().filename());
      return found;
    };
    const std::set<std::string> names_before = names();
    const Result r = as(carol, "open", row.args);
    EXPECT_NE(r.exit_code, 0) << r.describe();
    EXPECT_NE(r.err.find("in group 61100: you are not a member of it, so a file you write cannot be in it"),
              std::string::npos)
        << r.err;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_gid, kTeam);
    EXPECT_EQ(velk_test::read_file(file), bytes);
    EXPECT_EQ(names(), names_before);
  }
}

// A FIFO or a device (or a link to one) named as a tool's output is written
// into, never replaced by a regular file.
TEST_F(Files, AFifoOrADeviceIsWrittenIntoNeverReplaced) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  velk_test::write_file(path("p.f"), kSource);
  const bool device = ::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  ASSERT_EQ(::symlink("null", path("to-null").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
  const struct {
    const char *what;
    std::vector<std::string> args;
    bool on_device;       // a case that needs the device node
    const char *in_fifo;  // what the FIFO's reader must get, if anything
  } rows[] = {
      {"-o device", {"expand", "-L", "inserts.lib", "-o", "null", "p.f"}, true, nullptr},
      {"-MF link to a device", {"expand", "-L", "inserts.lib", "-M", "-MF", "to-null", "p.f"}, true, nullptr},
      {"-o FIFO", {"expand", "-L", "inserts.lib", "-o", "fifo", "p.f"}, false, "X = 1"},
      {"-MF FIFO", {"expand", "-L", "inserts.lib", "-o", "to-null", "-MF", "fifo", "p.f"}, true, "to-null: p.f inserts.lib"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    if (row.on_device && !device) continue;
    std::string got;
    std::thread reader([&] { got = velk_test::read_file(path("fifo")); });
    const Result r = velk(row.args);
    // A reader still waiting (the FIFO was not written) is let go.
    const int fd = ::open(path("fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    reader.join();
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    struct stat st;
    ASSERT_EQ(::lstat(path("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    if (row.in_fifo) {
      EXPECT_NE(got.find(row.in_fifo), std::string::npos) << got;
    }
    if (device) {
      ASSERT_EQ(::lstat(path("null").c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode));
      ASSERT_EQ(::lstat(path("to-null").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    EXPECT_EQ(hidden_in(dir()), std::vector<std::string>{});
  }
  if (!device) GTEST_SKIP() << "mknod is not allowed here: the FIFO cases ran, the device cases did not";
}

// Under a file-size limit the tools and GET fail with a message and exit
// 2: no hidden file, no file cut short under its name, the library
// unchanged.
TEST_F(Files, UnderAFileSizeLimitAToolFailsAndLeavesNothing) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "      X = " + std::to_string(i) + "\n";
  make_library("inserts.lib", {{"SMALL", "S\nEND\n"}, {"BIG", big + "END\n"}});
  ASSERT_EQ(velk({"export", "inserts.lib", "whole"}).exit_code, 0);
  velk_test::write_file(path("p.f"), "      INCLUDE 'BIG'\n");
  velk_test::write_file(path("old.lib"), "");
  const std::string library = velk_test::read_file(path("inserts.lib"));
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string input;
  } rows[] = {
      {"export", {"export", "inserts.lib", "d"}, ""},
      {"import", {"import", "old.lib", "whole"}, ""},
      {"expand -o", {"expand", "-L", "inserts.lib", "-o", "out.f", "p.f"}, ""},
      {"grep", {"grep", "X", "inserts.lib"}, ""},
      // The unit service ends the session with exit(): the new file goes
      // with it.
      {"GET to a file", {"inserts.lib"}, "GET BIG out.f\n"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    const Result r = velk(row.args, row.input, 20000);
    EXPECT_EQ(r.exit_code, 2) << r.describe();
    EXPECT_NE(r.err, "");
    EXPECT_EQ(hidden_in(dir()), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(path("out.f")));
    EXPECT_EQ(velk_test::read_file(path("old.lib")), "");
    EXPECT_EQ(velk_test::read_file(path("inserts.lib")), library);
  }
  // What export left is no export: import refuses it.
  EXPECT_EQ(hidden_in(path("d")), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(path("d/big.inc")));
  const Result r = velk({"import", "new.lib", "d"});
  EXPECT_EQ(r.exit_code, 2) << r.describe();
  EXPECT_FALSE(std::filesystem::exists(path("new.lib")));
}

// export never writes over or removes its own library: one in DIR under
// an insert file's name, or one that the last manifest names.
TEST_F(Files, ExportRefusesADirectoryInWhichItWouldWriteOverItsLibrary) {
  for (const char *library : {"aaa.inc", "gone.inc", "velk-manifest"}) {
    SCOPED_TRACE(library);
    std::filesystem::remove_all(path("e"));
    ASSERT_TRUE(std::filesystem::create_directory(path("e")));
    make_library(std::string("e/") + library, {{"AAA", "A\nEND\n"}});
    if (std::string(library) == "gone.inc") {
      velk_test::write_file(path("e/velk-manifest"), "velk-manifest 1\ndirectory-size 10\nrecord-form text\ninsert gone.inc\n");
    }
    const std::string before = velk_test::read_file(path(std::string("e/") + library));
    const Result r = velk({"export", std::string("e/") + library, "e"});
    EXPECT_EQ(r.exit_code, 2) << r.describe();
    EXPECT_NE(r.err.find("the library file itself"), std::string::npos) << r.err;
    EXPECT_EQ(velk_test::read_file(path(std::string("e/") + library)), before);
  }
}

// PAC keeps the record form of the library it packs: raw 80-byte records
// stay raw.
TEST_F(Files, PackKeepsRawRecordsRaw) {
  for (const bool text : {false, true}) {
    SCOPED_TRACE(text ? "text" : "raw");
    velk_test::write_file(path("lib"), velk_test::records_image(
                                           velk_test::library(4, {{"KEEP", {"K1", "END"}}, {"GONE", {"END"}, true}}), text));
    const Result r = velk({"lib"}, "PAC 6\n");
    EXPECT_EQ(r.exit_code, 0) << r.describe();
    const std::string packed = velk_test::read_file(path("lib"));
    EXPECT_EQ(packed, velk_test::records_image(velk_test::library(6, {{"KEEP", {"K1", "END"}}}), text));
    EXPECT_EQ(velk({"--check", "lib"}).exit_code, 0);
  }
}

// A directory sync that fails (no descriptor left to open the directory)
// fails the command that renamed a file there: its new name may not
// outlive a power cut.
TEST_F(Files, AFailedDirectorySyncFailsTheCommand) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  ASSERT_EQ(velk({"export", "inserts.lib", "d"}).exit_code, 0);
  velk_test::write_file(path("p.f"), kSource);
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    int code;
  } rows[] = {
      {"PAC", {"velk", "--sync", "full", "inserts.lib"}, "PAC 12\n", 1},
      {"GET to a file", {"velk", "inserts.lib"}, "GET HELLO out.txt\n", 1},
      {"import", {"velk", "import", "new.lib", "d"}, "", 2},
      {"expand -o", {"velk", "expand", "-L", "inserts.lib", "-o", "out.f", "p.f"}, "", 2},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    const ChildResult r = velk_test::run_in_child(
        [&] {
          door::install();
          door::state().fail_open_flags = O_DIRECTORY;
          door::state().error = EMFILE;
          ::_exit(velk_here(row.args));
        },
        row.input);
    EXPECT_EQ(r.exit_code(), row.code) << r.out << r.err;
    EXPECT_NE(r.err.find("cannot open directory"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("LIBRARY PACKED"), std::string::npos) << r.out;
  }
}

// All the names in a directory, hidden ones too.
std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator(dir)) found.insert(e.path().filename().string());
  return found;
}

// Commands that reach the file system through the door on ways the
// writers above do not take: ADD (its source's checks, the lock and its
// gate, the terminal), grep (the library's view: its lock and its map),
// snapshot (the clone or the copy in the kernel into a new file, and the
// read-and-write into standard output).  The statuses that say a command
// failed are those its --help gives.
struct DoorCommand {
  const char *what;
  std::vector<std::string> args;
  std::string input;
  std::set<int> failed;
  const char *made;  // the file a clean run makes, or nullptr
  std::set<door::Call> reached;  // calls that must be among those failed
  std::set<door::Call> fatal;    // calls whose failure must fail the command
};
const DoorCommand kDoorCommands[] = {
    // ADD's access calls are two: the source's check, whose failure fails
    // the command, and the look for /proc of the insert kept in memory,
    // whose failure falls back to a file in TMPDIR; so none is fatal by
    // its kind alone, and each must either fail the command or do as a
    // clean run does.
    {"ADD", {"velk", "inserts.lib"}, "ADD NEW new.txt\n", {1, 2, 3, 32}, nullptr,
     {door::Call::kAccess, door::Call::kFstatfs, door::Call::kLockRange, door::Call::kIsatty},
     {}},
    {"ADD under --json", {"velk", "--json", "inserts.lib"}, "ADD NEW new.txt\n", {1, 2, 3, 32}, nullptr,
     {door::Call::kMemfdCreate, door::Call::kPread}, {}},
    {"grep", {"velk", "grep", "X", "inserts.lib"}, "", {2}, nullptr,
     {door::Call::kFlock, door::Call::kMmap, door::Call::kMunmap}, {door::Call::kMmap}},
    {"expand through cpp", {"velk", "expand", "-L", "inserts.lib", "--cpp-program", "./cpp.sh", "p.f"}, "", {2},
     nullptr, {door::Call::kPipe2, door::Call::kWaitpid}, {door::Call::kPipe2, door::Call::kWaitpid}},
    {"snapshot to a file", {"velk", "snapshot", "inserts.lib", "copy.lib"}, "", {2}, "copy.lib",
     {door::Call::kIoctl, door::Call::kCopyFileRange}, {door::Call::kCopyFileRange}},
    {"snapshot to standard output", {"velk", "snapshot", "inserts.lib", "-"}, "", {2}, nullptr,
     {door::Call::kPread, door::Call::kWrite}, {door::Call::kPread, door::Call::kWrite}},
};

// Each door call of these commands failing in turn (EIO): the command
// either does as a clean run does (status 0, the same output, the same
// library) or fails with one of its statuses and a message saying why,
// and leaves the library as it was or as a clean run leaves it, and no
// file that it did not finish.
TEST_F(Files, ADoorCallFailingInAnyCommandIsToldAndLeavesNothingBehind) {
  make_library("inserts.lib", {{"HELLO", "      X = 1\nEND\n"}});
  velk_test::write_file(path("new.txt"), "      Y = 2\nEND\n");
  velk_test::write_file(path("p.f"), kSource);
  // A cpp that passes its source through.
  velk_test::write_file(path("cpp.sh"), "#!/bin/sh\neval \"f=\\${$#}\"\nexec cat \"$f\"\n");
  ASSERT_EQ(::chmod(path("cpp.sh").c_str(), 0755), 0);
  const std::string before = velk_test::read_file(path("inserts.lib"));
  // The kind of the call failed in a child, in memory the child shares.
  void *shared = ::mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  int *const struck = static_cast<int *>(shared);
  for (const DoorCommand &row : kDoorCommands) {
    auto put_back = [&] {
      velk_test::write_file(path("inserts.lib"), before);
      if (row.made) std::filesystem::remove(path(row.made));
    };
    put_back();
    const std::set<std::string> names = names_in(dir());
    const ChildResult clean = velk_test::run_in_child([&] { ::_exit(velk_here(row.args)); }, row.input);
    ASSERT_EQ(clean.exit_code(), 0) << row.what << ": " << clean.err;
    const std::string after = velk_test::read_file(path("inserts.lib"));
    const std::string made = row.made ? velk_test::read_file(path(row.made)) : "";
    bool finished = false;
    std::set<door::Call> struck_kinds;
    for (long n = 0; n < 400 && !finished; ++n) {
      SCOPED_TRACE(std::string(row.what) + ", call " + std::to_string(n) + " fails");
      put_back();
      *struck = -1;
      const ChildResult r = velk_test::run_in_child(
          [&] {
            door::strike_at(n, door::kEveryCall, EIO);
            door::state().struck = struck;
            const int code = velk_here(row.args);
            ::_exit(door::state().countdown >= 0 ? 100 : code);
          },
          row.input);
      finished = r.exit_code() == 100;
      if (finished) break;
      const door::Call kind = static_cast<door::Call>(*struck);
      struck_kinds.insert(kind);
      if (row.fatal.count(kind)) {
        EXPECT_NE(r.exit_code(), 0) << r.out;
      }
      const std::string now = velk_test::read_file(path("inserts.lib"));
      if (r.exit_code() == 0) {
        EXPECT_EQ(r.out, clean.out);
        EXPECT_EQ(now, after);
        if (row.made) {
          EXPECT_EQ(velk_test::read_file(path(row.made)), made);
        }
      } else {
        EXPECT_EQ(row.failed.count(r.exit_code()), 1u) << r.exit_code() << " " << r.err;
        EXPECT_EQ(r.err.rfind("velk", 0), 0u) << r.err;
        EXPECT_TRUE(now == before || now == after);
      }
      std::set<std::string> left = names_in(dir());
      if (row.made && r.exit_code() == 0) left.erase(row.made);
      EXPECT_EQ(left, names);
    }
    EXPECT_TRUE(finished) << row.what;
    for (door::Call c : row.reached) EXPECT_EQ(struck_kinds.count(c), 1u) << row.what << " " << static_cast<int>(c);
  }
}

}  // namespace
