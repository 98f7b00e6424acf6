// note.cpp -- rewriting a directory line that a power cut could tear.
//
// DEL, and the last step of REP, rewrite a directory line in place, and a
// power cut may keep each 512-byte sector of a write or not.  When the
// bytes that change (the name and start record) lie across a sector
// boundary, a cut can leave the old name with part of the new start record
// -- a start record that lost its last digit points at another insert's
// lines -- and no order of writes avoids it.  Such a line is written under
// a note in the header's unread columns 28-72; the header is record 1,
// bytes 0-80, in the first sector, and is never torn:
//   1. the header with the note "DELETING RECORD r COUNT c LAYOUT l", and a
//      sync (barrier);
//   2. the line, and a sync (barrier);
//   3. the header without the note.
// A cut before the note is on the disk leaves the old line whole (step 2
// had not begun); a cut after step 2 leaves the new line whole.  Between,
// a reader finds the note and reads record r as the deleted entry it
// names, whatever the record holds.  Reading the header under the host's
// exclusive lock (a command that writes follows) writes the line again and
// clears the note, and so does any command before it writes the header or
// a note of its own; reading it otherwise writes nothing.  The note is
// finished, never undone: it is written only once the command has decided
// to delete.
//
// A line whose changed bytes lie within one sector costs nothing more: it
// reaches the disk whole or not at all.  The header keeps columns 1-27 and
// 73-80 as they were, so a legacy header stays legacy and the case mark
// (column 73) stays.
#include "store/note.h"

#include <cstring>

#include "platform/platform.h"
#include "store/layout.h"

namespace store {
namespace {

namespace n = layout::note;

struct Note {
  bool kept = false;
  int32_t unit = 0;
  int64_t record = 0;
  int64_t count = 0;
  bool current = true;
};

Note g_kept;

constexpr char kEmpty[6] = {' ', 'E', 'M', 'P', 'T', 'Y'};

bool has_text(const char *r, int column, const char *text) {
  return std::memcmp(r + column, text, std::strlen(text)) == 0;
}

// The note of header record r; false when it holds none (or none that
// reads: the check reports such columns).
bool parse(const char *r, Note *note) {
  if (!has_text(r, n::kLabelColumn, n::kLabel) || !has_text(r, n::kCountLabelColumn, n::kCountLabel) ||
      !has_text(r, n::kLayoutLabelColumn, n::kLayoutLabel)) {
    return false;
  }
  const char layout = r[n::kLayoutColumn];
  if (layout != '0' && layout != '1') return false;
  if (!platform::parse_int_field(r + n::kRecord.column, n::kRecord.width, &note->record)) return false;
  if (!platform::parse_int_field(r + n::kCount.column, n::kCount.width, &note->count)) return false;
  note->current = layout == '1';
  return true;
}

// Rewrites the header record with columns 28-72 holding the note, or
// blank (note null).
void write_note(int32_t unit, const Note *note) {
  char r[80];
  std::memcpy(r, platform::read_record_or_end(unit, 1), sizeof r);
  std::memset(r + n::kFirstColumn, ' ', n::kEndColumn - n::kFirstColumn);
  if (note) {
    std::memcpy(r + n::kLabelColumn, n::kLabel, std::strlen(n::kLabel));
    platform::format_int_field(r + n::kRecord.column, n::kRecord.width, note->record);
    std::memcpy(r + n::kCountLabelColumn, n::kCountLabel, std::strlen(n::kCountLabel));
    platform::format_int_field(r + n::kCount.column, n::kCount.width, note->count);
    std::memcpy(r + n::kLayoutLabelColumn, n::kLayoutLabel, std::strlen(n::kLayoutLabel));
    r[n::kLayoutColumn] = note->current ? '1' : '0';
  }
  platform::write_record(unit, 1, r);
}

void barrier(int32_t unit) { platform::sync_unit_if_policy(unit, platform::SyncStep::kBarrier); }

// Whether a torn write of line over the record rec of unit could leave a
// record that is neither: the bytes that differ lie in two sectors.
bool exposed(int32_t unit, int64_t rec, const char *old_line, const char *line) {
  int first = -1, last = -1;
  for (int i = 0; i < platform::kRecordLength; ++i) {
    if (old_line[i] == line[i]) continue;
    if (first < 0) first = i;
    last = i;
  }
  if (first < 0) return false;
  const int64_t at = (rec - 1) * platform::record_bytes(unit);
  return (at + first) / platform::kSectorBytes != (at + last) / platform::kSectorBytes;
}

// Steps 2 and 3 for a note on the disk (or, from step 1, about to be).
void finish(int32_t unit, const Note &note) {
  char line[80];
  format_dir_line(line, kEmpty, 0, note.count, note.current);
  platform::write_record(unit, note.record, line);
  barrier(unit);
  if (g_kept.kept && g_kept.unit == unit) g_kept = Note{};
  write_note(unit, nullptr);
}

}  // namespace

void write_deleted_entry(int64_t unit_word, int64_t rec, int64_t count, bool current) {
  const int32_t unit = platform::unit_number(unit_word);
  finish_note(unit);
  char line[80], old_line[80];
  format_dir_line(line, kEmpty, 0, count, current);
  std::memcpy(old_line, platform::read_record_or_end(unit, rec), sizeof old_line);
  if (!exposed(unit, rec, old_line, line)) {
    platform::write_record(unit, rec, line);
    return;
  }
  Note note;
  note.record = rec;
  note.count = count;
  note.current = current;
  write_note(unit, &note);
  barrier(unit);
  finish(unit, note);
}

void take_note(int64_t unit_word, const char *r, int64_t nlines) {
  const int32_t unit = platform::unit_number(unit_word);
  if (g_kept.kept && g_kept.unit == unit) g_kept = Note{};
  Note note;
  // A note of a record outside the directory lines in use is not one a
  // command wrote: the check reports it, and nothing is written for it.
  if (!r || !parse(r, &note) || note.record < 2 || note.record > nlines + 1 ||
      note.record > platform::record_count(unit)) {
    return;
  }
  if (platform::holds_exclusive_lock(unit)) {
    finish(unit, note);
  } else {
    note.kept = true;
    note.unit = unit;
    g_kept = note;
  }
}

void finish_note(int64_t unit_word) {
  const int32_t unit = platform::unit_number(unit_word);
  if (g_kept.kept && g_kept.unit == unit) finish(unit, g_kept);
}

int64_t noted_record(int64_t unit_word) {
  return g_kept.kept && g_kept.unit == platform::unit_number(unit_word) ? g_kept.record : 0;
}

void noted_line(DirLine *line) {
  std::memcpy(line->name, kEmpty, sizeof kEmpty);
  line->start = 0;
  line->count = g_kept.count;
}

}  // namespace store
