// library_view_test.cpp -- the tools' read-only view of a library: both
// file forms, a name filed twice, the libraries it refuses, and its wait
// for a command that writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "harness.h"
#include "tools/library_view.h"
#include "texts.h"

namespace velk_host_test {
namespace {

using velk_test::records_image;

using host::Entry;
using host::LibraryView;

std::vector<std::string> lines_of(const LibraryView &v, const Entry &e) {
  std::vector<std::string> out;
  for (int64_t i = 0; i < e.count; ++i) out.emplace_back(v.line(e, i), host::trimmed_length(v.line(e, i)));
  return out;
}

TEST(LibraryView, ReadsTheLiveInsertsOfBothFormsInDirectoryOrder) {
  // Z filed first, then A deleted, then B, then Z filed again by a replace
  // that stopped before it deleted the old text: Z reads as its first entry.
  const std::vector<std::string> records = {
      velk_test::header(4, 6, 13, 4),      velk_test::dir_line("Z", 6, 2),        velk_test::dir_line(" EMPTY", 0, 1),
      velk_test::dir_line("B", 9, 2),       velk_test::dir_line("Z", 11, 2),       velk_test::record("Z ONE"),
      velk_test::record("END"),              velk_test::record("A OLD"),             velk_test::record("  B  LINE   "),
      velk_test::record("END"),              velk_test::record("Z NEW"),             velk_test::record("END")};
  for (bool text : {false, true}) {
    Scratch s;
    s.write("lib", records_image(records, text));
    LibraryView v;
    std::string error;
    ASSERT_TRUE(v.open(s.path("lib"), error)) << error;
    EXPECT_EQ(v.report().text, text);
    ASSERT_EQ(v.inserts().size(), 2u);
    EXPECT_EQ(host::trimmed_name(v.inserts()[0].name), "Z");
    EXPECT_EQ(lines_of(v, v.inserts()[0]), (std::vector<std::string>{"Z ONE", "END"}));
    EXPECT_EQ(host::trimmed_name(v.inserts()[1].name), "B");
    EXPECT_EQ(lines_of(v, v.inserts()[1]), (std::vector<std::string>{"  B  LINE", "END"}));
  }
}

TEST(LibraryView, ReadsWhatTheLibrarianFiled) {
  Scratch s;
  s.write("two.txt", kTwoInserts);
  ASSERT_EQ(run(s, kFresh + "ADD A two.txt\nADD B two.txt\n").exit_code, 0);
  LibraryView v;
  std::string error;
  ASSERT_TRUE(v.open(s.path("inserts.lib"), error)) << error;
  ASSERT_EQ(v.inserts().size(), 2u);
  EXPECT_EQ(lines_of(v, v.inserts()[0]), (std::vector<std::string>{"FIRST LINE", " SECOND LINE", "END"}));
  EXPECT_EQ(lines_of(v, v.inserts()[1]), (std::vector<std::string>{"ZETA", "END"}));
}

TEST(LibraryView, RefusesWhatIsNoSoundLibrary) {
  struct Case {
    const char *what;
    std::string content;  // what the file holds (none when missing or a directory)
    bool make_dir;
    const char *expected;  // part of the message
  };
  const Case cases[] = {
      {"missing", "", false, "cannot open"},
      {"directory", "", true, "not a regular file"},
      {"empty", "", false, "the file is empty"},
      {"overlap", records_image({velk_test::header(2, 4, 6, 2), velk_test::dir_line("A", 4, 2), velk_test::dir_line("B", 5, 1), velk_test::record("X"), velk_test::record("END")}, true),
       false, "overlaps"},
  };
  for (const Case &c : cases) {
    Scratch s;
    const std::string path = s.path("lib");
    if (c.make_dir) {
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    } else if (std::string(c.what) != "missing") {
      s.write("lib", c.content);
    }
    LibraryView v;
    std::string error;
    EXPECT_FALSE(v.open(path, error)) << c.what;
    EXPECT_NE(error.find(path + ": "), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
  }
}

// The view waits for a command that writes: up to its time, then gives up;
// a library packed meanwhile is followed to the file that has its name.
TEST(LibraryView, WaitsForACommandThatWritesAndFollowsAPack) {
  Scratch s;
  s.write("two.txt", kTwoInserts);
  ASSERT_EQ(run(s, kFresh + "ADD A two.txt\nADD B two.txt\nDEL A\n").exit_code, 0);
  const std::string path = s.path("inserts.lib");
  int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(lock_within_a_second(holder, LOCK_EX));
  {
    LibraryView v;
    std::string error;
    EXPECT_FALSE(v.open(path, error, 0));
    EXPECT_TRUE(v.timed_out());
    EXPECT_EQ(error, path + ": in use by another process");
  }
  // The view waits on the old file while the packer, holding it, gives the
  // name to a new one.
  LibraryView v;
  std::string error;
  bool opened = false;
  std::thread reader([&] { opened = v.open(path, error, 30); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(rename(path.c_str(), s.path("old.lib").c_str()), 0);
  ASSERT_EQ(run(s, "", {"-s", "two.txt", "-c", "INI 3", "-c", "y", "-c", "ADD C"}).exit_code, 0);
  close(holder);
  reader.join();
  ASSERT_TRUE(opened) << error;
  ASSERT_EQ(v.inserts().size(), 1u);
  EXPECT_EQ(host::trimmed_name(v.inserts()[0].name), "C");
}

}  // namespace
}  // namespace velk_host_test
