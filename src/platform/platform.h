// platform.h -- everything the system asks of the operating system.
//
// The unit table, the two file forms of a direct-access unit, record and
// line transfers, integer fields, and the ends of the process.  This is
// the only layer that includes POSIX headers; the layers above see units
// and records, never file descriptors.
//
// Failure model: a call whose name ends in _or_end, and every call that
// returns void, ends the process through end_io_failure() when the
// transfer fails.  The others return a result: 0 success, -1 end of file,
// a positive value for an error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kRecordLength = 80;

// The unit a disk writes whole: a power cut may keep each sector of a write
// and lose the next.
constexpr int64_t kSectorBytes = 512;

// The low 32 bits of a unit word are the unit number.
inline int32_t unit_number(int64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }

// ---- direct access ------------------------------------------------------

// Connects unit for direct access to its assigned or default file,
// creating an empty file if there is none.  An existing connection to the
// same file is kept.  Ends the process if the file cannot be connected.
void open_direct_or_end(int32_t unit);

// Points *record at the 80 characters of record rec (from 1) of a
// direct-access unit.  The pointer stays valid until the next transfer on
// any unit.  Returns 0, or a positive value when the unit is not
// connected for direct access, the record does not exist, or it is
// damaged (a text record without its newline).
int read_record(int32_t unit, int64_t rec, const char **record);
const char *read_record_or_end(int32_t unit, int64_t rec);

// Points *base at records first..first+n-1 of a direct-access unit, laid
// out every *stride bytes, and returns n: as many of the count records
// asked for as exist (0 when none).  The caller checks each record's form
// (text records end in a newline at column 81; *stride is 81 then).  Valid
// until the next transfer on that unit.  For walks over many records.
int64_t map_records(int32_t unit, int64_t first, int64_t count, const char **base, size_t *stride);

// The number of records in the file of a direct-access unit, pending
// writes included; 0 when the unit is not connected for direct access.
int64_t record_count(int32_t unit);

// The bytes a record of a direct-access unit takes in its file: 81 for
// text records (a newline after column 80), 80 for raw ones; 0 when the
// unit is not connected for direct access.
int64_t record_bytes(int32_t unit);

// Whether the host holds the exclusive lock on the unit's file
// (velk_unit_lock), so that no other process reads it now, and the unit
// may be written.
bool holds_exclusive_lock(int32_t unit);

// Writes record rec of a direct-access unit from text (80 characters).
// Records never written below rec read as blanks.  Writes are coalesced
// and handed to the operating system by flush_all() at the latest.
void write_record(int32_t unit, int64_t rec, const char *text);

// Copies count records of unit src from record from on to unit dst from
// record to on: the same as reading each with read_record_or_end and
// writing it with write_record, in that order, with the same failures, but
// runs of records are read from the source's file straight into the write
// run, one read for each.
void copy_records(int32_t src, int64_t from, int32_t dst, int64_t to, int64_t count);

// ---- sequential ---------------------------------------------------------

// Reads the next line of a sequential unit into line, the first width
// characters of it, blank-filled when the line is shorter (width <= 80).
// An unconnected unit is connected to its file for reading first; a file
// that does not exist is an error.  Returns 0, -1 at end of file, or a
// positive value on error.
int read_line(int32_t unit, char *line, int width);
void read_line_or_end(int32_t unit, char *line, int width);

// True when a sequential unit can deliver lines after an end of file
// (a terminal, pipe or socket), false for a regular file.
bool may_deliver_more(int32_t unit);

// Writes one line of length characters to a sequential unit (an
// unconnected unit is connected to its file, replacing it).
void write_line(int32_t unit, const char *text, size_t length);

// Writes count lines of length characters each, as count write_line calls
// would.  The lines stand in text one after another, each followed by its
// line end ('\n'), so that off a terminal (which shows control bytes as
// '?') they are taken in one piece.
void write_lines(int32_t unit, const char *text, size_t length, size_t count);

