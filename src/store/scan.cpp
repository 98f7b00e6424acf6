// scan.cpp -- walks over many directory lines at once.
//
// Every lookup and every count reads the whole directory, so these walks
// are where the time goes.  They read the records straight from the
// mapping of the file and parse the common case (fields of blanks and
// digits) inline; any other line takes the general path, read_dir_line,
// which applies the full field rules and reports a damaged line.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "store/layout.h"
#include "store/note.h"
#include "store/records.h"

namespace store {
namespace {

#if defined(__SSE2__)
// The start record and count of a current-layout line (column 18 not
// blank) read together from one vector of columns 3-18, when each field is
// blanks then digits; false for any other line (a sign, a blank after a
// digit, anything else), which the general path reads by the full rules.
inline bool vector_fields(const char *r, int64_t *start, int64_t *count) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + 2));
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const int blanks = _mm_movemask_epi8(blank);
  if (((blanks | _mm_movemask_epi8(digit)) & 0xFFF0) != 0xFFF0) return false;  // lanes 4-15: columns 7-18
  const int lead_start = (blanks >> 4) & 0x3F, lead_count = (blanks >> 10) & 0x3F;
  if ((lead_start & (lead_start + 1)) != 0 || (lead_count & (lead_count + 1)) != 0) return false;
  // Digits as 16-bit lanes, blanks as zeros; each pair of columns as one
  // number of two digits, then the three pairs of each field.
  const __m128i digits = _mm_and_si128(d, digit), zero = _mm_setzero_si128();
  const __m128i tens = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
  alignas(16) int32_t low[4], high[4];
  _mm_store_si128(reinterpret_cast<__m128i *>(low), _mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens));
  _mm_store_si128(reinterpret_cast<__m128i *>(high), _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  *start = int64_t{low[2]} * 10000 + low[3] * 100 + high[0];
  *count = int64_t{high[1]} * 10000 + high[2] * 100 + high[3];
  return true;
}
#endif

// Start record and count of the record at r, if the quick path can read it.
inline bool quick_line(const char *r, size_t stride, bool current, int64_t *start, int64_t *count) {
  if (stride > static_cast<size_t>(platform::kRecordLength) && r[platform::kRecordLength] != '\n') return false;
#if defined(__SSE2__)
  if (current && r[layout::dir::kCurrentMarkColumn] != ' ') return vector_fields(r, start, count);
#endif
  return quick_dir_fields(r, current, start, count);
}

// A plain line: a line whose start record and count read without error
// because their columns hold only blanks and digits.  In the current
// layout (column 18 not blank) those are columns 7-18; a library in the
// legacy layout reads every line's fields from columns 7-16.  The columns
// are tested together, in one vector of columns 3-18 or in two words,
// inside the 80-column record.
template <bool kCurrent>
inline bool plain_fields(const char *r) {
  static_assert(layout::dir::kStart.column == 6 && layout::dir::kCount.column + layout::dir::kCount.width == 18);
  static_assert(layout::dir::kLegacyStart.column == 6 &&
                layout::dir::kLegacyCount.column + layout::dir::kLegacyCount.width == 16);
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + 2));
  const __m128i blank = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  constexpr int kLanes = kCurrent ? 0xFFF0 : 0x3FF0;  // lanes 4-15: columns 7-18; lanes 4-13: columns 7-16
  return (_mm_movemask_epi8(_mm_or_si128(blank, digit)) & kLanes) == kLanes;
#else
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto blanks_or_digits = [](uint64_t word) {
    const uint64_t e = word ^ (0x20 * kOnes);
    const uint64_t x = word | ((~(((e & ~kHigh) + ~kHigh) | e) & kHigh) >> 3);  // blanks as zeros
    return ((x & (0xF0 * kOnes)) == 0x30 * kOnes) & (((x + 0x06 * kOnes) & (0xF0 * kOnes)) == 0x30 * kOnes);
  };
  uint64_t low, high;
  std::memcpy(&low, r + 6, sizeof low);
  std::memcpy(&high, r + (kCurrent ? 10 : 8), sizeof high);
  return blanks_or_digits(low) & blanks_or_digits(high);
#endif
}

