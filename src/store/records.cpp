// records.cpp -- directory lines, text lines and blank records, and the
// connecting of the two library units.
#include "store/records.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"
#include "state/state.h"
#include "store/layout.h"
#include "store/note.h"

namespace store {
namespace {

using layout::Field;

// Exactly 80 columns with no terminator: write_blank writes it as a whole record, and
// format_dir_line and write_text start from it so that unfilled columns are blank.
constexpr char kBlanks[80] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                              ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

int32_t unit_of(int64_t unit) { return platform::unit_number(unit); }

// Reached only when fast_field declines a field. Being cold and not inlined keeps the failure
// report out of the directory walk's hot path.
[[gnu::noinline, gnu::cold]] int64_t field(const char *record, Field f, int64_t unit, int64_t rec) {
  int64_t v = 0;
  if (!platform::parse_int_field(record + f.column, f.width, &v)) {
    platform::end_io_failure(unit_of(unit), platform::Op::kRead, rec, "not a number in a directory field");
  }
  return v;
}

// The usual directory field, blanks then digits, read eight columns at a
// time; false for any other field (a sign, an inner blank, a non-digit),
// which field() then reads column by column with the same result.  A walk
// of the directory reads two fields a line, so this is most of its cost.
// The eight bytes loaded stay inside the 80-column record.
[[gnu::always_inline]] inline bool fast_field(const char *record, Field f, int64_t *value) {
  // The arithmetic below needs the first column in the lowest byte, so on any other byte order
  // every field goes to field().
  if constexpr (std::endian::native != std::endian::little) return false;
  static_assert(layout::dir::kCount.column + 8 <= 80 && layout::dir::kLegacyCount.column + 8 <= 80);
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  // Widths 0 and 8 would each make one of the shifts by bits or 64 - bits a shift by 64, which is
  // undefined.
  if (f.width < 1 || f.width > 7) return false;
  const int bits = f.width * 8;
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  uint64_t x;
  std::memcpy(&x, record + f.column, sizeof x);
  // Drops the columns after the field, which the eight-byte load also brings in.
  x &= mask;
  // High bit of each byte of the field that is a blank.
  const uint64_t e = x ^ (0x20 * kOnes & mask);
  // Adding 0x7F to the low seven bits sets a byte's high bit unless those bits are zero, and no
  // carry reaches the next byte. Blanks are zero bytes in e, so exactly they end up marked.
  const uint64_t blank = ~(((e & ~kHigh) + ~kHigh) | e) & kHigh & mask;
  const uint64_t other = ~blank & kHigh & mask;
  // An all-blank field counts as 0, not as an error.
  if (other == 0) {
    *value = 0;
    return true;
  }
  // The lowest marked bit of other belongs to the first non-blank column; a blank mark above it
  // lies further right, as in "12 4".
  if (blank & ~((uint64_t{1} << __builtin_ctzll(other)) - 1)) return false;  // a blank after a digit
  // A blank's mark 0x80 shifted by three is 0x10, and 0x20 | 0x10 is 0x30, the character '0'.
  x |= blank >> 3;  // leading blanks become zeros
  const uint64_t zeros = 0x30 * kOnes & mask;
  // A digit has high nibble 3 and keeps it when 6 is added: '9' gives 0x3F, but ':' gives 0x40 and
  // is refused.
  if ((x & (0xF0 * kOnes & mask)) != zeros || (((x + (0x06 * kOnes & mask)) & (0xF0 * kOnes & mask)) != zeros)) {
    return false;
  }
  // Eight digits, first column most significant, the missing ones zero.
  uint64_t d = (x - zeros) << (64 - bits);
  // Neighbours are joined into pairs, then fours, then eight digits. For "   123" the pairs are 0,
  // 0, 1, 23; the next step gives 0 and 1 * 100 + 23 = 123, and the last gives 123.
  d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFULL;
  d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFULL;
  d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFULL;
  *value = static_cast<int64_t>(d);
  return true;
}

[[gnu::always_inline]] inline int64_t dir_field(const char *record, Field f, int64_t unit, int64_t rec) {
  int64_t v;
  return fast_field(record, f, &v) ? v : field(record, f, unit, rec);
}

}  // namespace

bool current_layout() { return VELK_IFHEAD.LAYOUT == 1; }

// On false *start may already have been set, because the count is parsed second; use neither value
// then.
bool quick_dir_fields(const char *r, bool current, int64_t *start, int64_t *count) {
  // Column 18 ends the current layout's count, while the legacy count ends at column 16. A blank
  // here therefore selects the legacy columns even when current is true.
  if (current && r[layout::dir::kCurrentMarkColumn] != ' ') {
    return fast_field(r, layout::dir::kStart, start) && fast_field(r, layout::dir::kCount, count);
  }
  return fast_field(r, layout::dir::kLegacyStart, start) && fast_field(r, layout::dir::kLegacyCount, count);
}

void read_dir_line(int64_t unit, int64_t rec, bool current, DirLine *line) {
  // The note is asked before the record is read, so a noted line never depends on what the file
  // holds there.
  if (rec == noted_record(unit)) {
    noted_line(line);
    return;
  }
  const char *r = platform::read_record_or_end(unit_of(unit), rec);
  // The name has no terminator; compare it as six bytes.
  std::memcpy(line->name, r, 6);
  if (current && r[layout::dir::kCurrentMarkColumn] != ' ') {
    line->start = dir_field(r, layout::dir::kStart, unit, rec);
    line->count = dir_field(r, layout::dir::kCount, unit, rec);
  } else {
    line->start = dir_field(r, layout::dir::kLegacyStart, unit, rec);
    line->count = dir_field(r, layout::dir::kLegacyCount, unit, rec);
  }
}

// r must have room for 80 columns and gets no terminator. A legacy line leaves column 18 blank,
// which is what makes the readers above choose the legacy fields for it.
void format_dir_line(char *r, const char *name, int64_t start, int64_t count, bool current) {
  std::memcpy(r, kBlanks, sizeof kBlanks);
  std::memcpy(r, name, 6);
  Field s = current ? layout::dir::kStart : layout::dir::kLegacyStart;
  Field c = current ? layout::dir::kCount : layout::dir::kLegacyCount;
  platform::format_int_field(r + s.column, s.width, start);
  platform::format_int_field(r + c.column, c.width, count);
}

void write_dir_line(int64_t unit, int64_t rec, const int64_t *name, int64_t start, int64_t count,
                    bool current) {
  char six[6], r[80];
  // Only the six name words are read; format_dir_line takes them as plain bytes.
  for (int i = 0; i < 6; ++i) six[i] = state::char_of(name[i]);
  format_dir_line(r, six, start, count, current);
  platform::write_record(unit_of(unit), rec, r);
}

void read_text(int64_t unit, int64_t rec, int64_t count, int64_t *line) {
  // With nothing wanted the record is not read at all, so a record that cannot be read does not
  // end the process here.
  if (count <= 0) return;
  const char *r = platform::read_record_or_end(unit_of(unit), rec);
  if (count > 80) count = 80;
  // The cast keeps bytes from 0x80 up from turning negative where char is signed. Words of line
  // past count are left as they were.
  for (int64_t i = 0; i < count; ++i) line[i] = state::char_word(static_cast<unsigned char>(r[i]));
}

// Unlike read_text, a count of zero or less still transfers: it writes a wholly blank record.
void write_text(int64_t unit, int64_t rec, int64_t count, const int64_t *line) {
  char r[80];
  std::memcpy(r, kBlanks, sizeof r);
  // Keeps the loop inside r; words past the 80th are dropped.
  if (count > 80) count = 80;
  for (int64_t i = 0; i < count; ++i) r[i] = state::char_of(line[i]);
  platform::write_record(unit_of(unit), rec, r);
}

void copy_record(int64_t src, int64_t from, int64_t dst, int64_t to) {
  char r[80];
  // The columns are taken into r before the write, so the write does not rely on the platform's
  // pointer into the source.
  std::memcpy(r, platform::read_record_or_end(unit_of(src), from), sizeof r);
  platform::write_record(unit_of(dst), to, r);
}

void copy_records(int64_t src, int64_t from, int64_t dst, int64_t to, int64_t count) {
  platform::copy_records(unit_of(src), from, unit_of(dst), to, count);
}

void write_blank(int64_t unit, int64_t rec) { platform::write_record(unit_of(unit), rec, kBlanks); }

void open_library_unit(int64_t index) {
  int64_t runmode = platform::run_mode();
  // Run modes of 0 or less, and 3, connect here; 1, 2 and anything above 3 return without opening.
  if (runmode > 0 && runmode != 3) return;  // the host connects the units itself
  platform::open_direct_or_end(index == 2 ? 20 : 19);
}

}  // namespace store

