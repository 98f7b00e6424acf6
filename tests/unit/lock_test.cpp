// lock_test.cpp -- units with shared access: no lock at connect, the
// shared and exclusive locks a host takes around its commands, waiting for
// them, and the unit's view of a file that other processes changed while
// it held no lock.
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>

#include <string>

#include "platform/platform.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

class SharedUnit : public VelkTest {
 protected:
  void SetUp() override {
    VelkTest::SetUp();
    write_file("lib", text_records({"ONE", "TWO"}));
    ASSERT_EQ(velk_unit_share(19, 1), VELK_UNIT_OK);
    ASSERT_EQ(velk_unit_open_direct(19, "lib"), VELK_UNIT_OK);
  }
  static std::string get(int32_t unit, int64_t rec) {
    const char *r = nullptr;
    if (platform::read_record(unit, rec, &r) != 0) return "<error>";
    return std::string(r, 80);
  }
};

// Another process's own connection to lib with shared access, which tries
// the lock once in mode and exits with the result.
int other_process_locks(int mode, int64_t timeout_ms = 0) {
  return run_in_child([mode, timeout_ms] {
           if (velk_unit_share(31, 1) != VELK_UNIT_OK || velk_unit_open_direct(31, "lib") != VELK_UNIT_OK) _exit(99);
           _exit(velk_unit_lock(31, mode, timeout_ms));
         }).exit_code();
}

TEST_F(SharedUnit, ConnectingTakesNoLockAndTheLocksExcludeAsTheirModesSay) {
  // Not even a unit without shared access finds the file taken.
  EXPECT_EQ(run_in_child([] { _exit(velk_unit_open_direct(31, "lib")); }).exit_code(), VELK_UNIT_OK);
  const struct {
    int held;  // 0: none
    int asked;
    int expected;
  } rows[] = {
      {0, VELK_LOCK_SHARED, VELK_UNIT_OK},
      {0, VELK_LOCK_EXCLUSIVE, VELK_UNIT_OK},
      {VELK_LOCK_SHARED, VELK_LOCK_SHARED, VELK_UNIT_OK},
      {VELK_LOCK_SHARED, VELK_LOCK_EXCLUSIVE, VELK_UNIT_ETIMEDOUT},
      {VELK_LOCK_EXCLUSIVE, VELK_LOCK_SHARED, VELK_UNIT_ETIMEDOUT},
      {VELK_LOCK_EXCLUSIVE, VELK_LOCK_EXCLUSIVE, VELK_UNIT_ETIMEDOUT},
  };
  for (const auto &row : rows) {
    if (row.held) {
      ASSERT_EQ(velk_unit_lock(19, row.held, 0), VELK_UNIT_OK);
    }
    EXPECT_EQ(other_process_locks(row.asked), row.expected) << row.held << " " << row.asked;
    // While it is held, a unit connected the old way cannot connect.
    if (row.held) {
      EXPECT_EQ(run_in_child([] { _exit(velk_unit_open_direct(31, "lib")); }).exit_code(), VELK_UNIT_EBUSY);
    }
    ASSERT_EQ(velk_unit_unlock(19), VELK_UNIT_OK);
  }
  EXPECT_EQ(read_file("lib"), text_records({"ONE", "TWO"}));
}

int64_t elapsed_ms(const timespec &from) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - from.tv_sec) * 1000 + (now.tv_nsec - from.tv_nsec) / 1000000;
}

TEST_F(SharedUnit, AWaiterGivesUpWhenItsTimeIsUpAndIsLetInWhenTheHolderLetsGo) {
  ASSERT_EQ(velk_unit_lock(19, VELK_LOCK_EXCLUSIVE, 0), VELK_UNIT_OK);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(other_process_locks(VELK_LOCK_SHARED, 300), VELK_UNIT_ETIMEDOUT);
  EXPECT_GE(elapsed_ms(start), 300);

  // A waiter with time to spare (and one without a limit) gets the lock
  // once the holder gives it back.
  for (int64_t timeout : {int64_t{20000}, int64_t{-1}}) {
    if (timeout < 0) {
      ASSERT_EQ(velk_unit_lock(19, VELK_LOCK_EXCLUSIVE, 0), VELK_UNIT_OK);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (velk_unit_share(31, 1) != VELK_UNIT_OK || velk_unit_open_direct(31, "lib") != VELK_UNIT_OK) _exit(99);
      _exit(velk_unit_lock(31, VELK_LOCK_EXCLUSIVE, timeout));
    }
    usleep(200 * 1000);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the waiter did not wait";
    ASSERT_EQ(velk_unit_unlock(19), VELK_UNIT_OK);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), VELK_UNIT_OK) << timeout;
  }
}

