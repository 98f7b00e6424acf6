// runner_test.cpp -- the runner of the velk executable reports what the
// tests built on it count on: the exit status or the signal, both streams
// whole, standard input delivered, the working directory and the limits
// applied, and a running velk that can be talked to and killed.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "library_records.h"
#include "test_support.h"
#include "velk_runner.h"

namespace {

using namespace velk_test;

class Runner : public ScratchDirTest {};

TEST_F(Runner, ExitStatusStreamsAndWorkingDirectory) {
  const Result fresh = run_velk({dir(), {"-c", "INI 2", "-c", "Y", "lib"}});
  EXPECT_EQ(fresh.exit_code, 0) << fresh.describe();
  EXPECT_EQ(fresh.signal, 0);
  EXPECT_NE(fresh.out.find(" LIBRARY INITIALIZED WITH 2 DIRECTORY RECORDS\n"), std::string::npos) << fresh.out;
  EXPECT_EQ(read_file(path("lib")), text_records({header(0, 2, 4, 2), "", ""}));

  // Standard input is what the invocation gives; a usage error shows on
  // standard error with its own status.
  const Result typed = run_velk({dir(), {"lib"}, "NUM\n"});
  EXPECT_EQ(typed.out, " THE LIBRARY HOLDS 0 INSERTS\n") << typed.describe();
  const Result usage = run_velk({dir(), {"--bogus"}});
  EXPECT_EQ(usage.exit_code, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err.rfind("velk: ", 0), 0u) << usage.err;
}

TEST_F(Runner, FileSizeLimitEndsTheWriteThatPassesIt) {
  // INI 200 writes 201 records: more than the limit lets through.
  const Result r = run_velk({dir(), {"-c", "INI 200", "-c", "Y", "lib"}, "", 81 * 10});
  EXPECT_EQ(r.exit_code, 2) << r.describe();
  struct stat st;
  ASSERT_EQ(stat(path("lib").c_str(), &st), 0);
  EXPECT_LE(st.st_size, 81 * 10);
}

TEST_F(Runner, SpawnedVelkAnswersWhatItIsFedAndEndsWithItsInput) {
  ASSERT_EQ(run_velk({dir(), {"-c", "INI 2", "-c", "Y", "lib"}}).exit_code, 0);
  Process p = spawn({dir(), {"lib"}});
  feed(p, "NUM\n");
  EXPECT_TRUE(wait_for_output(p, " THE LIBRARY HOLDS 0 INSERTS\n"));
  EXPECT_FALSE(ended(p));
  const Result r = finish(p);
  EXPECT_EQ(r.exit_code, 0) << r.describe();
  EXPECT_EQ(r.out, " THE LIBRARY HOLDS 0 INSERTS\n");
}

TEST_F(Runner, WaitingForOutputThatNeverComesStopsWhenVelkEnds) {
  Process p = spawn({dir(), {"--version"}});
  EXPECT_FALSE(wait_for_output(p, "NEVER PRINTED", 20));
  EXPECT_TRUE(ended(p));
  EXPECT_EQ(finish(p).exit_code, 0);
}

TEST_F(Runner, KilledVelkIsReportedByItsSignal) {
  Process p = spawn({dir(), {"lib"}});  // waits for input that never comes
  kill_process(p);
  const Result r = finish(p);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_NE(r.describe().find("signal 9"), std::string::npos);

  Process q = spawn({dir(), {"lib"}});
  kill_process(q, SIGTERM);
  EXPECT_EQ(finish(q).signal, SIGTERM);
}

}  // namespace
