// commands.h -- the command routines as the library calls them inside.
//
// Each exported VELK_* command routine is a thin shim over one of these:
// it holds a platform::CallScope (so that its output is handed over before
// it returns) and writes the status back.  Inside the library, commands
// call each other through these functions, never through the shims.
#pragma once

#include <cstdint>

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

// Files an insert read from LUV.  replacing: the directory record of the
// insert being replaced (0 for a plain add), which is turned into a
// deleted entry only after the new insert is filed, in the layout
// old_current selects.
int64_t add(const int64_t *cmd, int64_t *name, int64_t maxrec);
int64_t replace(const int64_t *cmd, int64_t *name, int64_t maxrec);

// Reads word 2 of cmd as a directory size into NDIRSZ, after saving the
// old value in *saved.  0, or the failure status with NDIRSZ restored:
// 1 no second word, 4 a minus sign, 5 another non-digit.
int64_t parse_size(const int64_t *cmd, int64_t *saved);

// Turns the directory line at rec into a deleted entry, keeping its count.
void mark_deleted(int64_t rec, bool current);

// Writes one line to a unit: text of length bytes after an optional
// leading blank.
void say(int64_t unit, const char *text);

// The highest record number a library may use: the header holds record
// numbers in six digits.
constexpr int64_t kRecordLimit = 1000000;

}  // namespace commands
