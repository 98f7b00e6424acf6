// sync_order_test.cpp -- the order of the writes and syncs of each command,
// read from the calls the library makes (recorded behind its table of
// system calls).
//
// Each command runs on a small library: header, the directory records 2-5
// (KEEP's line at 2, the others blank), KEEP's two lines at 6-7.  The
// calls on the library's files are written as "write 8-9" (records),
// "size 9" (the file set to 9 records), "sync" (fdatasync) and "dirsync"
// (the directory); calls on the pack's new file are marked "bak:".
#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

#include "in_process.h"
#include "library_records.h"
#include "os_layer.h"
#include "velk_state.h"

namespace {

using velk_test::os::Call;

std::string library() {
  return velk_test::text_records(velk_test::library(4, {{"KEEP", {"K1", "END"}}}));
}

// KEEP filed twice (a REP killed after filing its new text): lines 2 and 3.
std::string filed_twice() {
  return velk_test::text_records(velk_test::library(4, {{"KEEP", {"K1", "END"}}, {"KEEP", {"K2", "END"}}}));
}

// GOLF's line at record 102, where a sector boundary falls within the
// columns a delete changes.
std::string line_across_a_sector() {
  std::vector<velk_test::Entry> entries(100, velk_test::Entry{"OLD", {"X"}, true});
  entries.push_back({"GOLF", {"G1", "END"}});
  return velk_test::text_records(velk_test::library(130, entries));
}

// The calls made on the library files and their directory, in order.
std::string calls_on_the_library() {
  std::map<int, std::string> files;  // fd -> "" (lib), "bak:" (lib.bak), "dir"
  std::string out;
  auto add = [&out](const std::string &token) { out += (out.empty() ? "" : ", ") + token; };
  for (const velk_test::os::Record &r : velk_test::os::calls()) {
    if (r.call == Call::kOpen && r.result >= 0) {
      if (r.path == "lib") files[static_cast<int>(r.result)] = "";
      if (r.path == "lib.bak") files[static_cast<int>(r.result)] = "bak:";
      if (r.path == ".") files[static_cast<int>(r.result)] = "dir";
      continue;
    }
    auto f = files.find(r.fd);
    if (f == files.end()) continue;
    const std::string file = f->second;
    if (r.call == Call::kClose) {
      files.erase(f);
      continue;
    }
    if (file == "dir") {
      if (r.call == Call::kFsync) add("dirsync");
      continue;
    }
    if (r.call == Call::kPwrite || r.call == Call::kSyncRange) {
      const int64_t first = r.offset / 81 + 1, last = (r.offset + static_cast<int64_t>(r.size)) / 81;
      add(file + (r.call == Call::kPwrite ? "write " : "writeback ") + std::to_string(first) +
          (last > first ? "-" + std::to_string(last) : ""));
    }
    if (r.call == Call::kFtruncate) add(file + "size " + std::to_string(r.offset / 81));
    if (r.call == Call::kFdatasync) add(file + "sync");
    if (r.call == Call::kFsync) add(file + "fsync");
  }
  return out;
}

class SyncOrder : public velk_test::VelkTest {};

TEST_F(SyncOrder, EachCommandSyncsWhatAHeaderOrLineNamesBeforeWritingIt) {
  const struct {
    int policy;
    const char *command;
    bool new_file;
    const char *calls;
    std::string (*file)() = library;
  } cases[] = {
      // Lines and directory line, a sync, the header that names them, a
      // sync: the command is durable when it returns.
      {VELK_SYNC_FULL, "ADD NEW", false, "size 9, write 8-9, write 3, sync, write 1, sync"},
      // REP also syncs the header before marking the old entry deleted.
      {VELK_SYNC_FULL, "REP KEEP", false, "size 9, write 8-9, write 3, sync, write 1, sync, write 2, sync"},
      {VELK_SYNC_FULL, "DEL KEEP", false, "write 2, sync"},
      // INI: the records past the end of the file, a sync, the header, a
      // sync, then the records the file held are blanked, a sync.
      {VELK_SYNC_FULL, "INI 4", false, "write 1, sync, write 2-5, sync"},
      {VELK_SYNC_FULL, "INI 8", false, "size 9, write 8-9, sync, write 1, sync, write 2-7, sync"},
      // A new file: its directory is synced with its first sync.
      {VELK_SYNC_FULL, "INI 3", true, "write 1-4, sync, dirsync, write 1, sync"},
      // A run of records long enough starts on its way to the disk as it is
      // handed over, before the sync that waits for it.
      {VELK_SYNC_FULL, "INI 5000", true, "write 1-5001, writeback 1-5001, sync, dirsync, write 1, sync"},
      {VELK_SYNC_ORDERED, "INI 5000", true, "write 1-5001, writeback 1-5001, sync, dirsync, write 1, sync"},
      // PAC writes the new file whole, syncs it (and, since connecting
      // made it, its directory), then its header, and syncs again.
      {VELK_SYNC_FULL, "PAC 3", false, "bak:write 1-6, bak:sync, dirsync, bak:write 1, bak:sync"},
      // Ordered: the syncs between the steps, none after the last write.
      {VELK_SYNC_ORDERED, "ADD NEW", false, "size 9, write 8-9, write 3, sync, write 1"},
      {VELK_SYNC_ORDERED, "REP KEEP", false, "size 9, write 8-9, write 3, sync, write 1, sync, write 2"},
      {VELK_SYNC_ORDERED, "INI 8", false, "size 9, write 8-9, sync, write 1, sync, write 2-7"},
      // Off: no syncs, and writes of neighbouring records go out as one
      // (the header with REP's mark, INI's header with its directory).
      {VELK_SYNC_OFF, "ADD NEW", false, "size 9, write 8-9, write 3, write 1"},
      {VELK_SYNC_OFF, "REP KEEP", false, "size 9, write 8-9, write 3, write 1-2"},
      {VELK_SYNC_OFF, "DEL KEEP", false, "write 2"},
      {VELK_SYNC_OFF, "INI 3", true, "write 1-4"},
      {VELK_SYNC_OFF, "INI 5000", true, "write 1-5001"},
      // A name filed twice: the later entry is marked first, and a sync
      // stands between it and the first entry's mark, so that a cut never
      // leaves reads on the later one.
      {VELK_SYNC_FULL, "DEL KEEP", false, "write 3, sync, write 2, sync", filed_twice},
      {VELK_SYNC_ORDERED, "DEL KEEP", false, "write 3, sync, write 2", filed_twice},
      {VELK_SYNC_FULL, "REP KEEP", false,
       "size 11, write 10-11, write 4, sync, write 1, sync, write 3, sync, write 2, sync", filed_twice},
      {VELK_SYNC_ORDERED, "REP KEEP", false, "size 11, write 10-11, write 4, sync, write 1, sync, write 3, sync, write 2",
       filed_twice},
      // A line across a sector boundary goes under the header's delete
      // note: the note, a sync, the line, a sync, the header without it.
      {VELK_SYNC_FULL, "DEL GOLF", false, "write 1, sync, write 102, sync, write 1, sync", line_across_a_sector},
      {VELK_SYNC_ORDERED, "DEL GOLF", false, "write 1, sync, write 102, sync, write 1", line_across_a_sector},
      {VELK_SYNC_OFF, "DEL GOLF", false, "write 1, write 102, write 1", line_across_a_sector},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.command) + " with policy " + std::to_string(c.policy));
    velk_test::reset_velk();
    unlink("lib");
    unlink("lib.bak");
    if (!c.new_file) velk_test::write_file("lib", c.file());
    velk_test::os::record();  // from the start, so that the library's open is seen
    in_process::start();
    velk_unit_set_sync(c.policy);
    const int64_t status = in_process::run(c.command, {"N1"});
    EXPECT_EQ(status, std::string(c.command).rfind("ADD", 0) == 0 ? 1 : 0);
    EXPECT_EQ(calls_on_the_library(), c.calls);
  }
}

