// note.h -- the delete note: a directory line rewritten in place so that a
// power cut that tears the write can never leave a live entry with wrong
// fields (the layout of the note is in layout.h; how it works, note.cpp).
#pragma once

#include <cstdint>

#include "store/records.h"

namespace store {

// Turns the directory line at rec into a deleted entry (" EMPTY", start
// record 0, count), in the current or the legacy layout.  A line whose
// changed bytes lie across a sector boundary is written under a delete
// note; any other is written as it is.
void write_deleted_entry(int64_t unit, int64_t rec, int64_t count, bool current);

// Called with the header record r just read from unit: a note in it is
// finished at once when the host holds the exclusive lock, else kept so
// that the walks read its line as the deleted entry (noted_record).  No
// note (or r null: the header did not read) forgets a kept one.
void take_note(int64_t unit, const char *r, int64_t nlines);

// Finishes the note kept for unit, if any: a command that writes the
// header or another note writes that line first.
void finish_note(int64_t unit);

// The directory record of the note kept for unit, or 0 when there is none.
int64_t noted_record(int64_t unit);

// The deleted entry of the kept note.
void noted_line(DirLine *line);

}  // namespace store
