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

// Writes record rec of a direct-access unit from text (80 characters).
// Records never written below rec read as blanks.  Writes are coalesced
// and handed to the operating system by flush_all() at the latest.
void write_record(int32_t unit, int64_t rec, const char *text);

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

// ---- integer fields -----------------------------------------------------

// Reads an integer field of width columns: blanks anywhere are ignored, an
// all-blank field is 0, a sign may lead; anything else is an error
// (returns false, *value untouched).
bool parse_int_field(const char *field, int width, int64_t *value);

// Writes value right-justified in width columns, blanks on the left; a
// value that needs more columns is written as width asterisks.
void format_int_field(char *field, int width, int64_t value);

// ---- ends of the process ------------------------------------------------

enum class Op { kConnect, kRead, kWrite, kRewind, kFlush };

// Ends the process after one line on standard error naming the unit, its
// file, the operation, the record (when rec > 0) and the reason; exit 2.
[[noreturn]] void end_io_failure(int32_t unit, Op op, int64_t rec, const char *reason);

// Ends the process with "STOP code" on standard error; exit status code.
[[noreturn]] void stop(int code);

// The one place through which every end passes: output is flushed, then
// the process exits with status.  A fuzzing build links its own version,
// which returns control to the fuzzer instead.
[[noreturn]] void end_process(int status);

}  // namespace platform
