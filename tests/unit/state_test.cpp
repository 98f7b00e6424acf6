// state_test.cpp -- the six data blocks, their initialiser, and the
// character word.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "state/state.h"
#include "velk_state.h"

namespace {

using namespace velk_test;

// These tests pin the memory form of the state that a host shares with velk. They check that the
// fields of six blocks lie at fixed word positions, that VELK_VELKBK writes its constants and
// nothing else, and that a character word keeps its code in the first byte. The blocks are
// globals, so the initialiser tests call VELK_VELKBK and then read its results straight from the
// fields.
class StateBlocks : public ScratchDirTest {};
class StateCharWord : public ScratchDirTest {};

// ---- layout -----------------------------------------------------------------

// Each field's position (from 0, in words) within its block, as a host
// addresses it.
struct FieldAt {
  const char *name;
  const void *block;
  const void *field;
  // For an array this is the position of its first element. LUPAIR starts at 4 and takes two
  // words, so LUIDX follows at 6.
  size_t word;
};

TEST_F(StateBlocks, FieldsStandInOrderOneWordEach) {
  // The sizes catch a field added at the end of a block, which the offsets below would not show.
  EXPECT_EQ(sizeof VELK_CHRCTR, 10 * 8u);
  EXPECT_EQ(sizeof VELK_CMMNDS, 6 * 8u);
  EXPECT_EQ(sizeof VELK_WORDS, 4 * 8u);
  EXPECT_EQ(sizeof VELK_IFHEAD, 5 * 8u);
  EXPECT_EQ(sizeof VELK_LUNITS, 8 * 8u);
  EXPECT_EQ(sizeof VELK_IFCHEK, 1 * 8u);

  const FieldAt fields[] = {
      {"DIGITS", &VELK_CHRCTR, &VELK_CHRCTR.DIGITS, 0},
      {"ENDCMD", &VELK_CMMNDS, &VELK_CMMNDS.ENDCMD, 0},
      {"NXTPOS", &VELK_WORDS, &VELK_WORDS.NXTPOS, 0},
      {"NCHAR", &VELK_WORDS, &VELK_WORDS.NCHAR, 1},
      {"BLANK", &VELK_WORDS, &VELK_WORDS.BLANK, 2},
      {"IDIR", &VELK_WORDS, &VELK_WORDS.IDIR, 3},
      {"NLINES", &VELK_IFHEAD, &VELK_IFHEAD.NLINES, 0},
      {"NXTDIR", &VELK_IFHEAD, &VELK_IFHEAD.NXTDIR, 1},
      {"NXTREC", &VELK_IFHEAD, &VELK_IFHEAD.NXTREC, 2},
      {"NDIRSZ", &VELK_IFHEAD, &VELK_IFHEAD.NDIRSZ, 3},
      {"LAYOUT", &VELK_IFHEAD, &VELK_IFHEAD.LAYOUT, 4},
      {"LUI", &VELK_LUNITS, &VELK_LUNITS.LUI, 0},
      {"LUO", &VELK_LUNITS, &VELK_LUNITS.LUO, 1},
      {"LUL", &VELK_LUNITS, &VELK_LUNITS.LUL, 2},
      {"LUU", &VELK_LUNITS, &VELK_LUNITS.LUU, 3},
      {"LUPAIR", &VELK_LUNITS, &VELK_LUNITS.LUPAIR, 4},
      {"LUIDX", &VELK_LUNITS, &VELK_LUNITS.LUIDX, 6},
      {"LUV", &VELK_LUNITS, &VELK_LUNITS.LUV, 7},
      {"INSLEN", &VELK_IFCHEK, &VELK_IFCHEK.INSLEN, 0},
  };
  for (const FieldAt &f : fields) {
    // Subtracting char pointers gives the distance in bytes, hence the factor 8 below: LUIDX at
    // word 6 must lie 48 bytes in.
    const auto offset = static_cast<const char *>(f.field) - static_cast<const char *>(f.block);
    EXPECT_EQ(offset, static_cast<ptrdiff_t>(f.word * 8)) << f.name;
  }
}

// ---- the initialiser -----------------------------------------------------

class StateInit : public VelkTest {};

// The blocks hold 34 words: 20 receive constants and the 14 in zero_fields do not. Those zeros
// must already be there before the call, as the next test shows that the initialiser does not
// store them.
TEST_F(StateInit, StoresTheConstantsAndLeavesEveryOtherFieldZero) {
  VELK_VELKBK();
  EXPECT_EQ(text_of(VELK_CHRCTR.DIGITS, 10), "1234567890");
  EXPECT_EQ(text_of(VELK_CMMNDS.ENDCMD, 6), "END   ");
  EXPECT_EQ(VELK_WORDS.BLANK, kBlank);
  EXPECT_EQ(VELK_LUNITS.LUPAIR[0], 19);
  EXPECT_EQ(VELK_LUNITS.LUPAIR[1], 20);
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, -1);
  EXPECT_TRUE(malformed_words(VELK_CHRCTR.DIGITS, 10).empty());
  EXPECT_TRUE(malformed_words(VELK_CMMNDS.ENDCMD, 6).empty());