// Between two locks another process grows the file, then cuts it back: the
// next lock shows the records as they are now, and none that is gone.
TEST_F(SharedUnit, EachLockSeesTheFileAsOtherProcessesLeftIt) {
  ASSERT_EQ(velk_unit_lock(19, VELK_LOCK_SHARED, 0), VELK_UNIT_OK);
  EXPECT_EQ(get(19, 2), record("TWO"));
  EXPECT_EQ(get(19, 3), "<error>");
  ASSERT_EQ(velk_unit_unlock(19), VELK_UNIT_OK);

  auto other_writes = [](int64_t rec, const char *text) {
    return run_in_child([rec, text] {
             if (velk_unit_share(31, 1) != VELK_UNIT_OK || velk_unit_open_direct(31, "lib") != VELK_UNIT_OK) _exit(99);
             if (velk_unit_lock(31, VELK_LOCK_EXCLUSIVE, 0) != VELK_UNIT_OK) _exit(98);
             platform::write_record(31, rec, record(text).c_str());
             _exit(velk_unit_unlock(31));
           }).exit_code();
  };
  ASSERT_EQ(other_writes(4, "FOUR"), 0);
  ASSERT_EQ(velk_unit_lock(19, VELK_LOCK_SHARED, 0), VELK_UNIT_OK);
  EXPECT_EQ(get(19, 3), std::string(80, ' '));
  EXPECT_EQ(get(19, 4), record("FOUR"));
  ASSERT_EQ(velk_unit_unlock(19), VELK_UNIT_OK);

  ASSERT_EQ(truncate("lib", 81), 0);
  ASSERT_EQ(velk_unit_lock(19, VELK_LOCK_EXCLUSIVE, 0), VELK_UNIT_OK);
  EXPECT_EQ(get(19, 1), record("ONE"));
  EXPECT_EQ(get(19, 2), "<error>");  // not a read past the end of the mapping
  // A record written now goes where the file ends now.
  platform::write_record(19, 2, record("NEW").c_str());
  ASSERT_EQ(velk_unit_unlock(19), VELK_UNIT_OK);
  EXPECT_EQ(read_file("lib"), text_records({"ONE", "NEW"}));
}

// A file that was empty when the unit connected takes the form it was
// given by the process that wrote it first.
TEST_F(SharedUnit, AFileEmptyAtConnectTakesTheFormItWasWrittenIn) {
  write_file("empty", "");
  ASSERT_EQ(velk_unit_share(20, 1), VELK_UNIT_OK);
  ASSERT_EQ(velk_unit_open_direct(20, "empty"), VELK_UNIT_OK);
  write_file("empty", record("RAW1") + record("RAW2"));
  ASSERT_EQ(velk_unit_lock(20, VELK_LOCK_SHARED, 0), VELK_UNIT_OK);
  EXPECT_EQ(get(20, 2), record("RAW2"));
  ASSERT_EQ(velk_unit_unlock(20), VELK_UNIT_OK);

  write_file("empty", "");
  ASSERT_EQ(velk_unit_close(20), VELK_UNIT_OK);
  ASSERT_EQ(velk_unit_open_direct(20, "empty"), VELK_UNIT_OK);
  write_file("empty", std::string(100, 'x'));  // neither form
  EXPECT_EQ(velk_unit_lock(20, VELK_LOCK_SHARED, 0), VELK_UNIT_EFORM);
  // Refused, the lock is not kept.
  EXPECT_EQ(run_in_child([] {
              int fd = open("empty", O_RDONLY);
              _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
            }).exit_code(),
            0);
}

TEST_F(SharedUnit, ResultsOfTheLockCalls) {
  // A file system without locks, and a lock that fails for another reason.
  const struct {
    int error;
    int expected;
  } faults[] = {{ENOLCK, VELK_UNIT_ENOLOCK}, {EOPNOTSUPP, VELK_UNIT_ENOLOCK}, {ENOSYS, VELK_UNIT_ENOLOCK},
                {EBADF, VELK_UNIT_EIO}};
  for (const auto &f : faults) {
    velk_test::os::fail_every(f.error, {velk_test::os::Call::kFlock});
    EXPECT_EQ(velk_unit_lock(19, VELK_LOCK_SHARED, 100), f.expected) << f.error;
  }
  velk_test::os::fail_every(0, {velk_test::os::Call::kFlock});

  EXPECT_EQ(velk_unit_lock(19, 0, 0), VELK_UNIT_EINVAL);
  EXPECT_EQ(velk_unit_lock(19, 3, 0), VELK_UNIT_EINVAL);
  EXPECT_EQ(velk_unit_lock(21, VELK_LOCK_SHARED, 0), VELK_UNIT_ENOTCONN);
  EXPECT_EQ(velk_unit_unlock(21), VELK_UNIT_ENOTCONN);
  // Sharing is chosen before connecting, and a unit connected without it
  // holds its file alone: it has no lock to take or give back.
  EXPECT_EQ(velk_unit_share(19, 0), VELK_UNIT_ECONN);
  ASSERT_EQ(velk_unit_open_direct(22, "other"), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_lock(22, VELK_LOCK_SHARED, 0), VELK_UNIT_ECONN);
  EXPECT_EQ(velk_unit_unlock(22), VELK_UNIT_ECONN);
  EXPECT_EQ(velk_unit_share(-1LL << 40, 1), VELK_UNIT_OK);  // the low 32 bits: unit 0
  // Sharing stays with the unit across connections.
  ASSERT_EQ(velk_unit_close(19), VELK_UNIT_OK);
  ASSERT_EQ(velk_unit_open_direct(19, "lib"), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_lock(19, VELK_LOCK_SHARED, 0), VELK_UNIT_OK);
  EXPECT_STRNE(velk_unit_strerror(VELK_UNIT_ETIMEDOUT), "unknown result");
  EXPECT_STRNE(velk_unit_strerror(VELK_UNIT_ENOLOCK), "unknown result");
}

}  // namespace
