// scan.cpp -- walks over many directory lines at once.
//
// Every lookup and every count reads the whole directory, so these walks
// are where the time goes.  They read the records straight from the
// mapping of the file and parse the common case (fields of blanks and
// digits) inline; any other line takes the general path, read_dir_line,
// which applies the full field rules and reports a damaged line.
#include <cstring>

#include "platform/platform.h"
#include "store/layout.h"
#include "store/records.h"

namespace store {
namespace {

// A field of blanks and digits only; false for anything else (a sign, a
// bad character), which the general path then judges.
inline bool quick_field(const char *p, layout::Field f, int64_t *value) {
  int64_t v = 0;
  for (int i = 0; i < f.width; ++i) {
    unsigned char c = static_cast<unsigned char>(p[f.column + i]);
    if (c == ' ') continue;
    unsigned d = c - static_cast<unsigned>('0');
    if (d > 9) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

// Start record and count of the record at r, if the quick path can read it.
inline bool quick_line(const char *r, size_t stride, bool current, int64_t *start, int64_t *count) {
  if (stride > static_cast<size_t>(platform::kRecordLength) && r[platform::kRecordLength] != '\n') return false;
  if (current && r[layout::dir::kCurrentMarkColumn] != ' ') {
    return quick_field(r, layout::dir::kStart, start) && quick_field(r, layout::dir::kCount, count);
  }
  return quick_field(r, layout::dir::kLegacyStart, start) && quick_field(r, layout::dir::kLegacyCount, count);
}

// Calls visit(rec, name, start, count) for each line first..last until it
// returns true; returns the record it stopped at, or last + 1.
template <typename Visit>
int64_t walk(int64_t unit, int64_t first, int64_t last, bool current, Visit visit) {
  const int32_t u = platform::unit_number(unit);
  int64_t rec = first;
  while (rec <= last) {
    const char *base = nullptr;
    size_t stride = 0;
    int64_t n = platform::map_records(u, rec, last - rec + 1, &base, &stride);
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
  return walk(unit, first, last, current, [&](int64_t, const char *name, int64_t, int64_t n) {
    *count = n;
    return matchable && std::memcmp(name, key, 6) == 0;
  });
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
