// host_sync_test.cpp -- the host's --sync option, and its pack and the
// INI of a new library in the order a power cut needs: the new file is
// synced before the library's name is given to it, and the directory
// after the names change.  The
// system calls of a whole velk process are read with strace (the test is
// skipped where it cannot trace); with --sync off there is no sync at all.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "library_records.h"
#include "test_support.h"

namespace {

using velk_test::text_records;

// The syncs ("sync packed", "sync library", "sync directory") and renames
// of a traced run, in order.  Descriptors are followed from the openat
// calls: the packed file is the one created exclusively, the directory the
// one opened as a directory.
std::vector<std::string> steps_of(const std::string &trace) {
  std::map<long, std::string> fds;
  std::vector<std::string> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    // "PID call(args) = result"
    const size_t open = line.find('('), equals = line.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
    const size_t close = line.rfind(')', equals);
    size_t name_start = line.find_first_not_of("0123456789 ");
    if (name_start == std::string::npos || name_start > open) continue;
    const std::string call = line.substr(name_start, open - name_start);
    const std::string args = line.substr(open + 1, close - open - 1);
    const long result = std::atol(line.c_str() + equals + 3);
    if (call == "openat" && result >= 0) {
      if (args.find("O_DIRECTORY") != std::string::npos) fds[result] = "directory";
      else if (args.find("O_EXCL") != std::string::npos) fds[result] = "packed";
      else if (args.find("\"lib\"") != std::string::npos) fds[result] = "library";
      continue;
    }
    if (call == "close") fds.erase(std::atol(args.c_str()));
    if (call == "fsync" || call == "fdatasync") {
      auto f = fds.find(std::atol(args.c_str()));
      if (f != fds.end()) out.push_back("sync " + f->second);
    }
    if (call.rfind("rename", 0) == 0 && result == 0) out.push_back("rename");
    if ((call == "write" || call == "pwrite64" || call == "pwritev") && result > 0) {
      auto f = fds.find(std::atol(args.c_str()));
      if (f != fds.end() && f->second == "library") out.push_back("write library");
    }
  }
  return out;
}

class HostSync : public velk_test::ScratchDirTest {};

TEST_F(HostSync, ANewFileIsSyncedBeforeItsNameTheDirectoryAfter) {
  // strace needs ptrace, which some containers deny.
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace a process here";
  }
  const std::string library = text_records(velk_test::library(4, {{"KEEP", {"K1", "END"}}, {"GONE", {"END"}, true}}));
  // PAC writes the packed library beside the library; INI of a library
  // that is not there yet writes the new library beside the empty file
  // the session makes for it.
  for (const std::string commands : {"-c 'PAC 3'", "-c 'INI 3' -c Y"})
  for (const std::string policy : {"full", "off"}) {
    SCOPED_TRACE(commands + " --sync " + policy);
    unlink(path("lib").c_str());
    if (commands.find("PAC") != std::string::npos) velk_test::write_file(path("lib"), library);
    const std::string command = "cd '" + dir() + "' && strace -f -qq -e trace=openat,close,fsync,fdatasync,rename,renameat,renameat2 -o trace '" +
                                VELK_EXECUTABLE_PATH + "' --sync " + policy + " " + commands + " lib >out 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << velk_test::read_file(path("out"));
    const std::vector<std::string> steps = steps_of(velk_test::read_file(path("trace")));
    std::string all;
    for (const std::string &s : steps) all += s + "; ";
    if (policy == "off") {
      EXPECT_EQ(all.find("sync"), std::string::npos) << all;
      EXPECT_NE(all.find("rename"), std::string::npos) << all;
      continue;
    }
    // The packed file's syncs all come before the first rename, and a sync
    // of the directory after the last.  The new file, a staging file to the
    // pack, is synced once, and its hidden name never.
    size_t last_packed_sync = 0, first_rename = steps.size(), last_rename = 0, dir_sync_after = 0;
    size_t packed_syncs = 0, dir_syncs_before = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i] == "sync packed") last_packed_sync = i + 1, ++packed_syncs;
      if (steps[i] == "sync directory" && first_rename == steps.size()) ++dir_syncs_before;
      if (steps[i] == "rename") {
        if (first_rename == steps.size()) first_rename = i;
        last_rename = i + 1;
      }
    }
    for (size_t i = last_rename; i < steps.size(); ++i) {
      if (steps[i] == "sync directory") dir_sync_after = i + 1;
    }
    EXPECT_GT(last_packed_sync, 0u) << all;
    EXPECT_EQ(packed_syncs, 1u) << all;
    EXPECT_EQ(dir_syncs_before, 0u) << all;
    EXPECT_LT(last_packed_sync, first_rename + 1) << all;
    EXPECT_GT(last_rename, 0u) << all;
    EXPECT_GT(dir_sync_after, 0u) << all;
    EXPECT_EQ(all.find("sync library"), std::string::npos) << "the old library is not written: " << all;
  }
}

// Under --sync ordered the last write of a command is not synced by the
// command: a session of one command (-c) syncs it as it ends, so that
// what it confirmed is on the disk when velk exits.
TEST_F(HostSync, AnOrderedOneShotCommandIsSyncedWhenTheSessionEnds) {
  if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace a process here";
  }
  velk_test::write_file(path("lib"), text_records(velk_test::library(4, {{"KEEP", {"K1", "END"}}})));
  velk_test::write_file(path("src"), "NEW1\nEND\n");
  const std::string command = "cd '" + dir() +
                              "' && strace -f -qq -e trace=openat,close,fsync,fdatasync,write,pwrite64,pwritev -o trace '" +
                              VELK_EXECUTABLE_PATH + "' --sync ordered -c 'ADD NEW src' lib >out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << velk_test::read_file(path("out"));
  const std::vector<std::string> steps = steps_of(velk_test::read_file(path("trace")));
  std::string all;
  for (const std::string &s : steps) all += s + "; ";
  ASSERT_NE(all.find("write library"), std::string::npos) << all;
  EXPECT_EQ(steps.back(), "sync library") << all;
}

TEST_F(HostSync, TheSyncOptionTakesOneOfThreePolicies) {
  const struct {
    const char *value;
    int status;
  } cases[] = {{"full", 0}, {"ordered", 0}, {"off", 0}, {"Full", 2}, {"none", 2}, {"", 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("--sync '") + c.value + "'");
    const std::string command = "cd '" + dir() + "' && '" + VELK_EXECUTABLE_PATH + "' --sync '" + c.value +
                                "' -c 'INI 3' -c Y lib >out 2>err";
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), c.status) << velk_test::read_file(path("err"));
    if (c.status == 2) {
      EXPECT_EQ(velk_test::read_file(path("err")), std::string("velk: --sync wants full, ordered or off, not '") +
                                                       c.value + "'\nTry 'velk --help' for more information.\n");
    }
  }
}

}  // namespace
