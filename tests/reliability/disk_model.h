// disk_model.h -- a model of what a disk holds, behind the library's table
// of system calls, for the power-cut simulation.
//
// The real calls still run, so the files hold what the kernel would show
// the process (the library reads them through its mapping as usual).
// Beside them the model keeps, for each regular file opened, what is on
// the disk: the content as of its last sync, and every write and size
// change since, in order.  fsync and fdatasync of a file move its writes
// into the synced content (without syncing for real: the model is the
// disk); fsync of a directory makes the names of the files made in it
// durable.
//
// after_cut() builds a file the disk could hold if the power went now:
// each 512-byte sector that the writes since the last sync touched holds
// its content as of any one of those writes, or as synced, chosen at
// random and independently of the other sectors (so a write is kept,
// dropped or torn at sector boundaries, and writes reach the disk in any
// order); the size is the file's size at any point since the last sync;
// a file whose name was never made durable may be missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace power_cut {

constexpr size_t kSector = 512;

// Puts the model in place of the real calls' table (and drops what it
// knew).  Files that exist when first opened count as synced as they are.
void install_disk();

// The real calls again.
void remove_disk();

// Called after every write, size change and sync the model sees: where a
// test takes its cuts.
void on_disk_event(std::function<void()> hook);

// The bytes the disk could hold for path after a power cut now; nothing
// when the file would be missing.  A file the model never saw opened is
// read as it is.
std::optional<std::string> after_cut(const std::string &path, std::mt19937_64 &rng);

// Syncs of files (data) and of directories the model has seen.
struct SyncCount {
  long files = 0;
  long directories = 0;
};
SyncCount sync_count();

}  // namespace power_cut
