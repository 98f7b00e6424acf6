// files_test.cpp -- the user's files: the insert source (-s, the file word
// of ADD and REP), the output of GET (-o, its file word), and what happens
// when a source is forgotten or cannot be read.
#include <gtest/gtest.h>

#include "harness.h"
#include "texts.h"

namespace velk_host_test {
namespace {

const std::string kA = copied("FIRST LINE") + copied(" SECOND LINE") + copied("END");
const std::string kB = copied("ZETA") + copied("END");

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    s.write("two.txt", kTwoInserts);
    s.write("one.txt", "one\nEND\n");
  }
  Scratch s;
};

// -s connects the source; a file word naming it again goes on reading it
// after its last END line instead of starting it over.
TEST_F(FilesTest, SourceOptionAndTheSameFileWordGoOnAfterTheLastEnd) {
  Result r = run(s, kFresh + "ADD A\nADD B two.txt\nGET A\nGET B\n", {"-s", "two.txt"});
  EXPECT_EQ(r.out, kFreshOut + " INSERT A ADDED: 3 LINES\n INSERT B ADDED: 2 LINES\n" + kA +
                       " INSERT A COPIED: 3 LINES\n" + kB + " INSERT B COPIED: 2 LINES\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Another file word reconnects the source, and naming the first file again
// starts it over from its first line.
TEST_F(FilesTest, OtherFileWordReconnectsFromTheFirstLine) {
  Result r = run(s, kFresh + "ADD A two.txt\nADD B one.txt\nADD C two.txt\nGET C\nADD D\n");
  EXPECT_EQ(r.out, kFreshOut + " INSERT A ADDED: 3 LINES\n INSERT B ADDED: 2 LINES\n" +
                       " INSERT C ADDED: 3 LINES\n" + kA + " INSERT C COPIED: 3 LINES\n" +
                       " INSERT D ADDED: 2 LINES\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(FilesTest, FileWordKeepsItsCase) {
  s.write("Mixed.TXT", "mixed\nEND\n");
  Result r = run(s, kFresh + "ADD M Mixed.TXT\nGET M Out.Txt\n");
  EXPECT_EQ(r.out, kFreshOut + " INSERT M ADDED: 2 LINES\n INSERT M COPIED TO Out.Txt: 2 LINES\n");
  EXPECT_EQ(s.read("Out.Txt"), copied("MIXED") + copied("END"));
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// GET's file word replaces the file and stays connected: a later GET
// without one writes after it.
TEST_F(FilesTest, GetFileWordReplacesTheFileAndStaysConnected) {
  s.write("out.txt", "old contents\n");
  Result r = run(s, kFresh + "ADD A two.txt\nADD B two.txt\nGET B out.txt\nGET A out.txt\nGET B\n");
  EXPECT_EQ(r.out, kFreshOut + " INSERT A ADDED: 3 LINES\n INSERT B ADDED: 2 LINES\n" +
                       " INSERT B COPIED TO out.txt: 2 LINES\n" +
                       " INSERT A COPIED TO out.txt: 3 LINES\n" +
                       " INSERT B COPIED TO out.txt: 2 LINES\n");
  EXPECT_EQ(s.read("out.txt"), kA + kB);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(FilesTest, OutputOption) {
  Result r = run(s, kFresh + "ADD A two.txt\nGET A\n", {"-o", "copy.txt"});
  EXPECT_EQ(r.out, kFreshOut + " INSERT A ADDED: 3 LINES\n INSERT A COPIED TO copy.txt: 3 LINES\n");
  EXPECT_EQ(s.read("copy.txt"), kA);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(FilesTest, GetDoesNotWriteOverTheLibrary) {
  ASSERT_EQ(run(s, kFresh + "ADD A two.txt\n").exit_code, 0);
  const std::string library = s.read("inserts.lib");
  Result r = run(s, "GET A inserts.lib\nGET A ./inserts.lib\n");
  EXPECT_EQ(r.out,
            " inserts.lib IS A LIBRARY FILE: GET DOES NOT WRITE OVER IT\n"
            " ./inserts.lib IS A LIBRARY FILE: GET DOES NOT WRITE OVER IT\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(s.read("inserts.lib"), library);
  EXPECT_EQ(run(s, "", {"-o", "inserts.lib"}).exit_code, 2);
  EXPECT_EQ(s.read("inserts.lib"), library);
}

// ADD and REP with no source are answered without calling the routine: the
// session goes on, and REP has not deleted the insert it names.
TEST_F(FilesTest, ForgottenSourceNeverEndsTheSession) {
  ASSERT_EQ(run(s, kFresh + "ADD A two.txt\n").exit_code, 0);
  Result r = run(s, "ADD B\nREP A\nADD\nCHE A\n");
  EXPECT_EQ(r.out,
            " NO INSERT SOURCE FOR INSERT B: TYPE ADD B <FILE>, OR START VELK WITH -s <FILE>\n"
            " NO INSERT SOURCE FOR INSERT A: TYPE REP A <FILE>, OR START VELK WITH -s <FILE>\n"
            " NO INSERT SOURCE FOR ADD: TYPE ADD <INSERT NAME> <FILE>, OR START VELK WITH -s "
            "<FILE>\n"
            " INSERT A FOUND: 3 LINES\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

// A source that cannot be read is refused; the source connected before
// stays connected and goes on where it was.
TEST_F(FilesTest, UnreadableSourceKeepsThePreviousOne) {
  Result r = run(s, kFresh + "ADD A two.txt\nADD B nosuch.txt\nADD C .\nADD B\nGET B\n");
  EXPECT_EQ(r.out, kFreshOut + " INSERT A ADDED: 3 LINES\n" +
                       " CANNOT READ INSERT SOURCE nosuch.txt: NO SUCH FILE OR DIRECTORY\n" +
                       " CANNOT READ INSERT SOURCE .: IS A DIRECTORY\n" +
                       " INSERT B ADDED: 2 LINES\n" + kB + " INSERT B COPIED: 2 LINES\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
}

TEST_F(FilesTest, UnreadableSourceOptionEndsBeforeTheLibraryIsTouched) {
  Result r = run(s, "", {"-s", "nosuch.txt"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("nosuch.txt"), std::string::npos) << r.err;
  EXPECT_FALSE(s.exists("inserts.lib"));
}

}  // namespace
}  // namespace velk_host_test
