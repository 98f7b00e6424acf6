// write_countdown_test.cpp -- INI, DEL and PAC with each of their writes
// failing in turn (the platform's write-fault switch counts writes down and
// fails the chosen one, as a full disk or a failing device would).
//
// Each run is a child process that sets the library up, arms the switch
// and runs the command; a failed write ends it with the unit service's
// report and exit 2.  Afterwards the library passes the check and reads as
// before the command or as after it, and nothing else.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "library_records.h"
#include "os_layer.h"
#include "test_support.h"
#include "velk.h"

namespace {

using velk_test::dir_line;
using velk_test::header;
using velk_test::text_record;
using velk_test::read_file;
using velk_test::write_file;

// A directory of 4: KEEP (2 lines), a deleted entry, GO (1 line).
std::string library() {
  return text_record(header(3, 5, 11, 4)) + text_record(dir_line("KEEP", 6, 2)) + text_record(dir_line(" EMPTY", 0, 2)) + text_record(dir_line("GO", 10, 1)) + text_record("") +
         text_record("K1") + text_record("END") + text_record("OLD") + text_record("END") + text_record("G1");
}

// The inserts of a library file and its header, as a user sees them.
std::string view(const std::string &path) {
  const host::Report r = host::check_file(path.c_str());
  const std::string bytes = read_file(path);
  std::string v = std::to_string(r.nlines) + " " + std::to_string(r.ndirsz) + " " + std::to_string(r.nxtrec) + ":";
  for (const host::Entry &e : r.live) {
    v += " " + e.name + "=" + bytes.substr(static_cast<size_t>(e.start - 1) * 81, static_cast<size_t>(e.count) * 81);
  }
  return v;
}

std::vector<int64_t> line(const std::string &text) {
  std::vector<int64_t> w = velk_test::words(text, 20);
  w.resize(20);
  return w;
}

// In the child: units, library, header; then the fault switch and the
// command.  Exits 0 when the command returned status 0.
[[noreturn]] void run_command(const std::string &command, long fail_at, int error) {
  VELK_VELKBK();
  VELK_LUNITS.LUO = 30;
  VELK_LUNITS.LUI = 31;
  VELK_LUNITS.LUL = 19;
  VELK_LUNITS.LUIDX = 1;
  velk_unit_open_write(30, "terminal", 0);
  velk_unit_open_read(31, "answer");
  velk_unit_assign(19, "lib");
  velk_unit_assign(20, "lib.bak");
  const int64_t index = 1, read = 1, maxrec = 999;
  int64_t status = -1;
  VELK_DEFFLE(&maxrec, &VELK_LUNITS.LUPAIR[0], &index);
  VELK_FSTREC(&read, &VELK_LUNITS.LUL, &status);
  if (status != 0) _exit(3);
  velk_test::os::fail_write_at(fail_at, error);
  const std::vector<int64_t> cmd = line(command);
  std::vector<int64_t> name(20, velk_test::kBlank);
  if (command.rfind("INI", 0) == 0) VELK_INI(cmd.data(), &status, &maxrec);
  if (command.rfind("DEL", 0) == 0) VELK_DEL(cmd.data(), name.data(), &status);
  if (command.rfind("PAC", 0) == 0) VELK_PAC(cmd.data(), &status, &maxrec);
  _exit(status == 0 ? 0 : 4);
}

class WriteCountdown : public velk_test::ScratchDirTest {};

TEST_F(WriteCountdown, EachFailingWriteLeavesTheLibraryBeforeOrAfter) {
  write_file(path("answer"), "Y\n");
  // INI 20 grows the file of 10 records: its first run of writes lies past
  // the end, and a failure there must leave the library reading as before.
  const char *const commands[] = {"INI 6", "INI 20", "DEL KEEP", "PAC 3"};
  for (const char *command : commands) {
    // PAC writes the library to lib.bak and leaves lib as it was.
    const std::string result = std::string(command).rfind("PAC", 0) == 0 ? "lib.bak" : "lib";
    write_file(path("lib"), library());
    unlink(path("lib.bak").c_str());
    const std::string before = view(path("lib"));
    ASSERT_EQ(velk_test::run_in_child([&] { run_command(command, -1, 0); }).exit_code(), 0) << command;
    const std::string after = view(path(result));

    for (int error : {ENOSPC, EIO}) {
      bool done = false;
      int failures = 0;
      for (long fail_at = 0; !done; ++fail_at) {
        ASSERT_LT(fail_at, 50) << command << ": never finished";
        SCOPED_TRACE(std::string(command) + ", write " + std::to_string(fail_at) + " fails with " + strerror(error));
        write_file(path("lib"), library());
        unlink(path("lib.bak").c_str());
        const velk_test::ChildResult r = velk_test::run_in_child([&] { run_command(command, fail_at, error); });
        done = r.exit_code() == 0;
        EXPECT_TRUE(host::check_file(path("lib").c_str()).sound());
        if (done) {
          EXPECT_EQ(view(path(result)), after);
          continue;
        }
        ++failures;
        ASSERT_EQ(r.exit_code(), 2) << r.err;
        EXPECT_EQ(r.err.rfind("velk: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(strerror(error)), std::string::npos) << r.err;
        const std::string now = view(path("lib"));
        EXPECT_TRUE(now == before || (result == "lib" && now == after)) << now;
        // The pair's other file, however far the pack got, still connects:
        // the next pack can write it.
        if (result == "lib.bak") {
          EXPECT_EQ(velk_test::run_in_child([&] { run_command(command, -1, 0); }).exit_code(), 0);
          EXPECT_EQ(view(path("lib.bak")), after);
        }
      }
      EXPECT_GT(failures, 0) << command;
      printf("%s: %d writes failed in turn (%s)\n", command, failures, strerror(error));
    }
  }
}

}  // namespace
