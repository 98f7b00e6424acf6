// words.h -- command words: scanning, comparison and number parsing.
//
// VELK_FNDWRD and VELK_CMPR2V are exported (declared in velk.h);
// VELK_GETNUM and VELK_DIGVAL are internal and keep the argument lists
// the command routines use.
#pragma once

#include <cstdint>

extern "C" {
// Reads the word the last scan found (its length is NCHAR) as an unsigned
// decimal number.  status 0: a number; 4: stopped at a minus sign; 5:
// stopped at another non-digit.  On failure value holds the digits to the
// right of the character that stopped it.  A value beyond the range of a
// 64-bit integer gives status 5.
void VELK_GETNUM(const int64_t *word, int64_t *value, int64_t *status);
// The value of one digit character.  status 0: a digit (digit set);
// 4: a minus sign; 5: anything else.
void VELK_DIGVAL(const int64_t *character, int64_t *digit, int64_t *status);
}

namespace words {

// The scan of VELK_FNDWRD, for callers inside the library.
int64_t find_word(const int64_t *line, int64_t *dest, int64_t length, int64_t start, int64_t n);

// True when positions 1..count of a and b are equal.
bool equal(const int64_t *a, const int64_t *b, int64_t count);

}  // namespace words
