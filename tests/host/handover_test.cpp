// handover_test.cpp -- what velk says before it waits for input is on its
// standard output by then: INI's question before the answer is read, the
// host's note about ADD's long name before the source is read (the
// system's own warnings come when it files, after the source is read).  Each is checked
// against a velk whose input has not arrived yet.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "texts.h"

namespace velk_host_test {
namespace {

// How long a test waits for output velk should already have handed over.
constexpr int kPatience = 10;

TEST(Handover, IniQuestionIsSeenBeforeTheAnswerIsSent) {
  Scratch s;
  Process p = spawn(s);
  velk_test::feed(p, "INI 3\n");
  EXPECT_TRUE(velk_test::wait_for_output(p, kNotice + kQuestion, kPatience)) << "no question before the answer";
  velk_test::feed(p, "y\n");
  const Result r = velk_test::finish(p);
  EXPECT_EQ(r.out, kNotice + kQuestion + " LIBRARY INITIALIZED WITH 3 DIRECTORY RECORDS\n");
  EXPECT_EQ(r.exit_code, 0) << r.describe();
}

// Opens a FIFO for writing once velk has opened it for reading.
int open_writer(const std::string &fifo) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPatience);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    if (errno != ENXIO) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

TEST(Handover, AddWarningsAboutALongNameAreSeenBeforeTheSourceIsRead) {
  Scratch s;
  ASSERT_EQ(run(s, kFresh).exit_code, 0);
  ASSERT_EQ(mkfifo(s.path("source").c_str(), 0600), 0);
  Process p = spawn(s);
  velk_test::feed(p, "ADD ABCDEFGH source\n");
  const int writer = open_writer(s.path("source"));
  ASSERT_GE(writer, 0) << "velk never opened the source";
  const std::string note = "velk: ADD ABCDEFGH: an insert name has at most six characters: ADD uses insert ABCDEF\n";
  EXPECT_TRUE(velk_test::wait_for_error(p, note, kPatience)) << "no note before the first source line";
  const std::string lines = "first\nEND\n";
  EXPECT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(writer);
  const Result r = velk_test::finish(p);
  EXPECT_EQ(r.out,
            " INSERT NAME GREATER THAN 6 CHARACTERS\n"
            " NAME WILL BE TRUNCATED. SPECIFIED NAME IS: ABCDEFGH\n"
            " INSERT ABCDEF ADDED: 2 LINES\n");
  EXPECT_EQ(r.exit_code, 0) << r.describe();
}

}  // namespace
}  // namespace velk_host_test
