// extract.cpp -- copying an insert out (GET) and printing every record in
// use (DUM).  Both only read the library.
#include "commands/commands.h"
#include "platform/platform.h"
#include "state/state.h"
#include "store/records.h"

// A nonzero status from lookup (1 not found, 2 no second word) goes back with nothing written; on
// 0, IDIR holds the record of the directory line to read.
extern "C" void VELK_GET(const int64_t *cmd, int64_t *name, int64_t *status) {
  platform::CallScope scope;
  *status = commands::lookup(cmd, name);
  if (*status != 0) return;
  const int32_t lul = platform::unit_number(VELK_LUNITS.LUL);
  const int32_t luu = platform::unit_number(VELK_LUNITS.LUU);
  store::DirLine entry;
  store::read_dir_line(lul, VELK_WORDS.IDIR, store::current_layout(), &entry);
  // Checked before the first line goes out, so an entry outside the insert records ends the
  // process with no partial copy; a count of 0 passes and copies nothing.
  commands::require_entry_inside(entry.name, entry.start, entry.count, VELK_IFHEAD.NDIRSZ);
  int64_t rec = entry.start;
  for (int64_t i = 0; i < entry.count; ++i, ++rec) {
    platform::write_line(luu, platform::read_record_or_end(lul, rec), platform::kRecordLength);
  }
  *status = 0;
}

extern "C" void VELK_DUM(void) {
  platform::CallScope scope;
  const int32_t lul = platform::unit_number(VELK_LUNITS.LUL);
  const int32_t luo = platform::unit_number(VELK_LUNITS.LUO);
  // NXTREC is the next free record: just after INI with size 10 it is 12, so records 1 to 11
  // print, header and blank directory included.
  const int64_t last = VELK_IFHEAD.NXTREC - 1;
  char line[1 + platform::kRecordLength];
  // Set once, since the loop fills only from index 1 on.
  line[0] = ' ';
  for (int64_t rec = 1; rec <= last; ++rec) {
    const char *record = platform::read_record_or_end(lul, rec);
    for (int i = 0; i < platform::kRecordLength; ++i) line[1 + i] = record[i];
    platform::write_line(luo, line, sizeof line);
  }
}
