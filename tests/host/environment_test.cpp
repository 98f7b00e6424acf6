// environment_test.cpp -- the defaults from the environment, through the
// built program: VELK_LIBRARY as the session's library and as the LIBRARY
// a tool may leave out, VELK_PATH as the -L list of velk expand; an empty
// variable counts as unset, and what is given on the command line wins.
#include <gtest/gtest.h>

#include "harness.h"

namespace velk_host_test {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct EnvCase {
  Env env;
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

TEST(Environment, GivesTheDefaultLibraries) {
  Scratch s;
  s.write("x.txt", "      integer x\nEND\n");
  s.write("y.txt", "      integer y\nEND\n");
  for (const auto &[lib, add] : {std::pair{"a.lib", "ADD X x.txt\n"}, std::pair{"b.lib", "ADD Y y.txt\n"}}) {
    const Result r = run(s, std::string("INI 5\ny\n") + add, {lib});
    ASSERT_EQ(r.exit_code, 0) << r.describe();
  }
  s.write("p.f", "      include 'y'\n");
  auto try_help = [](const std::string &tool) { return "Try 'velk " + tool + " --help' for more information.\n"; };
  const std::string a = "VELK_LIBRARY", p = "VELK_PATH";
  const std::vector<EnvCase> cases = {
      // The session.
      {{{a, "a.lib"}}, {"-q", "-c", "NUM"}, 0, "1\n", ""},
      {{{a, "a.lib"}}, {"-q", "-c", "CHE Y", "b.lib"}, 0, "", ""},
      {{{a, ""}}, {"-q", "-c", "NUM"}, 3, "",
       "velk: there is no library inserts.lib; to make one, type INI and a directory size, or run: "
       "velk -y -c 'INI 20' inserts.lib\n"},
      // The tools whose LIBRARY may be left out, and import, which always
      // wants it.
      {{{a, "b.lib"}}, {"check"}, 0, "b.lib: sound: 8 text records; 1 of 5 directory lines in use; 1 insert, 0 deleted\n", ""},
      {{{a, ""}}, {"check"}, 2, "", "velk check: give one LIBRARY\n" + try_help("check")},
      {{{a, "a.lib"}}, {"grep", "-i", "integer"}, 0, "X:      INTEGER X\n", ""},
      {{{a, "a.lib"}}, {"grep", "-i", "-e", "integer"}, 0, "X:      INTEGER X\n", ""},
      {{{a, "a.lib"}}, {"grep", "integer", "b.lib"}, 1, "", ""},
      {{{a, ""}}, {"grep", "-e", "INTEGER"}, 2, "", "velk grep: give LIBRARY\n" + try_help("grep")},
      {{{a, "a.lib"}}, {"export", "out"}, 0, "", ""},
      {{{a, "a.lib"}}, {"snapshot", "a.snap"}, 0, "", ""},
      {{}, {"snapshot", "a.snap"}, 2, "", "velk snapshot: give LIBRARY and COPY\n" + try_help("snapshot")},
      {{{a, "a.lib"}}, {"import", "out"}, 2, "", "velk import: give LIBRARY and DIR\n" + try_help("import")},
      // velk expand: -L, else VELK_PATH, else VELK_LIBRARY.
      {{{p, "a.lib::b.lib:"}}, {"expand", "p.f"}, 0, "      INTEGER Y\n", ""},
      {{{p, "b.lib"}}, {"expand", "-L", "a.lib", "p.f"}, 1, "",
       "p.f:1: insert Y is in none of a.lib\n"},
      {{{p, ""}, {a, "b.lib"}}, {"expand", "p.f"}, 0, "      INTEGER Y\n", ""},
      {{{p, ":"}, {a, "a.lib"}}, {"expand", "p.f"}, 1, "", "p.f:1: insert Y is in none of a.lib\n"},
  };
  for (const EnvCase &c : cases) {
    Invocation inv(s.work(), c.args);
    inv.env = c.env;
    const Result r = run(s, inv);
    const std::string what = testing::PrintToString(c.args) + " with " + testing::PrintToString(c.env);
    EXPECT_EQ(r.exit_code, c.status) << what << "\n" << r.describe();
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  EXPECT_EQ(s.read("a.snap"), s.read("a.lib"));
  EXPECT_TRUE(s.exists("out/x.inc"));
  EXPECT_FALSE(s.exists("inserts.lib"));
}

}  // namespace
}  // namespace velk_host_test
