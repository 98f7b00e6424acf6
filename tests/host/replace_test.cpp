// replace_test.cpp -- a file written beside its target and installed under
// its name: planted links are replaced, never written through; a failure
// leaves the target as it was.
#include "shared/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace {

using velk_host_test::Scratch;

// ASSERT_EQ returns only from the function it stands in, which must be void: after a short or
// failed write the test is marked failed, but its body goes on past put.
void put(host::NewFile &f, const std::string &text) {
  ASSERT_EQ(write(f.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// readlink adds no terminating null, so the string is built from the count it returns. A path that
// is missing or is not a link gives an empty string, and a link text over 4096 bytes would come
// back cut.
std::string link_target(const std::string &path) {
  char buf[4096];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

TEST(HostReplace, NewFileTakesTheNameAndTheOldOneTheBackupName) {
  Scratch s;
  s.write("lib", "old\n");
  chmod(s.path("lib").c_str(), 0640);
  host::NewFile f;
  std::string error;
  ASSERT_TRUE(host::create_beside(s.path("lib"), f, error)) << error;
  put(f, "new\n");
  ASSERT_TRUE(host::install(f, s.path("lib.bak"), error)) << error;
  EXPECT_EQ(s.read("lib"), "new\n");
  EXPECT_EQ(s.read("lib.bak"), "old\n");
  struct stat st;
  ASSERT_EQ(stat(s.path("lib").c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so the
  // 0640 given to the old file must have passed to the new one.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "lib.bak"}));
}

TEST(HostReplace, APlantedBackupLinkIsReplacedNotFollowed) {
  for (bool dangling : {false, true}) {
    Scratch s;
    s.write("lib", "old\n");
    if (!dangling) s.write("victim", "precious\n");
    // The link text is relative, so it resolves in the scratch directory. In the dangling pass a
    // write through the link would create victim there.
    ASSERT_EQ(symlink("victim", s.path("lib.bak").c_str()), 0);
    host::NewFile f;
    std::string error;
    ASSERT_TRUE(host::create_beside(s.path("lib"), f, error)) << error;
    put(f, "new\n");
    ASSERT_TRUE(host::install(f, s.path("lib.bak"), error)) << error;
    EXPECT_EQ(s.read("lib"), "new\n");
    EXPECT_EQ(s.read("lib.bak"), "old\n");
    EXPECT_EQ(link_target(s.path("lib.bak")), "");  // a file now, not a link
    if (dangling) {
      EXPECT_FALSE(s.exists("victim"));
    } else {
      EXPECT_EQ(s.read("victim"), "precious\n");
    }
  }
}

TEST(HostReplace, ATargetThatIsALinkKeepsNamingTheNewFile) {
  Scratch s;
  s.write("real", "old\n");
  ASSERT_EQ(symlink("real", s.path("lib").c_str()), 0);
  host::NewFile f;
  std::string error;
  ASSERT_TRUE(host::create_beside(s.path("lib"), f, error)) << error;
  put(f, "new\n");
  ASSERT_TRUE(host::install(f, "", error)) << error;
  // The link itself must survive: its text is unchanged, and the new contents are in the file it
  // points to.
  EXPECT_EQ(link_target(s.path("lib")), "real");
  EXPECT_EQ(s.read("real"), "new\n");
}

TEST(HostReplace, ADiscardedOrFailedFileLeavesTheTargetAsItWas) {
  Scratch s;
  s.write("lib", "old\n");
  host::NewFile f;
  std::string error;
  ASSERT_TRUE(host::create_beside(s.path("lib"), f, error)) << error;
  put(f, "half");
  host::discard(f);
  EXPECT_EQ(s.files(), std::vector<std::string>{"lib"});

  // The backup name is a directory: the old file cannot keep it, so nothing
  // changes and the new file is gone.
  ASSERT_EQ(mkdir(s.path("lib.bak").c_str(), 0755), 0);
  s.write("lib.bak/x", "x\n");
  // The same NewFile is used again after discard, so create_beside must accept one that was
  // already discarded.
  ASSERT_TRUE(host::create_beside(s.path("lib"), f, error)) << error;
  put(f, "new\n");
  EXPECT_FALSE(host::install(f, s.path("lib.bak"), error));
  EXPECT_NE(error.find("lib.bak"), std::string::npos) << error;
  EXPECT_EQ(s.read("lib"), "old\n");
  // The test does not call discard after the failed install, so install itself must have removed
  // the new file.
  EXPECT_EQ(s.files(), (std::vector<std::string>{"lib", "lib.bak"}));
}

}  // namespace