// Positions a sequential input unit at its first line.
void rewind_or_end(int32_t unit);

// Hands every unit's pending output to the operating system, in the order
// it was produced.  Ends the process on failure.
void flush_all();

// Every exported routine holds one of these for its whole body, so that
// its output is handed over before it returns.
struct CallScope {
  CallScope() = default;
  CallScope(const CallScope &) = delete;
  CallScope &operator=(const CallScope &) = delete;
  ~CallScope() { flush_all(); }
};

// ---- durability -----------------------------------------------------------

// What the commands do to make their writes survive a power cut.
//   kFull     every command syncs the records that a header or directory
//             line will name before writing that header or line, and its
//             last write before it returns: a confirmed command survives.
//   kOrdered  the syncs between the steps of a command, not the last one:
//             the library after a power cut is always one that the
//             commands left at some moment, but the last commands before
//             the cut may be missing from it.
//   kOff      no syncs: a power cut may lose commands or leave a library
//             the system cannot read (for scratch copies and bulk work).
enum class SyncPolicy : int { kOff = 0, kFull = 1, kOrdered = 2 };
void set_sync_policy(SyncPolicy policy);
SyncPolicy sync_policy();

// The two kinds of sync point in a command.  A barrier stands between
// records and the header or line that will name them; the final point
// follows the command's last write.
enum class SyncStep { kBarrier, kFinal };

// Hands the unit's pending records over and, when the policy asks for a
// sync at this step and the unit has been written since its last sync,
// waits until they are on the disk (fdatasync; the first sync of a file
// that connecting created also syncs its directory, so that its name
// survives too).  Ends the process if the sync fails.
//
// A unit the host has marked as staging (velk_unit_set_staging: a new
// file that no process reads until the host installs it, after the
// command) is synced at the final point only, unless the policy is off,
// and not its directory; at a barrier its records are handed over but not
// synced.  The final point ends the mark.
void sync_unit_if_policy(int64_t unit, SyncStep step);

// ---- the host's data-management library and the pause ---------------------

// Changes the case of count character words in place (mode 1 upper, 2
// lower), through the host's library.
void change_case(int64_t *vector, int64_t count, int64_t mode);

// The host's run-mode word.
int64_t run_mode();

// The pause while an insert source may deliver more input.
void pause_for_input();

// ---- integer fields -----------------------------------------------------

// Reads an integer field of width columns: blanks anywhere are ignored, an
// all-blank field is 0, a sign may lead; anything else is an error
// (returns false, *value untouched).
bool parse_int_field(const char *field, int width, int64_t *value);

// Writes value right-justified in width columns, blanks on the left; a
// value that needs more columns is written as width asterisks.
void format_int_field(char *field, int width, int64_t value);

// ---- ends of the process ------------------------------------------------

enum class Op { kConnect, kRead, kWrite, kRewind, kFlush, kSync };

// Ends the process after one line on standard error naming the unit, its
// file, the operation, the record (when rec > 0) and the reason; exit 2.
[[noreturn]] void end_io_failure(int32_t unit, Op op, int64_t rec, const char *reason);

// Ends the process, exit 2, with one line on standard error saying that
// the unit's file is not sound (reason: what the integrity check says of
// it) and that the command was refused.  For a command that would rely on
// what does not hold; nothing of it is handed over.
[[noreturn]] void end_unsound(int32_t unit, const char *reason);

// Writes the line end_io_failure would write (without a record), and goes
// on: for a failure the caller reports in its own way.
void tell_io_failure(int32_t unit, Op op, const char *reason);

// Ends the process with "STOP code" on standard error; exit status code.
[[noreturn]] void stop(int code);

// The one place through which every end passes: output is flushed, then
// the process exits with status.  A fuzzing build links its own version,
// which returns control to the fuzzer instead.
[[noreturn]] void end_process(int status);

}  // namespace platform
