// vantor.cpp -- the stand-in for the host's data-management library.
#include "vantor.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

dms_global DMS_GLOBAL = {};

namespace {

constexpr unsigned char kBlanks[7] = {' ', ' ', ' ', ' ', ' ', ' ', ' '};

// A character word is its code in the first byte and blanks in the rest.
bool is_char_word(const unsigned char *w) { return std::memcmp(w + 1, kBlanks, 7) == 0; }

}  // namespace

extern "C" void DMS_CHGCAS(int64_t *vector, const int64_t *count, const int64_t *mode) {
  if (*mode != 1 && *mode != 2) return;
  const bool upper = *mode == 1;
  int64_t i = 0;
#if defined(__SSE2__)
  // Two words at a time: a word whose bytes 2-8 are blanks has its first
  // byte moved by 32 when it is a letter of the case being changed.
  const __m128i blanks = _mm_set1_epi8(' ');
  const __m128i rest = _mm_set1_epi64x(static_cast<int64_t>(0xFFFFFFFFFFFFFF00ULL));
  const __m128i shift = _mm_set1_epi64x(0x20);
  const __m128i first = _mm_set1_epi8(upper ? 'a' : 'A'), letters = _mm_set1_epi8(25);
  const int64_t n = *count;  // the vector may not overlap the count
  for (; i + 2 <= n; i += 2) {
    __m128i *at = reinterpret_cast<__m128i *>(vector + i);
    const __m128i v = _mm_loadu_si128(at);
    const __m128i halves = _mm_cmpeq_epi32(_mm_and_si128(_mm_xor_si128(v, blanks), rest), _mm_setzero_si128());
    const __m128i char_word = _mm_and_si128(halves, _mm_shuffle_epi32(halves, 0xB1));
    const __m128i d = _mm_sub_epi8(v, first);
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(d, letters), d);
    const __m128i moved = _mm_and_si128(_mm_and_si128(letter, char_word), shift);
    _mm_storeu_si128(at, upper ? _mm_sub_epi8(v, moved) : _mm_add_epi8(v, moved));
  }
#endif
  for (; i < *count; ++i) {
    unsigned char *w = reinterpret_cast<unsigned char *>(&vector[i]);
    if (!is_char_word(w)) continue;
    if (upper && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<unsigned char>(w[0] - 32);
    if (!upper && w[0] >= 'A' && w[0] <= 'Z') w[0] = static_cast<unsigned char>(w[0] + 32);
  }
}
