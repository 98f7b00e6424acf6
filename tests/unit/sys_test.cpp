// sys_test.cpp -- the system-call wrappers and the table they go through:
// whole transfers, what a write of nothing means, and a connection whose
// pending output cannot be handed over.
#include <errno.h>
#include <fcntl.h>

#include <string>

#include "platform/os.h"
#include "platform/platform.h"
#include "platform/sys.h"
#include "velk_state.h"

namespace {

using velk_test::read_file;

class PlatformSys : public velk_test::VelkTest {};

// A system that takes at most one byte a call, or none at all.
ssize_t one_byte_write(int fd, const void *buf, size_t size) { return ::write(fd, buf, size > 0 ? 1 : 0); }
ssize_t one_byte_pwrite(int fd, const void *buf, size_t size, off_t at) {
  return ::pwrite(fd, buf, size > 0 ? 1 : 0, at);
}
ssize_t nothing_write(int, const void *, size_t) { return 0; }
ssize_t nothing_pwrite(int, const void *, size_t, off_t) { return 0; }
long g_calls = 0;
ssize_t counted_write(int fd, const void *buf, size_t size) {
  ++g_calls;
  return ::write(fd, buf, size);
}
ssize_t counted_pwrite(int fd, const void *buf, size_t size, off_t at) {
  ++g_calls;
  return ::pwrite(fd, buf, size, at);
}

TEST_F(PlatformSys, WriteAndPwriteAgreeOnShortAndEmptyWrites) {
  namespace sys = platform::sys;
  const struct {
    const char *system;
    decltype(platform::os::Table::write) write;
    decltype(platform::os::Table::pwrite) pwrite;
    size_t size;
    ssize_t result;  // of both calls
    int error;
    std::string file;
  } cases[] = {
      {"one byte a call", one_byte_write, one_byte_pwrite, 5, 5, 0, "abcde"},
      {"nothing taken", nothing_write, nothing_pwrite, 5, -1, EIO, ""},
      {"a write of nothing", counted_write, counted_pwrite, 0, 0, 0, ""},
  };
  for (const auto &c : cases) {
    for (bool positioned : {false, true}) {
      SCOPED_TRACE(std::string(c.system) + (positioned ? ", pwrite_full" : ", write_full"));
      velk_test::os::reset();
      platform::os::g_os.write = c.write;
      platform::os::g_os.pwrite = c.pwrite;
      g_calls = 0;
      const int fd = sys::open_file("out", O_RDWR | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      errno = 0;
      const ssize_t r = positioned ? sys::pwrite_full(fd, "abcde", c.size, 0) : sys::write_full(fd, "abcde", c.size);
      const int error = errno;
      sys::close_fd(fd);
      platform::os::g_os = platform::os::kSystem;
      EXPECT_EQ(r, c.result);
      if (c.result < 0) {
        EXPECT_EQ(error, c.error);
      }
      if (c.size == 0) {
        EXPECT_EQ(g_calls, 0) << "a write of nothing calls the system";
      }
      EXPECT_EQ(read_file("out"), c.file);
    }
  }
}

// Connecting a unit again hands its pending output over first; when that
// fails the unit keeps its connection and its output, and the call says so.
TEST_F(PlatformSys, AFailedHandOverKeepsTheConnectionAndItsOutput) {
  ASSERT_EQ(velk_unit_open_write(40, "first", 0), VELK_UNIT_OK);
  platform::write_line(40, "pending", 7);
  velk_test::write_file("second", "x\n");
  velk_test::write_file("empty", "");
  for (auto connect : {+[] { return velk_unit_open_read(40, "second"); },
                       +[] { return velk_unit_open_write(40, "second", 1); },
                       +[] { return velk_unit_open_direct(40, "empty"); }}) {
    velk_test::os::fail_write_at(0, ENOSPC);
    EXPECT_EQ(connect(), VELK_UNIT_EIO);
    char name[64];
    EXPECT_EQ(velk_unit_connected(40, name, sizeof name), VELK_UNIT_WRITE);
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(read_file("first"), "");
  }
  velk_test::os::reset();
  EXPECT_EQ(velk_unit_flush(40), VELK_UNIT_OK);
  EXPECT_EQ(read_file("first"), "pending\n");
  EXPECT_EQ(read_file("second"), "x\n");
}

}  // namespace
