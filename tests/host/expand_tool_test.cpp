// expand_tool_test.cpp -- velk expand end to end, on libraries that velk
// itself filed: the expanded source on standard output or in OUTPUT (and
// no OUTPUT after a failure), the make rule, the list of inserts, the
// default library, and the usage errors with their exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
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
  struct RuleCase {
    std::vector<std::string> args;
    std::string out;
    std::string file;  // deps, when -MF names it
  };
  const std::vector<RuleCase> cases = {
      {{"-M", "p.f"}, "p.o: p.f a.lib b.lib\n", ""},
      {{"-M", "only a.f"}, "only\\ a.o: only\\ a.f a.lib\n", ""},
      {{"-M", "-MT", "x.f", "-MT", "y", "p.f", "only a.f"}, "x.f y: p.f only\\ a.f a.lib b.lib\n", ""},
      {{"-M", "-MF", "deps", "p.f"}, "", "p.o: p.f a.lib b.lib\n"},
      {{"-o", "out.f", "-MF", "deps", "p.f"}, "", "out.f: p.f a.lib b.lib\n"},
      {{"-MFdeps", "-MT", "t", "p.f"}, kExpanded, "t: p.f a.lib b.lib\n"},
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
      {{"--frob", "p.f"}, 2, "velk expand: unknown option --frob\n" + try_help},
      {{"p.f", "-L"}, 2, "velk expand: -L needs a value\n" + try_help},
      {{"-M", "--list", "p.f"}, 2, "velk expand: -M and --list cannot be used together\n" + try_help},
      {{"-MT", "t", "p.f"}, 2, "velk expand: -MT needs -M or -MF\n" + try_help},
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
