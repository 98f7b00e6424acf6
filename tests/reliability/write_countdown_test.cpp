// write_countdown_test.cpp -- INI, DEL and PAC with each of their system
// calls failing in turn (as a full disk, a failing device or a file system
// without locks would fail them).
//
// Each run is a child process; a failed call may end it with the unit
// service's report.  Afterwards the library passes the check and reads as
// before the command or as after it, and nothing else.  A pack never
// writes the current library, and the pair's other file, however far a
// failed pack got, can be packed onto again.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "check.h"
#include "each_failing_call.h"
#include "in_process.h"
#include "library_records.h"
#include "library_state.h"
#include "velk_state.h"

namespace {

using velk_test::dir_line;
using velk_test::header;
using velk_test::text_record;

// A directory of 4: KEEP (2 lines), a deleted entry, GO (1 line).
std::string library() {
  return text_record(header(3, 5, 11, 4)) + text_record(dir_line("KEEP", 6, 2)) +
         text_record(dir_line(" EMPTY", 0, 2)) + text_record(dir_line("GO", 10, 1)) + text_record("") +
         text_record("K1") + text_record("END") + text_record("OLD") + text_record("END") + text_record("G1");
}

class WriteCountdown : public velk_test::VelkTest {};

TEST_F(WriteCountdown, EachFailingCallLeavesTheLibraryBeforeOrAfter) {
  const char *const commands[] = {"INI 6", "DEL KEEP", "PAC 3"};
  for (const std::string command : commands) {
    const bool pack = command.rfind("PAC", 0) == 0;
    auto prepare = [] {
      velk_test::reset_velk();
      velk_test::write_file("lib", library());
      unlink("lib.bak");
      in_process::start();
    };
    auto run = [&] { return in_process::run(command) == 0; };
    // A pack leaves lib as it was; what it made is judged after each run.
    auto view = [&] { return pack ? velk_test::read_file("lib") : velk_test::library_state("lib"); };
    auto packed_file_takes_a_pack = [&] {
      if (!pack) return;
      EXPECT_TRUE(host::check_file("lib").sound());
      prepare();
      EXPECT_EQ(velk_test::run_in_child([&] { ::_exit(run() ? 0 : 1); }).exit_code(), 0);
    };
    for (int error : {ENOSPC, EIO}) {
      SCOPED_TRACE(command + ", " + strerror(error));
      const long failures = velk_test::expect_each_failing_call_keeps_before_or_after(
          prepare, run, view, error, velk_test::kFallibleCalls, 400, packed_file_takes_a_pack);
      EXPECT_GE(failures, 2);  // at least a write and a sync
      printf("%s: %ld calls failed in turn (%s)\n", command.c_str(), failures, strerror(error));
    }
    if (pack) {
      EXPECT_EQ(velk_test::library_state("lib.bak"), velk_test::library_state_of(text_record(header(2, 4, 8, 3)) +
                                                                               text_record(dir_line("KEEP", 5, 2)) +
                                                                               text_record(dir_line("GO", 7, 1)) +
                                                                               text_record("") + text_record("K1") +
                                                                               text_record("END") + text_record("G1")));
    }
  }
}

}  // namespace
