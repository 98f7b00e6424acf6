// header.cpp -- reading and writing the header record (VELK_FSTREC).
#include <cstring>

#include "platform/platform.h"
#include "state/state.h"
#include "store/layout.h"
#include "store/note.h"
#include "store/records.h"

namespace store {
namespace {

using layout::Field;

// Moves the header, record 1, between the library file and the VELK_IFHEAD block. VELK_FSTREC
// chooses the direction: a write fills a blank record from the block, and a read that fails prints
// the notice below and sets the status to 1. Both directions also settle any delete note, through
// note.cpp.
void notice() {
  static constexpr char kLine1[] = " YOU ARE CREATING A NEW INSERT. THE FIRST COMMAND MUST BE INI.";
  static constexpr char kLine2[] = " TYPE HELP FOR MORE INFORMATION";
  int32_t luo = platform::unit_number(VELK_LUNITS.LUO);
  platform::write_line(luo, kLine1, sizeof kLine1 - 1);
  platform::write_line(luo, kLine2, sizeof kLine2 - 1);
}

// Reads the header; false when it is unreadable.  The fields are read in
// order and each keeps its value once read, even when a later one fails.
bool read_header(int64_t unit) {
  const char *r = nullptr;
  // Forgets a note kept from an earlier read of this unit, so that it does not outlive a read that
  // fails below.
  take_note(unit, nullptr, 0);
  if (platform::read_record(platform::unit_number(unit), 1, &r) != 0) return false;
  int64_t mark = 0;
  if (!platform::parse_int_field(r + layout::header::kLayoutColumn, 1, &mark)) return false;
  VELK_IFHEAD.LAYOUT = mark;
  namespace h = layout::header;
  // The mark picks the columns: NXTDIR is read from columns 8-13 when it is 1, from 7-11 for any
  // other value.
  const bool current = mark == 1;
  const Field fields[4] = {current ? h::kNlines : h::kLegacyNlines, current ? h::kNxtdir : h::kLegacyNxtdir,
                           current ? h::kNxtrec : h::kLegacyNxtrec, current ? h::kNdirsz : h::kLegacyNdirsz};
  int64_t *targets[4] = {&VELK_IFHEAD.NLINES, &VELK_IFHEAD.NXTDIR, &VELK_IFHEAD.NXTREC, &VELK_IFHEAD.NDIRSZ};
  for (int i = 0; i < 4; ++i) {
    if (!platform::parse_int_field(r + fields[i].column, fields[i].width, targets[i])) return false;
  }
  // Comes after the fields because NLINES bounds the note: with NLINES 3, only records 2 to 4 are
  // accepted.
  take_note(unit, r, VELK_IFHEAD.NLINES);
  return true;
}

}  // namespace

bool keeps_case(int64_t unit) {
  const char *r = nullptr;
  if (platform::read_record(platform::unit_number(unit), 1, &r) != 0) return false;
  return r[layout::header::kKeepCaseColumn] == layout::header::kKeepCaseMark;
}

// The case mark is read from the old header before that is overwritten; a header that does not
// read counts as unmarked.
void write_header(int64_t unit) { write_header(unit, keeps_case(unit)); }

void write_header(int64_t unit, bool keep_case) {
  // Must come before the write below, which would otherwise blank the note on disk while the
  // directory line it covers is still unfinished.
  finish_note(unit);  // the header written now has no note
  VELK_IFHEAD.LAYOUT = 1;
  namespace h = layout::header;
  char r[80];
  std::memset(r, ' ', sizeof r);
  platform::format_int_field(r + h::kNlines.column, h::kNlines.width, VELK_IFHEAD.NLINES);
  platform::format_int_field(r + h::kNxtdir.column, h::kNxtdir.width, VELK_IFHEAD.NXTDIR);
  platform::format_int_field(r + h::kNxtrec.column, h::kNxtrec.width, VELK_IFHEAD.NXTREC);
  platform::format_int_field(r + h::kNdirsz.column, h::kNdirsz.width, VELK_IFHEAD.NDIRSZ);
  platform::format_int_field(r + h::kLayoutColumn, 1, VELK_IFHEAD.LAYOUT);
  if (keep_case) r[h::kKeepCaseColumn] = h::kKeepCaseMark;
  platform::write_record(platform::unit_number(unit), 1, r);
}

}  // namespace store

extern "C" void VELK_FSTREC(const int64_t *mode, const int64_t *unit, int64_t *status) {
  platform::CallScope scope;
  *status = 0;
  if (state::writes(*mode)) {
    store::write_header(*unit);
    return;
  }
  if (!store::read_header(*unit)) {
    store::notice();
    *status = 1;
  }
}
