// commands.h -- the command routines as the library calls them inside.
//
// Each exported VELK_* command routine is a thin shim over one of these:
// it holds a platform::CallScope (so that its output is handed over before
// it returns) and writes the status back.  Inside the library, commands
// call each other through these functions, never through the shims.
#pragma once

#include <cstdint>

#include "store/layout.h"

namespace commands {

// Looks up the insert named by word 2 of cmd; name receives the name word,
// padded with blanks to six.  0 found (IDIR its record, INSLEN its length),
// 1 not found (IDIR = NLINES + 2), 2 no second word.
int64_t lookup(const int64_t *cmd, int64_t *name);

// The live entries among the directory lines in use, and the sum of their
// line counts.  Leaves IDIR at NLINES + 2.
struct Census {
  int64_t live;
  int64_t live_lines;
};
Census census();

// ADD and REP: file an insert read from LUV under the name word 2 of cmd
// gives (name receives it).  REP turns the directory line of the insert it
// replaces into a deleted entry only after the new insert is filed, so
// that a failure part-way leaves the old one.  The status is the
// routines' (VELK_IFADD, VELK_REP).
int64_t add(const int64_t *cmd, int64_t *name, int64_t maxrec);
int64_t replace(const int64_t *cmd, int64_t *name, int64_t maxrec);

// Reads word 2 of cmd as a directory size into NDIRSZ, after saving the
// old value in *saved.  0, or the failure status with NDIRSZ restored:
// 1 no second word, 4 a minus sign, 5 another non-digit.
int64_t parse_size(const int64_t *cmd, int64_t *saved);

// The six name columns of a name word into key; false when a word is not
// in character-word form, so that the name can match no directory line.
bool name_key(const int64_t *name, char *key);

// Turns every live entry named name among directory records first..last
// into a deleted entry, the last first, then syncs as a barrier (under the
// sync policy) when there was any.
void delete_every_entry(const int64_t *name, int64_t first, int64_t last, bool current);

// Turns the directory line at rec into a deleted entry, keeping its count.
void mark_deleted(int64_t rec, bool current);

// What a command relies on, checked before it writes or reads through it:
// NXTREC within the file or at its end (an ADD writes there), an entry's
// records inside the file and past a directory of ndirsz records (GET and
// PAC copy them).
// When it does not hold, the process ends with the check's words (exit 2).
// Each costs a comparison or two, never a walk.
void require_next_record_in_file();
// The header's fields agree with each other as every library's do
// (NLINES = NXTDIR - 2, 2 <= NXTDIR <= NDIRSZ + 2, NXTREC >= NDIRSZ + 2):
// a blank or zeroed header reads as fields of 0, which no library holds.
void require_sound_header();
void require_entry_inside(const char *name, int64_t start, int64_t count, int64_t ndirsz);

// Writes text, a string ended by its NUL, as one line to a unit.
void say(int64_t unit, const char *text);

// One past the highest record number a library may use: the header holds
// record numbers in six digits.  A library is full when the next record
// would reach it.
constexpr int64_t kRecordLimit = store::layout::kMaxRecordNumber + 1;

}  // namespace commands
