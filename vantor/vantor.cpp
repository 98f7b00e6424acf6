// vantor.cpp -- the stand-in for the host's data-management library.
#include "vantor.h"

#include <cstring>

dms_global DMS_GLOBAL = {};

namespace {

constexpr unsigned char kBlanks[7] = {' ', ' ', ' ', ' ', ' ', ' ', ' '};

// A character word is its code in the first byte and blanks in the rest.
bool is_char_word(const unsigned char *w) { return std::memcmp(w + 1, kBlanks, 7) == 0; }

}  // namespace

extern "C" void DMS_CHGCAS(int64_t *vector, const int64_t *count, const int64_t *mode) {
  if (*mode != 1 && *mode != 2) return;
  const bool upper = *mode == 1;
  for (int64_t i = 0; i < *count; ++i) {
    unsigned char *w = reinterpret_cast<unsigned char *>(&vector[i]);
    if (!is_char_word(w)) continue;
    if (upper && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<unsigned char>(w[0] - 32);
    if (!upper && w[0] >= 'A' && w[0] <= 'Z') w[0] = static_cast<unsigned char>(w[0] + 32);
  }
}