// The host packs onto a new file that no process reads before the host
// gives it the library's name.  Marked as staging, the file gets the pack's
// records in their usual order and one sync at the end, and its directory
// none (the host syncs that after the rename).  The mark ends with the
// pack: the next command on the packed library syncs at each step.
TEST_F(SyncOrder, APackOntoAStagingFileSyncsItOnceAtTheEnd) {
  const struct {
    int policy;
    const char *pack, *add;
  } cases[] = {
      {VELK_SYNC_FULL, "bak:write 1-6, bak:write 1, bak:sync",
       "bak:size 8, bak:write 7-8, bak:write 3, bak:sync, bak:write 1, bak:sync"},
      {VELK_SYNC_ORDERED, "bak:write 1-6, bak:write 1, bak:sync",
       "bak:size 8, bak:write 7-8, bak:write 3, bak:sync, bak:write 1"},
      {VELK_SYNC_OFF, "bak:write 1-6", "bak:size 8, bak:write 7-8, bak:write 3, bak:write 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("policy " + std::to_string(c.policy));
    velk_test::reset_velk();
    unlink("lib.bak");
    velk_test::write_file("lib", library());
    velk_test::os::record();
    in_process::start();
    velk_unit_set_sync(c.policy);
    ASSERT_EQ(velk_unit_open_direct(20, nullptr), VELK_UNIT_OK);  // a new, empty lib.bak
    ASSERT_EQ(velk_unit_set_staging(20, 1), VELK_UNIT_OK);
    ASSERT_EQ(in_process::run("PAC 3"), 0);
    const std::string pack = calls_on_the_library();
    EXPECT_EQ(pack, c.pack);
    ASSERT_EQ(in_process::run("ADD NEW", {"N1"}), 1);
    EXPECT_EQ(calls_on_the_library(), pack + ", " + c.add);
    EXPECT_EQ(velk_test::read_file("lib.bak"),
              velk_test::text_records(velk_test::library(3, {{"KEEP", {"K1", "END"}}, {"NEW", {"N1", "END"}}})));
  }
}

// Only an empty file can be marked: one that holds records may be a
// library that another process reads.
TEST_F(SyncOrder, OnlyAnEmptyFileConnectedForDirectAccessIsMarkedAsStaging) {
  velk_test::write_file("lib", library());
  in_process::start();
  ASSERT_EQ(velk_unit_open_direct(20, nullptr), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_set_staging(20, 1), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_set_staging(20, 0), VELK_UNIT_OK);
  EXPECT_EQ(velk_unit_set_staging(19, 1), VELK_UNIT_ECONN);
  EXPECT_EQ(velk_unit_set_staging(in_process::kLuo, 1), VELK_UNIT_ENOTCONN);  // sequential
  EXPECT_EQ(velk_unit_set_staging(30, 1), VELK_UNIT_ENOTCONN);
}

// Starting a run's way to the disk is a hint: when the system refuses it,
// the command goes on and its sync still waits for the records.
TEST_F(SyncOrder, AWritebackTheSystemRefusesLeavesTheSyncToDoItsWork) {
  unlink("lib");
  velk_test::os::record();
  in_process::start();
  velk_test::os::fail_every(EIO, {Call::kSyncRange});
  EXPECT_EQ(in_process::run("INI 5000"), 0);
  EXPECT_EQ(calls_on_the_library(), "write 1-5001, writeback 1-5001, sync, dirsync, write 1, sync");
  EXPECT_EQ(velk_test::read_file("lib"), velk_test::text_records(velk_test::library(5000, {})));
}

TEST_F(SyncOrder, TheSyncPolicyIsOneOfThree) {
  EXPECT_EQ(velk_unit_get_sync(), VELK_SYNC_FULL);
  for (int policy : {VELK_SYNC_OFF, VELK_SYNC_ORDERED, VELK_SYNC_FULL}) {
    EXPECT_EQ(velk_unit_set_sync(policy), VELK_UNIT_OK);
    EXPECT_EQ(velk_unit_get_sync(), policy);
  }
  for (int bad : {-1, 3, 100}) {
    EXPECT_EQ(velk_unit_set_sync(bad), VELK_UNIT_EINVAL) << bad;
    EXPECT_EQ(velk_unit_get_sync(), VELK_SYNC_FULL);
  }
}

// A sync that fails ends the command with the unit service's report: the
// command is not confirmed.
TEST_F(SyncOrder, AFailedSyncEndsTheCommand) {
  velk_test::write_file("lib", library());
  in_process::start();
  velk_test::os::fail_every(EIO, {Call::kFdatasync});
  EXPECT_EXIT(in_process::run("DEL KEEP"), ::testing::ExitedWithCode(2),
              "^velk: lib: sync failed: Input/output error\n$");
}

}  // namespace