  const int64_t zero_fields[] = {VELK_WORDS.NXTPOS,  VELK_WORDS.NCHAR,   VELK_WORDS.IDIR,    VELK_IFHEAD.NLINES,
                                 VELK_IFHEAD.NXTDIR, VELK_IFHEAD.NXTREC, VELK_IFHEAD.NDIRSZ, VELK_LUNITS.LUI,
                                 VELK_LUNITS.LUO,    VELK_LUNITS.LUL,    VELK_LUNITS.LUU,    VELK_LUNITS.LUIDX,
                                 VELK_LUNITS.LUV,    VELK_IFCHEK.INSLEN};
  // The message gives only the index into zero_fields, counted from 0, so field 4 is NXTDIR.
  for (size_t i = 0; i < std::size(zero_fields); ++i) EXPECT_EQ(zero_fields[i], 0) << "field " << i;
}

TEST_F(StateInit, TouchesNoWordBesideItsOwn) {
  // The fill makes every store visible. Over zeroed blocks, a stray store of 0 would leave no
  // trace.
  BlockImage::fill(0xA5);
  const BlockImage before = BlockImage::now();
  VELK_VELKBK();
  // Indices here count from 1, unlike FieldAt::word: VELK_WORDS[3] is BLANK, VELK_IFHEAD[5] is
  // LAYOUT, and VELK_LUNITS[5] and [6] are the LUPAIR pair. A new constant in the initialiser
  // needs an entry here, in block order.
  std::vector<std::string> expected = {"VELK_CHRCTR[1]", "VELK_CHRCTR[2]", "VELK_CHRCTR[3]", "VELK_CHRCTR[4]",
                                       "VELK_CHRCTR[5]", "VELK_CHRCTR[6]", "VELK_CHRCTR[7]", "VELK_CHRCTR[8]",
                                       "VELK_CHRCTR[9]", "VELK_CHRCTR[10]", "VELK_CMMNDS[1]", "VELK_CMMNDS[2]",
                                       "VELK_CMMNDS[3]", "VELK_CMMNDS[4]", "VELK_CMMNDS[5]", "VELK_CMMNDS[6]",
                                       "VELK_WORDS[3]",  "VELK_IFHEAD[5]", "VELK_LUNITS[5]", "VELK_LUNITS[6]"};
  EXPECT_EQ(BlockImage::now().changed_since(before), expected);
}

TEST_F(StateInit, ASecondCallResetsLayout) {
  VELK_VELKBK();
  VELK_IFHEAD.LAYOUT = 1;
  // NLINES is not among the stored words, so its 4 must survive the second call while LAYOUT
  // returns to -1.
  VELK_IFHEAD.NLINES = 4;
  VELK_VELKBK();
  EXPECT_EQ(VELK_IFHEAD.LAYOUT, -1);
  EXPECT_EQ(VELK_IFHEAD.NLINES, 4);
}

// ---- the character word ---------------------------------------------------

TEST_F(StateCharWord, HoldsTheCodeInTheFirstByteAndBlanksInTheRest) {
  for (int c = 0; c < 256; ++c) {
    const int64_t w = state::char_word(static_cast<unsigned char>(c));
    ASSERT_EQ(w, char_word(static_cast<unsigned char>(c))) << "code " << c;
    // The cast brings codes from 128 up back into 0 to 255, so they compare equal to c even if
    // char_of yields a negative value.
    ASSERT_EQ(static_cast<unsigned char>(state::char_of(w)), c) << "code " << c;
  }
  EXPECT_EQ(state::kBlankWord, kBlank);
}

TEST_F(StateCharWord, ComparesUnequalAcrossCaseAndToMalformedWords) {
  EXPECT_NE(state::char_word('a'), state::char_word('A'));
  // The same first byte with anything but blanks above it is another word.
  int64_t w = state::char_word('A');
  unsigned char bytes[8];
  for (int i = 1; i < 8; ++i) {
    // Copying w afresh on each pass keeps the earlier bytes blank, so other differs from w in byte
    // i alone.
    std::memcpy(bytes, &w, 8);
    bytes[i] = 0;
    int64_t other;
    std::memcpy(&other, bytes, 8);
    EXPECT_NE(other, w) << "byte " << i;
    EXPECT_EQ(state::char_of(other), 'A');
  }
}

}  // namespace
