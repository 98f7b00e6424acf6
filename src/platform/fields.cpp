// fields.cpp -- integer fields of fixed width, as record layouts use them.
#include <cstring>

#include "platform/platform.h"

namespace platform {

bool parse_int_field(const char *field, int width, int64_t *value) {
  int64_t v = 0;
  bool negative = false, signed_seen = false, digit_seen = false;
  for (int i = 0; i < width; ++i) {
    char c = field[i];
    if (c == ' ') continue;  // blanks anywhere are ignored
    if ((c == '+' || c == '-') && !signed_seen && !digit_seen) {
      signed_seen = true;
      negative = c == '-';
      continue;
    }
    if (c < '0' || c > '9') return false;
    digit_seen = true;
    // No field of a layout is that wide, but keep the value defined for
    // any width: a number beyond 64 bits is an error, not an overflow.
    if (v > (INT64_MAX - 9) / 10) return false;
    v = v * 10 + (c - '0');
  }
  *value = negative ? -v : v;
  return true;
}

void format_int_field(char *field, int width, int64_t value) {
  char digits[24];
  int n = 0;
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) digits[n++] = '-';
  if (n > width) {
    memset(field, '*', static_cast<size_t>(width));
    return;
  }
  memset(field, ' ', static_cast<size_t>(width - n));
  for (int i = 0; i < n; ++i) field[width - 1 - i] = digits[i];
}

}  // namespace platform
