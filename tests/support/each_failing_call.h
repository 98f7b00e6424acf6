// each_failing_call.h -- a command run with each of its system calls
// failing in turn, for test programs linked with the library's objects.
//
// Every run is a child process (a failed call may end it through the unit
// service); the files are put back before each run.  After a run the
// library must read as before the command or as after it, and nothing
// else: as after it whenever the command went on to succeed.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "os_layer.h"
#include "test_support.h"

namespace velk_test {

// The calls that can fail with an errno and that the library makes on its
// files: each is failed in turn.
inline const std::initializer_list<os::Call> kFallibleCalls = {
    os::Call::kOpen,  os::Call::kRead,  os::Call::kPread,     os::Call::kWrite, os::Call::kPwrite,
    os::Call::kFtruncate, os::Call::kFstat, os::Call::kStat, os::Call::kMmap, os::Call::kLseek,
    os::Call::kFlock, os::Call::kFsync, os::Call::kFdatasync, os::Call::kSyncRange};

// prepare() puts the files back (in this process); command() runs the
// command in the child and returns true when it succeeded; view()
// describes the library as a user would see it (its inserts and header,
// or a word saying that it is not sound).  The calls of the kinds in
// which fail in turn with error, the first, then the second..., until a
// run in which the command finishes before the failing call comes.
// after_failure, when given, runs after the checks of each run in which a
// call failed.  Returns the number of runs in which a call failed.
template <class Prepare, class Command, class View>
long expect_each_failing_call_keeps_before_or_after(Prepare prepare, Command command, View view, int error,
                                                    std::initializer_list<os::Call> which = kFallibleCalls,
                                                    long limit = 400,
                                                    const std::function<void()> &after_failure = {}) {
  // Exits of the child: the unit service's end (2) and the stop codes of
  // a source that fails (16, 32) are ends of a command that failed.
  constexpr int kNotReached = 10, kSucceeded = 0, kFailed = 1;
  prepare();
  const std::string before = view();
  prepare();
  const ChildResult clean = run_in_child([&] { ::_exit(command() ? kSucceeded : kFailed); });
  EXPECT_EQ(clean.exit_code(), kSucceeded) << "the command fails with no call failing: " << clean.err;
  const std::string after = view();

  long failures = 0;
  for (long n = 0; n < limit; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails: " + strerror(error));
    prepare();
    const ChildResult r = run_in_child([&] {
      os::fail_at(n, error, which);
      const bool ok = command();
      ::_exit(os::state().countdown >= 0 ? kNotReached : ok ? kSucceeded : kFailed);
    });
    const std::string now = view();
    if (r.exit_code() == kNotReached) {
      EXPECT_EQ(now, after);
      return failures;
    }
    ++failures;
    const int code = r.exit_code();
    EXPECT_TRUE(code == kSucceeded || code == kFailed || code == 2 || code == 16 || code == 32)
        << r.exit_code() << " " << r.err;
    if (r.exit_code() == kSucceeded) {
      EXPECT_EQ(now, after);
    } else {
      EXPECT_TRUE(now == before || now == after) << now << "\nbefore: " << before << "\nafter:  " << after;
    }
    if (after_failure) after_failure();
  }
  ADD_FAILURE() << "the command still reached a failing call after " << limit << " calls";
  return failures;
}

}  // namespace velk_test
