// pack.cpp -- rewriting the live inserts onto the other library unit with
// a new directory size (PAC), and making it the current library.
//
// Nothing is written to the current library unit, and LUL switches only at
// the very end: a pack that fails part-way leaves the current library as
// it was.  On the new unit the insert lines go first, then the directory
// and its free records, and the header last, each in one stream of
// consecutive records; the new file is not the library until the header
// is there and the host makes it current.
//
// Syncs on the new unit: one after the lines and the directory, before the
// header that names them (they need none between them: no header names
// either yet), and one after the header, so that the packed library is on
// the disk when the command returns and the host may give it the
// library's name.  The header is record 1, within the first sector, and is
// never torn.  Onto a staging unit (velk_unit_set_staging: a new file that
// the host gives the library's name only after the pack has returned) the
// records go out in the same order with one sync at the end: no process
// reads the file before then, so nothing needs the first.
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"

namespace commands {
namespace {

// Copies the live inserts' lines, in directory order, to the new unit
// from record first on; returns the next free record.
int64_t copy_lines(int64_t to, int64_t first, int64_t old_size) {
  struct Copy {
    int64_t from, to, next, old_size;
  } copy{VELK_LUNITS.LUL, to, first, old_size};
  store::visit_lines(
      copy.from, 2, VELK_IFHEAD.NLINES + 1, store::current_layout(),
      [](void *context, int64_t, const char *name, int64_t start, int64_t count) {
        Copy &c = *static_cast<Copy *>(context);
        if (start == 0 || count <= 0) return;
        require_entry_inside(name, start, count, c.old_size);
        store::copy_records(c.from, start, c.to, c.next, count);
        c.next += count;
      },
      &copy);
  return copy.next;
}

// Writes the new directory: each live entry with its new start record, in
// the current layout, then the free directory records as blanks.  Returns
// the next free directory record.
int64_t write_directory(int64_t to, int64_t first, int64_t size) {
  struct Directory {
    int64_t to, next_dir, next_rec;
  } dir{to, 2, first};
  store::visit_lines(
      VELK_LUNITS.LUL, 2, VELK_IFHEAD.NLINES + 1, store::current_layout(),
      [](void *context, int64_t rec, const char *line_name, int64_t start, int64_t count) {
        Directory &d = *static_cast<Directory *>(context);
        VELK_WORDS.IDIR = rec + 1;
        if (start == 0) return;
        int64_t name[6];
        for (int i = 0; i < 6; ++i) name[i] = state::char_word(static_cast<unsigned char>(line_name[i]));
        store::write_dir_line(d.to, d.next_dir++, name, d.next_rec, count, true);
        d.next_rec += count > 0 ? count : 0;
      },
      &dir);
  for (int64_t rec = dir.next_dir; rec <= size + 1; ++rec) store::write_blank(to, rec);
  return dir.next_dir;
}

int64_t pack(const int64_t *cmd, int64_t maxrec) {
  const Census live = census();
  int64_t saved = 0;
  int64_t status = parse_size(cmd, &saved);
  if (status != 0) return status;
  const int64_t size = VELK_IFHEAD.NDIRSZ;
  if (size <= live.live) {
    VELK_IFHEAD.NDIRSZ = saved;
    return 3;
  }
  // The new header must hold NXTREC = size + 2 + the live lines in six
  // digits.
  if (size >= maxrec || size + 2 + live.live_lines >= kRecordLimit) {
    VELK_IFHEAD.NDIRSZ = saved;
    return 6;
  }

  const int64_t index = 3 - VELK_LUNITS.LUIDX;
  const int64_t unit = VELK_LUNITS.LUPAIR[index - 1];
  store::open_library_unit(index);

  const int64_t first = size + 2;
  const int64_t next_rec = copy_lines(unit, first, saved);
  VELK_WORDS.IDIR = 2;
  const int64_t next_dir = write_directory(unit, first, size);

  VELK_IFHEAD.NXTDIR = next_dir;
  VELK_IFHEAD.NLINES = live.live;
  VELK_IFHEAD.NXTREC = next_rec;
  platform::sync_unit_if_policy(unit, platform::SyncStep::kBarrier);
  store::write_header(unit, store::keeps_case(VELK_LUNITS.LUL));  // the new library files text as the old
  platform::sync_unit_if_policy(unit, platform::SyncStep::kFinal);
  VELK_LUNITS.LUL = unit;
  VELK_LUNITS.LUIDX = index;
  return 0;
}

}  // namespace
}  // namespace commands

extern "C" void VELK_PAC(const int64_t *cmd, int64_t *status, const int64_t *maxrec) {
  platform::CallScope scope;
  *status = commands::pack(cmd, *maxrec);
}
