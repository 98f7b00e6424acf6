// unit_table.h -- the connections behind unit numbers (platform-internal).
//
// A fixed table of slots, constant-initialised so that loading the library
// runs no code.  Each slot ties one unit number to one open file and holds
// that connection's buffers.  Shared by the platform sources: connect.cpp
// (connecting and disconnecting), transfer.cpp (the transfers the system
// makes) and unit_api.cpp (the calls a host makes).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

enum class Kind : uint8_t { kNone, kRead, kWrite, kDirect };

struct Unit {
  int32_t number;
  bool used;       // the slot holds a unit (assigned, connected, or both)
  Kind kind;
  bool owns_fd;    // false for the preconnected standard streams
  int fd;
  char *assigned;  // name assigned by the host, or null
  // Set by the host (velk_unit_share) and kept across connections like the
  // assigned name: a direct connection takes no lock of its own, the host
  // takes one around each command with velk_unit_lock.
  bool shared_access;
  char *path;      // name of the connected file, or null

  // Sequential reading: a window on the file.
  char *in;
  size_t in_cap, in_pos, in_len;

  // Sequential writing: output not yet handed over.  On a terminal,
  // control bytes are shown as '?': a library's text may hold escape
  // sequences that would work the terminal.
  char *out;
  size_t out_cap, out_len;
  bool terminal;

  // Direct access.
  bool text;             // records end in a newline (81 bytes) or not (80)
  bool read_only;        // opened without write permission
  bool nul_filled;       // NUL bytes alone, no whole number of records:
                         // holds no record, and is never written
  dev_t dev;
  ino_t ino;
  bool written;          // records handed over since the unit's last sync
  bool name_unsynced;    // connecting created the file; its directory is not synced yet
  // Set by the host (velk_unit_set_staging) until a command has written the
  // unit: a new file that no process reads before the host installs it,
  // synced once at the end of the command instead of at each step.
  bool staging;
  int64_t on_disk;       // records handed to the operating system
  int64_t records;       // records in the file, pending ones included
  const char *map;       // read-only shared mapping of the file
  size_t map_len;
  int64_t run_first;     // pending writes: one run of consecutive records
  int64_t run_count;
  char *run;
  size_t run_cap;
  int lock_mode;         // the lock a shared-access unit holds: 0 none, else VELK_LOCK_*
};

constexpr int kMaxUnits = 64;

// The slot of unit, or null when the unit has none.  Units 0, 5 and 6 get a
// slot connected to the standard streams the first time they are looked up.
Unit *find_unit(int32_t number);

// The slot of unit, made if it has none; null when the table is full.
Unit *slot_for(int32_t number);

// The file a unit connects to when no name is given: its assigned name,
// else "fort.N".  Stored in buf.
const char *default_name(const Unit &u, char *buf, size_t size);

// Hands pending output of one unit to the operating system; false on a
// failed write (errno tells why).
bool flush_unit(Unit &u);

// Disconnects a unit: frees its buffers, closes its file (releasing the
// lock).  Pending output must have been flushed.
void disconnect(Unit &u);

// Disconnects a unit that the host closes, and gives its slot back to the
// table unless a name is assigned to it.
void release(Unit &u);

// Connect a unit, returning a velk_unit_result.  path null: the default.
// A unit that was connected is disconnected first, after its pending
// output is handed over; when that fails the unit keeps its connection
// and its output, the new file is not connected, and the result is
// VELK_UNIT_EIO.
int connect_read(Unit &u, const char *path);
int connect_write(Unit &u, const char *path, bool append);
int connect_direct(Unit &u, const char *path);

// Connects u for direct access to the file open on fd, which it takes over
// (closed on failure too); path is the name it reports, created whether
// the file was just made (its name not yet synced).
int connect_direct_fd(Unit &u, int fd, const char *path, bool read_only, bool created);

// Decides the form of a direct-access file of size bytes from its first
// record: *text true for records of 81 bytes ending in a newline.
// Returns a velk_unit_result (VELK_UNIT_EFORM when it is neither form), or
// kNulFilled for a file of NUL bytes alone that is neither: what a power
// cut leaves of a file whose size reached the disk before its data.  Such
// a file is connected as holding no record, and is never written (its
// header does not read, so a host makes a new library beside it).
constexpr int kNulFilled = -1000;
int check_form(int fd, off_t size, bool *text);

// Takes or gives back the lock of a direct-access unit with shared access
// (velk_unit_lock, velk_unit_unlock); results as velk_unit_result.
int lock_unit(Unit &u, int mode, int64_t timeout_ms);
int unlock_unit(Unit &u);

// Hands every unit's pending output over, in slot order; on a failure,
// stops there and names the unit in *failed.
bool flush_every_unit(Unit **failed);

// Waits until the files of every writing unit are on stable storage.
bool sync_every_unit();

// Hands a direct-access unit's pending records over and syncs its data
// (when written since its last sync) and, once, the directory of a file
// that connecting created.  False on failure (errno tells why).
bool sync_direct_unit(Unit &u);

// Drops a unit's pending output.  When the process ends on a failure of a
// unit, what the failing command still had pending there is dropped: the
// command did not finish, and records it wrote later (a directory line, a
// header) must not reach the file without those before them.
void discard_pending(Unit &u);

// Line transfers shared with the host's calls.  read_line_raw returns the
// bytes stored in dst (at most cap), -1 at end of file, -2 on an error
// (reason in *why); *full gets the line's whole length.
long read_line_raw(int32_t unit, char *dst, size_t cap, size_t *full, const char **why);
Unit *writing_unit(int32_t number, const char **why);
bool append_line(Unit &u, const char *text, size_t length);

// The direct-access unit whose mapping holds addr, or null.  Reads the
// table only: safe in a signal handler.
const Unit *unit_mapping(const void *addr);

// Maps the records on disk of a direct-access unit; false on failure.
bool cover(Unit &u);

// Bytes per record of a direct-access unit.
inline size_t record_size(const Unit &u) { return u.text ? 81 : 80; }

}  // namespace platform
