// state.h -- the shared data blocks as the system sees them, and the
// character word, the one representation every layer shares.
//
// A character word holds a character's code in its first byte (lowest
// address) and blanks in the other seven.  The blocks themselves are the
// exported structs of velk.h; every layer reaches them by their exported
// names, so that a host's own copy of a block (a Fortran COMMON block, a C
// copy relocation) is the one the system reads and writes.
#pragma once

#include <bit>
#include <cstdint>

#include "velk.h"

namespace state {

// Lengths of the character vectors.
constexpr int kNameLength = 6;
constexpr int kBufferLength = 20;  // name buffer and command line
constexpr int kLineLength = 80;

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// The character word for byte c.
constexpr int64_t char_word(unsigned char c) {
  uint64_t blanks = 0x2020202020202020ULL;
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<int64_t>((blanks & ~0xFFULL) | c);
  } else {
    return static_cast<int64_t>((blanks & ~(0xFFULL << 56)) | (uint64_t{c} << 56));
  }
}

// The first byte of a word: what a one-character output field writes.
constexpr char char_of(int64_t word) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<char>(static_cast<uint64_t>(word) & 0xFF);
  } else {
    return static_cast<char>(static_cast<uint64_t>(word) >> 56);
  }
}

constexpr int64_t kBlankWord = char_word(' ');

// Mode arguments: 2 writes, anything else reads.
constexpr bool writes(int64_t mode) { return mode == 2; }

}  // namespace state
