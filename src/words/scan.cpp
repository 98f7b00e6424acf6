// scan.cpp -- picking the n-th blank-separated word out of a line, and
// comparing vectors of character words.
#include "state/state.h"
#include "words/words.h"

namespace words {

int64_t find_word(const int64_t *line, int64_t *dest, int64_t length, int64_t start, int64_t n) {
  if (n <= 0) return 0;
  const int64_t blank = VELK_WORDS.BLANK;
  int64_t p = start;
  for (int64_t k = 1; k <= n; ++k) {
    if (p > length) return 1;
    while (line[p - 1] == blank) {
      if (++p > length) return 1;
    }
    // A word, once begun, is complete: it ends at a blank or at the end of
    // the range.  It is copied over whatever dest held, never cleared.
    int64_t c = 0;
    while (line[p - 1] != blank) {
      dest[c++] = line[p - 1];
      if (++p > length) break;
    }
    VELK_WORDS.NXTPOS = p;
    VELK_WORDS.NCHAR = c;
  }
  return 0;
}

bool equal(const int64_t *a, const int64_t *b, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace words

extern "C" void VELK_FNDWRD(const int64_t *line, int64_t *dest, const int64_t *length,
                            const int64_t *start, const int64_t *n, int64_t *status) {
  // A start below 1 is taken as 1: positions before the line do not exist.
  int64_t from = *start < 1 ? 1 : *start;
  *status = words::find_word(line, dest, *length, from, *n);
}

extern "C" void VELK_CMPR2V(const int64_t *first, const int64_t *second, int64_t *result,
                            const int64_t *count) {
  *result = words::equal(first, second, *count) ? -1 : 0;
}
