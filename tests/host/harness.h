// harness.h -- velk run in a test's scratch directory (scratch_dir.h)
// through the shared runner (velk_runner.h).  Compiled once, into
// velk_host_harness, for every host test program.
#pragma once

#include <string>
#include <vector>

#include "library_records.h"
#include "scratch_dir.h"
#include "velk_runner.h"

namespace velk_host_test {

using velk_test::Process;
using velk_test::Result;
using velk_test::Invocation;

// A fresh directory for one test, removed with everything in it at the
// end; velk runs in work().  The one scratch directory of all tests.
using Scratch = velk_test::ScratchDir;

// Runs velk in s.work() with this standard input and these arguments, and
// waits for it.
Result run(const Scratch &s, const std::string &input, const std::vector<std::string> &args = {});
// The same with the runner's other settings (run.dir is set to s.work()).
Result run(const Scratch &s, Invocation run);
// Starts velk in s.work() with a pipe as its standard input.
Process spawn(const Scratch &s, const std::vector<std::string> &args = {});

// Takes flock(2) of operation (LOCK_SH, LOCK_EX) on fd for a test, trying
// for a second at most: false when another process holds the file, so that
// the test fails at once instead of hanging until its time-out.
bool lock_within_a_second(int fd, int operation);

// One library record of 80 columns as velk writes it, with its newline.
inline std::string record(const std::string &text) { return velk_test::text_record(text); }
// A line of exactly 80 characters as GET copies it, with its newline.
inline std::string copied(const std::string &text) { return velk_test::text_record(text); }

}  // namespace velk_host_test