extern "C" {

// name, start and count are inputs when writing and outputs when reading, so a reading caller must
// supply six writable words for name.
void VELK_DIRLIN(const int64_t *record, int64_t *name, int64_t *start, int64_t *count,
                 const int64_t *mode, const int64_t *unit) {
  bool current = store::current_layout();
  if (state::writes(*mode)) {
    store::write_dir_line(*unit, *record, name, *start, *count, current);
    return;
  }
  store::DirLine line;
  store::read_dir_line(*unit, *record, current, &line);
  for (int i = 0; i < 6; ++i) name[i] = state::char_word(static_cast<unsigned char>(line.name[i]));
  *start = line.start;
  *count = line.count;
}

void VELK_LIBLIN(const int64_t *record, const int64_t *count, int64_t *line, const int64_t *mode,
                 const int64_t *unit) {
  if (state::writes(*mode)) {
    store::write_text(*unit, *record, *count, line);
  } else {
    store::read_text(*unit, *record, *count, line);
  }
}

void VELK_BLKREC(const int64_t *record, const int64_t *unit) { store::write_blank(*unit, *record); }

// Only index decides which unit is connected; limit and pairunit are accepted and ignored.
void VELK_DEFFLE(const int64_t *limit, const int64_t *pairunit, const int64_t *index) {
  (void)limit;
  (void)pairunit;
  platform::CallScope scope;
  store::open_library_unit(*index);
}

}  // extern "C"
