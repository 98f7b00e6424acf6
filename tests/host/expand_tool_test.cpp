// expand_tool_test.cpp -- velk expand end to end, on libraries that velk
// itself filed: the expanded source on standard output or in OUTPUT (and
// no OUTPUT after a failure), the make rule, the list of inserts, the
// default library, and the usage errors with their exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "harness.h"

namespace velk_host_test {
namespace {

class ExpandTool : public testing::Test {
 protected:
  void SetUp() override {
    s.write("blk.txt", "      common /blk/ x, y\n      real x, y\nEND\n");
    s.write("outer.txt", "      include 'blk'\nebscript\n keep Case\nEND\n");
    s.write("other.txt", "      integer n\nEND\n");
    s.write("n.txt", "      integer n\nEND\n");
    file("a.lib", "ADD BLK blk.txt\nADD OUTER outer.txt\n");
    file("b.lib", "ADD BLK other.txt\nADD N n.txt\n");
    s.write("p.f", "      program p\n      include 'outer'\n      include 'n'\n      end\n");
  }
  // A library filed by velk from these commands.
  void file(const std::string &lib, const std::string &commands) {
    Result r = run(s, "INI 5\ny\n" + commands, {lib});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  Result expand(std::vector<std::string> args) {
    args.insert(args.begin(), "expand");
    return run(s, "", args);
  }
  Scratch s;
};

const std::string kExpanded =
    "      program p\n"
    "      COMMON /BLK/ X, Y\n"
    "      REAL X, Y\n"
    "EBSCRIPT\n"
    " keep Case\n"
    "      INTEGER N\n"
    "      end\n";

TEST_F(ExpandTool, ToStandardOutputAndToOutput) {
  Result r = expand({"-L", "a.lib", "-Lb.lib", "p.f"});
  EXPECT_EQ(r.out, kExpanded);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<std::string> before = s.files();
  s.write("out.f", "old\n");
  r = expand({"-L", "a.lib", "-L", "b.lib", "-o", "out.f", "p.f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(s.read("out.f"), kExpanded);
  std::vector<std::string> after = before;
  after.push_back("out.f");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(s.files(), after);  // nothing left beside it
}

// An OUTPUT or a -MF file that holds what the run makes already is not
// written again: same file, same time stamp, so that make compiles again
// only the sources whose expansion changed.  One that differs, in a byte
// or in its length, is replaced.
TEST_F(ExpandTool, AnOutputThatHoldsTheResultIsLeftAsItIs) {
  const std::string rule = "out.f: p.f a.lib b.lib\n";
  const struct {
    const char *what;
    std::string output, deps;
    bool output_kept, deps_kept;
  } cases[] = {
      {"both the same", kExpanded, rule, true, true},
      {"one byte differs", kExpanded.substr(0, kExpanded.size() - 2) + "X\n", rule, false, true},
      {"longer", kExpanded + "\n", rule, false, true},
      {"shorter", kExpanded, rule.substr(0, rule.size() - 1), true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    s.write("out.f", c.output);
    s.write("deps", c.deps);
    struct stat before[2], after[2];
    const struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    for (int i = 0; i < 2; ++i) {
      const std::string f = s.path(i == 0 ? "out.f" : "deps");
      ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), old_time, 0), 0);
      ASSERT_EQ(stat(f.c_str(), &before[i]), 0);
    }
    Result r = expand({"-L", "a.lib", "-L", "b.lib", "-o", "out.f", "-MF", "deps", "p.f"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(s.read("out.f"), kExpanded);
    EXPECT_EQ(s.read("deps"), rule);
    const bool kept[2] = {c.output_kept, c.deps_kept};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(stat(s.path(i == 0 ? "out.f" : "deps").c_str(), &after[i]), 0);
      EXPECT_EQ(after[i].st_ino == before[i].st_ino && after[i].st_mtim.tv_sec == before[i].st_mtim.tv_sec,
                kept[i])
          << (i == 0 ? "out.f" : "deps");
    }
  }
}

// A failed expansion writes nothing: no OUTPUT (an old one stays as it
// was), nothing on standard output, the error on standard error.
TEST_F(ExpandTool, AFailureLeavesNoOutput) {
  for (bool old : {false, true}) {
    if (old) s.write("out.f", "old\n");
    Result r = expand({"-L", "a.lib", "-o", "out.f", "p.f"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "p.f:3: insert N is in none of a.lib\n");
    EXPECT_EQ(s.exists("out.f"), old);
    if (old) {
      EXPECT_EQ(s.read("out.f"), "old\n");
    }
    r = expand({"-L", "a.lib", "p.f"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
  }
  Result r = expand({"-L", "a.lib", "--keep-missing", "p.f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "      program p\n      COMMON /BLK/ X, Y\n      REAL X, Y\nEBSCRIPT\n keep Case\n"
                   "      include 'n'\n      end\n");
}

TEST_F(ExpandTool, SearchOrderAndTheDefaultLibrary) {
  s.write("q.f90", "include \"blk\"\n");
  Result r = expand({"-L", "b.lib", "-L", "a.lib", "q.f90"});
  EXPECT_EQ(r.out, "      INTEGER N\n");
  r = expand({"q.f90"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "velk expand: inserts.lib: cannot open: No such file or directory\n");
  file("inserts.lib", "ADD BLK blk.txt\n");
  r = expand({"q.f90"});
  EXPECT_EQ(r.out, "      COMMON /BLK/ X, Y\n      REAL X, Y\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The rule names the sources and every library a lookup looked into: b.lib
// is not in it when a.lib held every name.
TEST_F(ExpandTool, MakeRule) {
  s.write("only a.f", "      include 'blk'\n");
  s.write("n.f", "      include 'n'\n");
  struct RuleCase {
    std::vector<std::string> args;
    std::string out;
    std::string file;  // deps, when -MF names it
  };
  const std::vector<RuleCase> cases = {
      {{"-M", "p.f"}, "p.o: p.f a.lib b.lib\n", ""},
      {{"-M", "only a.f"}, "only\\ a.o: only\\ a.f a.lib\n", ""},
      // N is in b.lib alone; a.lib was looked into for it first, so an ADD
      // of N to a.lib would change the result.
      {{"-M", "n.f"}, "n.o: n.f a.lib b.lib\n", ""},
      {{"-M", "-MT", "x.f", "-MT", "y", "p.f", "only a.f"}, "x.f y: p.f only\\ a.f a.lib b.lib\n", ""},
      {{"-M", "-MF", "deps", "p.f"}, "", "p.o: p.f a.lib b.lib\n"},
      {{"-o", "out.f", "-MF", "deps", "p.f"}, "", "out.f: p.f a.lib b.lib\n"},
      {{"-MFdeps", "-MT", "t", "p.f"}, kExpanded, "t: p.f a.lib b.lib\n"},
      // -MP: an empty rule for each library, none for a source.
      {{"-M", "-MP", "only a.f", "n.f"}, "only\\ a.o: only\\ a.f n.f a.lib b.lib\n\na.lib:\n\nb.lib:\n", ""},
      {{"-o", "out.f", "-MF", "deps", "-MP", "p.f"}, "", "out.f: p.f a.lib b.lib\n\na.lib:\n\nb.lib:\n"},
  };
  for (const RuleCase &c : cases) {
    std::vector<std::string> args = {"-L", "a.lib", "-L", "b.lib"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = expand(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(s.exists("deps") ? s.read("deps") : "", c.file) << c.args[0];
    if (s.exists("out.f")) {
      EXPECT_EQ(s.read("out.f"), kExpanded);
    }
    unlink(s.path("deps").c_str());
  }
}

TEST_F(ExpandTool, ListOfInsertsBySource) {
  s.write("q.f90", "include 'n'\ninclude 'blk'\ninclude 'n'\n");
  Result r = expand({"-L", "a.lib", "-L", "b.lib", "--list", "p.f", "q.f90"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "p.f\tOUTER\ta.lib\n"
            "p.f\tBLK\ta.lib\n"
            "p.f\tN\tb.lib\n"
            "q.f90\tN\tb.lib\n"
            "q.f90\tBLK\ta.lib\n");
}

// A library that a writer holds: expand waits up to --wait for it, then
// ends with 75 and writes nothing.
TEST_F(ExpandTool, ALibraryInUseForAllOfTheWait) {
  int fd = open(s.path("b.lib").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(lock_within_a_second(fd, LOCK_EX));
  Result r = expand({"-L", "a.lib", "-L", "b.lib", "--wait", "0", "-o", "out.f", "p.f"});
  EXPECT_EQ(r.exit_code, 75);
  EXPECT_EQ(r.err, "velk expand: b.lib: in use by another process\n");
  EXPECT_FALSE(s.exists("out.f"));
  r = expand({"-L", "a.lib", "--wait=0", "p.f"});  // a.lib is free
  EXPECT_EQ(r.exit_code, 1) << r.err;              // N is in b.lib only
  close(fd);
  r = expand({"-L", "a.lib", "-L", "b.lib", "--wait", "0", "p.f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kExpanded);
}

// A source is read before any library is locked: one that is a pipe
// nobody writes yet keeps no writer of a library waiting.
TEST_F(ExpandTool, ASourceThatWaitsHoldsNoLibrary) {
  ASSERT_EQ(mkfifo(s.path("fifo.f").c_str(), 0600), 0);
  Process p = spawn(s, {"expand", "-L", "a.lib", "fifo.f"});
  // Open the pipe once expand has opened it to read (bounded wait).
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 1000; ++tries) {
    fd = open(s.path("fifo.f").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) usleep(10000);
  }
  if (fd < 0) {
    velk_test::kill_process(p);
    velk_test::finish(p);
    FAIL() << "expand did not open its source";
  }
  s.write("z.txt", "      integer z\nEND\n");
  Result w = run(s, "", {"-q", "-y", "-s", "z.txt", "-c", "ADD Z", "--wait", "0", "a.lib"});
  EXPECT_EQ(w.exit_code, 0) << w.describe();
  const std::string source = "      include 'z'\n";
  EXPECT_EQ(write(fd, source.data(), source.size()), static_cast<ssize_t>(source.size()));
  close(fd);
  Result r = velk_test::finish(p);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(r.out, "      INTEGER Z\n");
}

// An expansion that would grow without end stops with a message and
// exit status 2, writing nothing; -M and --list read each insert once
// and need no limit.  A source of more than 64 MiB is refused.
TEST_F(ExpandTool, TheExpansionIsBounded) {
  std::string commands;
  for (int i = 1; i <= 40; ++i) {
    const std::string next = "      include 'd" + std::to_string(i + 1) + "'\n";
    s.write("d" + std::to_string(i) + ".txt", i == 40 ? "      x = 1\nEND\n" : next + next + "END\n");
    commands += "ADD D" + std::to_string(i) + " d" + std::to_string(i) + ".txt\n";
  }
  Result made = run(s, "INI 50\ny\n" + commands, {"d.lib"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  s.write("d.f", "      include 'd1'\n");
  Result r = expand({"-L", "d.lib", "-o", "out.f", "d.f"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "velk expand: d.f:1: the expansion reads more than 1000000 lines (the limit of --max-lines)\n");
  EXPECT_FALSE(s.exists("out.f"));
  r = expand({"-L", "d.lib", "--max-lines", "200", "d.f"});
  EXPECT_EQ(r.err, "velk expand: d.f:1: the expansion reads more than 200 lines (the limit of --max-lines)\n");
  EXPECT_EQ(r.out, "");
  r = expand({"-L", "d.lib", "-M", "d.f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "d.o: d.f d.lib\n");
  r = expand({"-L", "d.lib", "--list", "d.f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 40);

  // A file of 64 MiB and one byte, sparse, without a newline.
  const int fd = open(s.path("big.f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);
  close(fd);
  r = expand({"-L", "a.lib", "big.f"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "velk expand: big.f: the SOURCEs come to more than 64 MiB, the most that velk expand reads\n");
  EXPECT_EQ(r.out, "");
}

// --fixed-form and --free-form override the form of the name, in both
// ways: the comment form of the marks and column 72 follow the option.
TEST_F(ExpandTool, TheFormOptionsOverrideTheName) {
  const std::string seq = "      include 'n'" + std::string(72 - 17, ' ') + "SEQ00010\n";
  s.write("f.f", seq);
  s.write("f.f90", seq);
  const std::string fixed = "C     velk: insert N from b.lib\n      INTEGER N\nC     velk: end of insert N from b.lib\n";
  struct FormCase {
    std::string option, source, out;
  };
  for (const FormCase &c : std::vector<FormCase>{{"", "f.f", fixed},
                                                 {"--fixed-form", "f.f90", fixed},
                                                 {"", "f.f90", seq},
                                                 {"--free-form", "f.f", seq}}) {
    std::vector<std::string> args = {"-L", "b.lib", "--mark", c.source};
    if (!c.option.empty()) args.insert(args.begin(), c.option);
    Result r = expand(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.option << " " << c.source;
  }
  s.write("m.f", "      include 'n'\n");
  Result r = expand({"-L", "b.lib", "--mark", "--free-form", "m.f"});
  EXPECT_EQ(r.out, "! velk: insert N from b.lib\n      INTEGER N\n! velk: end of insert N from b.lib\n");
}

// Every name in a rule is read back by make as that name: blanks and #
// escaped, $ doubled, wildcards escaped in a prerequisite; a name that
// make cannot read so is refused, and nothing is written.
TEST_F(ExpandTool, NamesInTheMakeRule) {
  struct NameCase {
    std::vector<std::string> args;
    std::string source;  // made, including BLK
    std::string out;     // the rule, or empty
    std::string err;
  };
  const std::string cannot = "velk expand: cannot write the make rule: the name ";
  const std::vector<NameCase> cases = {
      {{"-MT", "a b#$"}, "w[x]*?.f", "a\\ b\\#$$: w\\[x]\\*\\?.f a.lib\n", ""},
      {{"-MT", "t"}, "tab\there.f", "t: tab\\\there.f a.lib\n", ""},
      {{"-MT", "t"}, "a:b.f", "", cannot + "a:b.f holds ':', which make cannot read in a prerequisite; nothing written\n"},
      {{"-MT", "t"}, "new\nline.f", "",
       cannot + "new?line.f holds a newline, which make cannot read in a prerequisite; nothing written\n"},
      {{"-MT", "x:y"}, "s.f", "", cannot + "x:y holds ':', which make cannot read in a target; nothing written\n"},
      {{"-MT", "a\tb"}, "s.f", "", cannot + "a?b holds a tab, which make cannot read in a target; nothing written\n"},
      {{"-MT", "%.o"}, "s.f", "", cannot + "%.o holds '%', which make cannot read in a target; nothing written\n"},
      {{}, "w*.f", "", cannot + "w*.o holds a wildcard, which make cannot read in a target; nothing written\n"},
      {{"-MT", "t"}, "a;b.f", "", cannot + "a;b.f holds ';', which make cannot read in a prerequisite; nothing written\n"},
      {{"-MT", "t"}, "v=1.f", "", cannot + "v=1.f holds '=', which make cannot read in a prerequisite; nothing written\n"},
      {{"-MT", "t"}, "lib(m).f", "",
       cannot + "lib(m).f holds '(', which make cannot read in a prerequisite; nothing written\n"},
      {{"-MT", "t"}, "a\\b.f", "",
       cannot + "a\\b.f holds '\\', which make cannot read in a prerequisite; nothing written\n"},
      {{"-MT", "t"}, "~x.f", "", cannot + "~x.f holds a leading ~, which make cannot read in a prerequisite; nothing written\n"},
  };
  for (const NameCase &c : cases) {
    s.write(c.source, "      include 'blk'\n");
    std::vector<std::string> args = {"-L", "a.lib", "-M", "-MF", "deps"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.source);
    Result r = expand(args);
    EXPECT_EQ(r.err, c.err) << c.source;
    EXPECT_EQ(r.exit_code, c.err.empty() ? 0 : 2) << c.source;
    EXPECT_EQ(s.exists("deps") ? s.read("deps") : "", c.out) << c.source;
    unlink(s.path("deps").c_str());
    unlink(s.path(c.source).c_str());
  }
}

// Whether a program of that name is on PATH.
bool on_path(const std::string &name) {
  const char *path = getenv("PATH");
  for (std::string rest = path == nullptr ? "" : path; !rest.empty();) {
    const size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return false;
}

// With --cpp the INCLUDE lines of the branches that cpp drops are never
// looked at, and -D chooses the branch.
TEST_F(ExpandTool, CppDropsBranchesFirst) {
  if (!on_path("cpp")) GTEST_SKIP() << "no cpp on PATH";
  s.write("p.F", "#ifdef PAPI\n      include 'nope'\n#else\n      include 'n'\n#endif\n");
  struct CppCase {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  for (const CppCase &c : std::vector<CppCase>{
           {{"--cpp"}, 0, "\n\n\n      INTEGER N\n", ""},
           {{"--cpp", "-DPAPI"}, 1, "", "p.F:2: insert NOPE is in none of b.lib\n"},
           {{"--cpp", "-DPAPI", "-UPAPI"}, 0, "\n\n\n      INTEGER N\n", ""},
           {{}, 1, "", "p.F:2: insert NOPE is in none of b.lib\n"},
       }) {
    std::vector<std::string> args = {"-L", "b.lib"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("p.F");
    Result r = expand(args);
    EXPECT_EQ(r.exit_code, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
}

// The program is started without a shell: what a source's name or an
// option holds reaches it as one argument each, and runs nothing.
TEST_F(ExpandTool, CppIsRunWithoutAShell) {
  s.write("args.sh", "#!/bin/sh\nfor a; do printf '%s\\n' \"$a\"; done\n");
  s.write("fails.sh", "#!/bin/sh\necho 'cpp: no' >&2\nexit 3\n");
  chmod(s.path("args.sh").c_str(), 0755);
  chmod(s.path("fails.sh").c_str(), 0755);
  s.write("-x $(touch ran).f", "");
  Result r = expand({"-L", "b.lib", "--cpp-program", "./args.sh", "-DX=$(touch ran)", "-I", "a dir;touch ran",
                     "--", "-x $(touch ran).f"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "-traditional\n-std=c99\n-D__GFORTRAN__=1\n-DX=$(touch ran)\n-Ia dir;touch ran\n"
                   "./-x $(touch ran).f\n");
  EXPECT_FALSE(s.exists("ran"));
  struct FailCase {
    std::string program, err;
  };
  for (const FailCase &c : std::vector<FailCase>{
           {"./fails.sh", "cpp: no\nvelk expand: p.f: ./fails.sh ended with exit status 3; nothing written\n"},
           {"./none.sh", "velk expand: cannot run ./none.sh: No such file or directory\n"},
       }) {
    r = expand({"-L", "b.lib", "--cpp-program", c.program, "-o", "out.f", "p.f"});
    EXPECT_EQ(r.exit_code, 2) << c.program;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(s.exists("out.f"));
  }
}

TEST_F(ExpandTool, UsageAndFiles) {
  s.write("p.inc", "      include 'blk'\n");
  s.write("bad.lib", "not a library\n");
  struct UsageCase {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string try_help = "Try 'velk expand --help' for more information.\n";
  const std::vector<UsageCase> cases = {
      {{}, 2, "velk expand: give at least one SOURCE\n" + try_help},
      {{"--frob", "p.f"}, 2, "velk expand: unknown option '--frob'\n" + try_help},
      {{"p.f", "-L"}, 2, "velk expand: option '-L' needs LIBRARY\n" + try_help},
      {{"-M", "--list", "p.f"}, 2, "velk expand: -M and --list cannot be used together\n" + try_help},
      {{"-MT", "t", "p.f"}, 2, "velk expand: -MT needs -M or -MF\n" + try_help},
      {{"-MP", "p.f"}, 2, "velk expand: -MP needs -M or -MF\n" + try_help},
      {{"-DPAPI", "p.f"}, 2, "velk expand: -D, -U and -I need --cpp\n" + try_help},
      {{"--cpp", "-D", "", "p.f"}, 2, "velk expand: -D needs a value\n" + try_help},
      {{"--cpp-program", "", "p.f"}, 2, "velk expand: --cpp-program needs a PROGRAM\n" + try_help},
      {{"--max-lines", "0", "p.f"}, 2,
       "velk expand: --max-lines wants a number of lines from 1 to 1000000000, not '0'\n" + try_help},
      {{"--wait", "soon", "p.f"}, 2,
       "velk expand: --wait wants a number of seconds from 0 to 86400, not 'soon'\n" + try_help},
      {{"-L", "a.lib", "p.inc"}, 2,
       "velk expand: cannot tell the form of p.inc from its name: give --fixed-form or --free-form\n"},
      {{"-L", "a.lib", "nothere.f"}, 2, "velk expand: nothere.f: No such file or directory\n"},
      {{"-L", "a.lib", "-o", "./a.lib", "p.f"}, 2,
       "velk expand: ./a.lib is an input (a.lib): it would be replaced; nothing written\n"},
      {{"-L", "a.lib", "-MF", "p.f", "p.f"}, 2,
       "velk expand: p.f is an input (p.f): it would be replaced; nothing written\n"},
      {{"-L", "a.lib", "-L", "bad.lib", "p.f"}, 2,
       "velk expand: bad.lib: the size, 14 bytes, is no whole number of 80-byte records, and record 1 "
       "ends in no newline (velk check bad.lib tells more)\n"},
  };
  for (const UsageCase &c : cases) {
    Result r = expand(c.args);
    EXPECT_EQ(r.exit_code, c.status) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(s.read("p.f"), "      program p\n      include 'outer'\n      include 'n'\n      end\n");
  Result r = expand({"-L", "a.lib", "--fixed-form", "p.inc"});
  EXPECT_EQ(r.out, "      COMMON /BLK/ X, Y\n      REAL X, Y\n");
  r = expand({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: velk expand"), std::string::npos);
}

}  // namespace
}  // namespace velk_host_test
