// records.h -- single-record access to a library unit.
//
// The routines named VELK_* are the same transfers with every argument by
// address, the form the system's routines were first written against; they
// are internal to the library and not exported, and only the tests still
// call them.  The command routines call the store:: functions below.
// Every failed transfer ends the process through the platform layer.
#pragma once

#include <cstdint>

extern "C" {
// One directory line: read (mode != 2) or written (mode 2) in the layout
// that LAYOUT selects at this moment.
void VELK_DIRLIN(const int64_t *record, int64_t *name, int64_t *start, int64_t *count,
                 const int64_t *mode, const int64_t *unit);
// The first count columns (at most 80) of a record as character words.
void VELK_LIBLIN(const int64_t *record, const int64_t *count, int64_t *line, const int64_t *mode,
                 const int64_t *unit);
// Writes the record as 80 blanks.
void VELK_BLKREC(const int64_t *record, const int64_t *unit);
}

namespace store {

// A directory line as read: its name as six bytes of the record, start
// record and line count.
struct DirLine {
  char name[6];
  int64_t start;
  int64_t count;
};

// Reads the directory line at rec.  A line whose column 18 is blank is read
// in the legacy layout; otherwise current selects the layout.  The line of
// a delete note read with the header (note.h) reads as its deleted entry,
// whatever the record holds.
void read_dir_line(int64_t unit, int64_t rec, bool current, DirLine *line);

// Walks directory lines first..last and stops at the first whose name is
// the six bytes of key (never, when matchable is false).  Returns that
// record, or last + 1; *count gets the count of the last line read and is
// left alone when none was read.
int64_t find_name(int64_t unit, int64_t first, int64_t last, bool current, const char *key, bool matchable,
                  int64_t *count);

// Calls visit(context, rec, name, start, count) for each directory line
// first..last in turn, name pointing at its six bytes; a damaged line ends
// the process as read_dir_line does, before it is visited.
using LineVisitor = void (*)(void *context, int64_t rec, const char *name, int64_t start, int64_t count);
void visit_lines(int64_t unit, int64_t first, int64_t last, bool current, LineVisitor visit, void *context);

// The first live entry (start record not 0) among lines first..last, or
// last + 1 when there is none.
int64_t find_live(int64_t unit, int64_t first, int64_t last, bool current);

// The number of live entries (start record not 0) among lines first..last,
// and the sum of their line counts.
void count_live(int64_t unit, int64_t first, int64_t last, bool current, int64_t *live, int64_t *lines);

// The start record and count of the directory record r (80 columns) when
// both fields are the usual blanks-then-digits; false for any other line,
// which read_dir_line then reads by the full field rules.
bool quick_dir_fields(const char *r, bool current, int64_t *start, int64_t *count);

// The 80 columns of a directory line with the six bytes of name, in the
// current or the legacy layout.
void format_dir_line(char *r, const char *name, int64_t start, int64_t count, bool current);

// Writes a directory line from six name words (their first bytes), in the
// current or the legacy layout.
void write_dir_line(int64_t unit, int64_t rec, const int64_t *name, int64_t start, int64_t count,
                    bool current);

// The layout LAYOUT selects: 1 the current one, anything else the legacy.
bool current_layout();

// Text transfers: count (at most 80) character words from or to a record;
// the rest of a written record is blank.
void read_text(int64_t unit, int64_t rec, int64_t count, int64_t *line);
void write_text(int64_t unit, int64_t rec, int64_t count, const int64_t *line);

// Copies record from of unit src to record to of unit dst as it stands.
void copy_record(int64_t src, int64_t from, int64_t dst, int64_t to);

// Copies count records from from on to to on, as count copy_record calls
// would, in runs.
void copy_records(int64_t src, int64_t from, int64_t dst, int64_t to, int64_t count);

void write_blank(int64_t unit, int64_t rec);

// Connects library unit 20 (index 2) or 19 (any other index) for direct
// access, unless the host's run-mode word says the host connects them.
void open_library_unit(int64_t index);

// Writes the header record from VELK_IFHEAD in the current layout and sets
// LAYOUT to 1.  The case mark (layout.h) is the one unit's header holds,
// or, in the second form, set as keep_case says: INI sets it as asked, and
// PAC carries the old library's to the new unit.
void write_header(int64_t unit);
void write_header(int64_t unit, bool keep_case);

// Whether the header of unit holds the case mark: the library files its
// text as given.  False when the header does not read.
bool keeps_case(int64_t unit);

}  // namespace store
