// pack_test.cpp -- the library name after packs, the backup beside it,
// and the lock a session takes on the packed library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "harness.h"
#include "texts.h"

namespace velk_host_test {
namespace {

// The DIR report of a library holding B (2 lines) and nothing deleted.
std::string dir_of_b(int dirsize) {
  char used[8], size[8];
  snprintf(used, sizeof used, "%6d", dirsize + 1 + 2);
  snprintf(size, sizeof size, "%6d", dirsize);
  return std::string("\n NAME     LENGTH\n\n B            2\n\n NUMBER OF INSERTS:      1\n") +
         "      1 DIRECTORY LINE USED/" + size + " ALLOCATED.\n " + used +
         " LIBRARY RECORDS USED/999999 ALLOCATED.\n";
}

// What the library held before the first pack: A deleted, B live.
const std::string kBeforePack =
    "\n"
    " NAME     LENGTH\n"
    "\n"
    " B            2\n"
    "\n"
    " NUMBER OF INSERTS:      1\n"
    "      2 DIRECTORY LINES USED/     5 ALLOCATED.\n"
    "     11 LIBRARY RECORDS USED/999999 ALLOCATED.\n"
    "\n"
    " THERE ARE:      3 RECOVERABLE LIBRARY RECORDS.\n"
    "                 1 RECOVERABLE DIRECTORY RECORD.\n";

const std::string kMakeAB = kFresh + "ADD A two.txt\nADD B two.txt\nDEL A\n";

class PackTest : public testing::Test {
 protected:
  void SetUp() override {
    s.write("two.txt", kTwoInserts);
    ASSERT_EQ(run(s, kMakeAB).exit_code, 0);
    ASSERT_EQ(run(s, "DIR\n").out, kBeforePack);
  }
  Scratch s;
};

// A library named through a symbolic link: the link goes on naming the
// current library, and the backup stands beside the file it links to.
TEST_F(PackTest, LinkedLibraryNameFollowsThePack) {
  ASSERT_EQ(mkdir(s.path("data").c_str(), 0755), 0);
  ASSERT_EQ(rename(s.path("inserts.lib").c_str(), s.path("data/real.lib").c_str()), 0);
  ASSERT_EQ(symlink("data/real.lib", s.path("link.lib").c_str()), 0);
  Result r = run(s, "PAC 4\n", {"link.lib"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat(s.path("link.lib").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(run(s, "DIR\n", {"link.lib"}).out, dir_of_b(4));
  EXPECT_EQ(run(s, "DIR\n", {"data/real.lib.bak"}).out, kBeforePack);
}

// After its own pack a session holds no lock at its prompt, and each of
// its commands locks the packed file, which now has the library's name.
TEST_F(PackTest, AfterItsOwnPackASessionLocksThePackedLibrary) {
  Process first = spawn(s);
  feed(first, "PAC 4\n");
  ASSERT_TRUE(wait_for_output(first, "LIBRARY PACKED"));
  Result other = run(s, "", {"--wait", "0", "-s", "two.txt", "-c", "ADD C"});
  EXPECT_EQ(other.exit_code, 0) << other.err;

  int holder = open(s.path("inserts.lib").c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(lock_within_a_second(holder, LOCK_EX));
  feed(first, "CHE C\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ifstream out(first.out_file);
  const std::string so_far((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  EXPECT_EQ(so_far.find("INSERT C"), std::string::npos) << "CHE did not wait for the lock";
  close(holder);
  ASSERT_TRUE(wait_for_output(first, " INSERT C FOUND: 3 LINES\n"));

  Result done = finish(first);
  EXPECT_EQ(done.exit_code, 0) << done.err;
  EXPECT_EQ(run(s, "DIR\n", {"inserts.lib.bak"}).out, kBeforePack);
}

}  // namespace
}  // namespace velk_host_test
