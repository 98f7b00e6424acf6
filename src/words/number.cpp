// number.cpp -- reading a word as an unsigned decimal number.
#include "state/state.h"
#include "words/words.h"

extern "C" void VELK_DIGVAL(const int64_t *character, int64_t *digit, int64_t *status) {
  if (*character == state::char_word('-')) {
    *status = 4;
    return;
  }
  for (int i = 0; i < 10; ++i) {
    if (*character == VELK_CHRCTR.DIGITS[i]) {
      *digit = i == 9 ? 0 : i + 1;
      *status = 0;
      return;
    }
  }
  *status = 5;
}

extern "C" void VELK_GETNUM(const int64_t *word, int64_t *value, int64_t *status) {
  *value = 0;
  const int64_t length = VELK_WORDS.NCHAR;
  int64_t scale = 1;
  bool scale_overflowed = false;
  *status = 0;
  // The word is read from its last character to its first, so the failure
  // reported is that of the non-digit nearest its end.
  for (int64_t i = 1; i <= length; ++i) {
    int64_t digit = 0;
    VELK_DIGVAL(&word[length - i], &digit, status);
    if (*status != 0) return;
    if (digit != 0) {
      int64_t add = 0, sum = 0;
      if (scale_overflowed || __builtin_mul_overflow(digit, scale, &add) ||
          __builtin_add_overflow(*value, add, &sum)) {
        *status = 5;  // no 64-bit value: the word is not a number we can hold
        return;
      }
      *value = sum;
    }
    if (!scale_overflowed && __builtin_mul_overflow(scale, int64_t{10}, &scale)) scale_overflowed = true;
  }
}