// In the current layout a line whose column 18 is blank is read in the
// legacy layout: it takes the general path.
template <bool kCurrent>
inline bool plain_line(const char *r, size_t stride) {
  const bool whole = stride == static_cast<size_t>(platform::kRecordLength) || r[platform::kRecordLength] == '\n';
  return whole & (!kCurrent | (r[layout::dir::kCurrentMarkColumn] != ' ')) & plain_fields<kCurrent>(r);
}

// The number of lines from base on, at most n, that are plain and (when
// matchable) not named key: the lines a lookup passes over.
template <bool kCurrent>
int64_t passed_lines(const char *base, size_t stride, int64_t n, bool matchable, const char *key) {
  int64_t i = 0;
  while (i < n && plain_line<kCurrent>(base, stride) && !(matchable && std::memcmp(base, key, 6) == 0)) {
    ++i;
    base += stride;
  }
  return i;
}

// The records from rec on, at most n, that a walk may read from the
// mapping: the line of a delete note is read by read_dir_line.
inline int64_t before_note(int64_t noted, int64_t rec, int64_t n) {
  return noted >= rec && noted - rec < n ? noted - rec : n;
}

// Calls visit(rec, name, start, count) for each line first..last until it
// returns true; returns the record it stopped at, or last + 1.
template <typename Visit>
int64_t walk(int64_t unit, int64_t first, int64_t last, bool current, Visit visit) {
  const int32_t u = platform::unit_number(unit);
  const int64_t noted = noted_record(unit);
  int64_t rec = first;
  while (rec <= last) {
    const char *base = nullptr;
    size_t stride = 0;
    int64_t n = before_note(noted, rec, platform::map_records(u, rec, last - rec + 1, &base, &stride));
    bool general = false;
    for (int64_t i = 0; i < n; ++i, ++rec, base += stride) {
      int64_t start = 0, count = 0;
      if (!quick_line(base, stride, current, &start, &count)) {
        general = true;
        break;
      }
      if (visit(rec, base, start, count)) return rec;
    }
    if (n == 0 || general) {
      DirLine line;
      read_dir_line(unit, rec, current, &line);  // ends the process on a damaged line
      if (visit(rec, line.name, line.start, line.count)) return rec;
      ++rec;
    }
  }
  return rec;
}

}  // namespace

int64_t find_name(int64_t unit, int64_t first, int64_t last, bool current, const char *key, bool matchable,
                  int64_t *count) {
  // Only the name of a line is needed, and the count of the line the walk
  // stops at; a plain line's fields are known to read without error, so
  // they are not read at all.  Any other line is read in full.
  const int32_t u = platform::unit_number(unit);
  const int64_t noted = noted_record(unit);
  int64_t rec = first;
  while (rec <= last) {
    const char *base = nullptr;
    size_t stride = 0;
    const int64_t n = before_note(noted, rec, platform::map_records(u, rec, last - rec + 1, &base, &stride));
    rec += current ? passed_lines<true>(base, stride, n, matchable, key)
                   : passed_lines<false>(base, stride, n, matchable, key);
    if (rec > last) break;
    DirLine line;
    read_dir_line(unit, rec, current, &line);  // ends the process on a damaged line
    *count = line.count;
    if (matchable && std::memcmp(line.name, key, 6) == 0) return rec;
    ++rec;
  }
  if (rec > first) {
    DirLine line;
    read_dir_line(unit, rec - 1, current, &line);
    *count = line.count;
  }
  return rec;
}

void visit_lines(int64_t unit, int64_t first, int64_t last, bool current, LineVisitor visit, void *context) {
  walk(unit, first, last, current, [&](int64_t rec, const char *name, int64_t start, int64_t count) {
    visit(context, rec, name, start, count);
    return false;
  });
}

int64_t find_live(int64_t unit, int64_t first, int64_t last, bool current) {
  return walk(unit, first, last, current, [](int64_t, const char *, int64_t start, int64_t) { return start != 0; });
}

void count_live(int64_t unit, int64_t first, int64_t last, bool current, int64_t *live, int64_t *lines) {
  int64_t l = 0, s = 0;
  walk(unit, first, last, current, [&](int64_t, const char *, int64_t start, int64_t n) {
    if (start != 0) {
      ++l;
      s += n;
    }
    return false;
  });
  *live = l;
  *lines = s;
}

}  // namespace store
