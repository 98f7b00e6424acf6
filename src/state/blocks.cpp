// blocks.cpp -- the six exported data blocks and their initialiser.
//
// The blocks are plain zero-initialised storage: loading the library runs
// none of its code.  VELK_VELKBK gives the constant fields their values.
#include "state/state.h"

static_assert(sizeof(velk_chrctr) == 10 * 8, "VELK_CHRCTR is 10 words");
static_assert(sizeof(velk_cmmnds) == 6 * 8, "VELK_CMMNDS is 6 words");
static_assert(sizeof(velk_words) == 4 * 8, "VELK_WORDS is 4 words");
static_assert(sizeof(velk_ifhead) == 5 * 8, "VELK_IFHEAD is 5 words");
static_assert(sizeof(velk_lunits) == 8 * 8, "VELK_LUNITS is 8 words");
static_assert(sizeof(velk_ifchek) == 1 * 8, "VELK_IFCHEK is 1 word");

velk_chrctr VELK_CHRCTR = {};  // DIGITS
velk_cmmnds VELK_CMMNDS = {};  // ENDCMD
velk_words VELK_WORDS = {};    // NXTPOS, NCHAR, BLANK, IDIR
velk_ifhead VELK_IFHEAD = {};  // NLINES, NXTDIR, NXTREC, NDIRSZ, LAYOUT
velk_lunits VELK_LUNITS = {};  // LUI, LUO, LUL, LUU, LUPAIR, LUIDX, LUV
velk_ifchek VELK_IFCHEK = {};  // INSLEN

extern "C" void VELK_VELKBK(void) {
  static constexpr char kDigits[10] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};
  for (int i = 0; i < 10; ++i) VELK_CHRCTR.DIGITS[i] = state::char_word(static_cast<unsigned char>(kDigits[i]));
  VELK_CMMNDS.ENDCMD[0] = state::char_word('E');
  VELK_CMMNDS.ENDCMD[1] = state::char_word('N');
  VELK_CMMNDS.ENDCMD[2] = state::char_word('D');
  for (int i = 3; i < 6; ++i) VELK_CMMNDS.ENDCMD[i] = state::kBlankWord;
  VELK_WORDS.BLANK = state::kBlankWord;
  VELK_LUNITS.LUPAIR[0] = 19;
  VELK_LUNITS.LUPAIR[1] = 20;
  VELK_IFHEAD.LAYOUT = -1;
}
