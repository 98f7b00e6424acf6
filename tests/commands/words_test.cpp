// words_test.cpp -- picking words out of a line, comparing vectors of
// character words, and reading a word as a number.
#include <cstdint>
#include <string>
#include <vector>

#include "command_test.h"
#include "words/words.h"

namespace {

using namespace velk_cmd;
using velk_test::words;  // not the library's namespace of the same name

constexpr int64_t kUntouched = -777;

class CommandWords : public VelkTest {
 protected:
  void SetUp() override {
    VelkTest::SetUp();
    VELK_VELKBK();
    VELK_WORDS.NXTPOS = kUntouched;
    VELK_WORDS.NCHAR = kUntouched;
  }
};

// ---- the word scan --------------------------------------------------------------

struct ScanCase {
  const char *line;
  int64_t length, start, n;
  int64_t status;
  const char *dest;  // the destination afterwards; positions past the text hold '#', untouched
  int64_t nchar, nxtpos;
};

TEST_F(CommandWords, ScanFindsTheNthWordAndLeavesItsLengthAndEnd) {
  const ScanCase cases[] = {
      {"CHE ABC", 20, 1, 2, 0, "ABC#######", 3, 8},
      // Too few words: status 1, the last word found stays behind.
      {"DEL", 20, 1, 2, 1, "DEL#######", 3, 4},
      // Word 2 lies over word 1 and nothing is cleared after it.
      {"REPLACE AB", 20, 1, 2, 0, "ABPLACE###", 2, 11},
      {"ADD ABCDEFGHIJKLMNOP", 20, 1, 2, 0, "ABCDEFGHIJKLMNOP", 16, 21},
      {"ABCDEFGHIJKLMNOPQRST", 20, 1, 1, 0, "ABCDEFGHIJKLMNOPQRST", 20, 21},
      {"   X  Y", 20, 1, 1, 0, "X#########", 1, 5},
      {"   X  Y", 20, 1, 2, 0, "Y#########", 1, 8},
      {"   X  Y", 20, 1, 3, 1, "Y#########", 1, 8},
      // A tab is part of a word; only the blank separates.
      {"A\tB C", 20, 1, 1, 0, "A\tB#######", 3, 4},
      // The scan starts at start and stops at length.
      {"CHE ABC", 20, 5, 1, 0, "ABC#######", 3, 8},
      {"CHE ABC", 20, 6, 1, 0, "BC########", 2, 8},
      {"CHE ABC", 5, 1, 2, 0, "AHE", 1, 6},
      {"CHE ABC", 4, 1, 2, 1, "CHE#######", 3, 4},
      {"\xE9t\xFF Z", 20, 1, 1, 0, "\xE9t\xFF#######", 3, 4},
      // Nothing found: destination, NCHAR and NXTPOS untouched.
      {"", 20, 1, 1, 1, "##########", kUntouched, kUntouched},
      {"CHE ABC", 20, 21, 1, 1, "##########", kUntouched, kUntouched},
      {"CHE ABC", 20, 8, 1, 1, "##########", kUntouched, kUntouched},
      // n of 0 or less finds nothing and succeeds, even on a blank line.
      {"", 20, 1, 0, 0, "##########", kUntouched, kUntouched},
      {"CHE", 20, 1, -1, 0, "##########", kUntouched, kUntouched},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(std::string("line \"") + c.line + "\" start " + std::to_string(c.start) + " n " +
                 std::to_string(c.n) + " length " + std::to_string(c.length));
    VELK_WORDS.NXTPOS = kUntouched;
    VELK_WORDS.NCHAR = kUntouched;
    const Words20 line = command(c.line);
    Words20 dest = name_buffer();
    int64_t status = -9;
    VELK_FNDWRD(line.data(), dest.data(), &c.length, &c.start, &c.n, &status);
    EXPECT_EQ(status, c.status);
    std::string expected = c.dest;
    expected.resize(20, '#');
    EXPECT_EQ(text_of(dest.data(), dest.size()), expected);
    EXPECT_EQ(VELK_WORDS.NCHAR, c.nchar);
    EXPECT_EQ(VELK_WORDS.NXTPOS, c.nxtpos);
    EXPECT_TRUE(malformed_words(dest.data(), dest.size()).empty());
  }
}

TEST_F(CommandWords, ScanSeparatesOnlyAtTheWholeBlankWord) {
  // A word whose first byte is a blank but whose other bytes are not is
  // not BLANK: it joins the letters around it into one word.
  Words20 line = command("A B");
  line[1] = 0x20;  // first byte ' ', the other seven zero
  Words20 dest = name_buffer();
  const int64_t length = 20, start = 1, n = 1;
  int64_t status = -9;
  VELK_FNDWRD(line.data(), dest.data(), &length, &start, &n, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(VELK_WORDS.NCHAR, 3);
  EXPECT_EQ(dest[1], 0x20);
}

TEST_F(CommandWords, ScanOfARangeAtTheEndOfALongLineReadsNoFurther) {
  // Only positions up to length are looked at: a word running to the end of
  // a 20-position range is cut there, as the END rule relies on.
  std::vector<int64_t> line = words("                 ENDHIERARCHY", 80);
  Words20 dest = name_buffer();
  const int64_t length = 20, start = 1, n = 1;
  int64_t status = -9;
  VELK_FNDWRD(line.data(), dest.data(), &length, &start, &n, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text_of(dest.data(), 4), "END#");
  EXPECT_EQ(VELK_WORDS.NCHAR, 3);
  EXPECT_EQ(VELK_WORDS.NXTPOS, 21);
}

// ---- comparison -------------------------------------------------------------------

TEST_F(CommandWords, CompareIsYesOnlyWhenEveryPositionUpToCountIsTheSameWord) {
  struct Case {
    std::vector<int64_t> first, second;
    int64_t count, result;
  };
  std::vector<int64_t> end_blank = words("END", 6);
  std::vector<int64_t> odd_blank = words("E", 2);
  odd_blank[1] = 0x2000000000000020;  // a blank first byte, another byte not blank
  const Case cases[] = {
      {words("END"), words("ENDCMD"), 3, -1},
      {words("END", 6), std::vector<int64_t>(VELK_CMMNDS.ENDCMD, VELK_CMMNDS.ENDCMD + 6), 6, -1},
      {words("ENDX"), std::vector<int64_t>(VELK_CMMNDS.ENDCMD, VELK_CMMNDS.ENDCMD + 6), 4, 0},
      {words("END"), words("ENDX"), 4, 0},
      {words("abc"), words("ABC"), 3, 0},
      {words("E "), odd_blank, 2, 0},
      {words("XYZ"), words("ABC"), 0, -1},
      {words("XYZ"), words("ABC"), -5, -1},
      {end_blank, end_blank, 6, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(text_of(c.first) + " / " + text_of(c.second) + " count " + std::to_string(c.count));
    int64_t result = 99;
    VELK_CMPR2V(c.first.data(), c.second.data(), &result, &c.count);
    EXPECT_EQ(result, c.result);
  }
}

// ---- digits and numbers -------------------------------------------------------------

TEST_F(CommandWords, DigitValueComesFromThePositionInTheDigitTable) {
  for (int i = 0; i < 10; ++i) {
    const int64_t ch = char_word(static_cast<unsigned char>('0' + i));
    int64_t digit = -1, status = -1;
    VELK_DIGVAL(&ch, &digit, &status);
    EXPECT_EQ(status, 0) << i;
    EXPECT_EQ(digit, i);
  }
  // The value is the table's: a changed table changes it.
  VELK_CHRCTR.DIGITS[4] = char_word('Q');
  const int64_t q = char_word('Q');
  int64_t digit = -1, status = -1;
  VELK_DIGVAL(&q, &digit, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(digit, 5);
}

TEST_F(CommandWords, DigitValueRefusesSignsLettersAndMalformedWords) {
  struct Case {
    int64_t ch;
    int64_t status;
  };
  const Case cases[] = {
      {char_word('-'), 4}, {char_word('+'), 5}, {char_word('A'), 5},
      {char_word(' '), 5}, {0, 5},
      {static_cast<int64_t>(0x3120202020202031), 5},  // '1' with a stray byte: not the digit word
      {static_cast<int64_t>(0x002020202020202D), 5},  // '-' likewise
  };
  for (const Case &c : cases) {
    int64_t digit = 42, status = -1;
    VELK_DIGVAL(&c.ch, &digit, &status);
    EXPECT_EQ(status, c.status) << std::hex << c.ch;
    EXPECT_EQ(digit, 42) << "digit written on failure";
  }
}

TEST_F(CommandWords, NumberReadsTheWordFromItsEndAndStopsAtTheFirstNonDigit) {
  struct Case {
    std::string word;
    int64_t value, status;
  };
  const Case cases[] = {
      {"250", 250, 0},
      {"0", 0, 0},
      {"007", 7, 0},
      {"-5", 5, 4},
      {"5-", 0, 4},
      {"1A", 0, 5},
      {"A1", 1, 5},
      {"12X45", 45, 5},
      {"-A", 0, 5},
      {"A-", 0, 4},
      {"+5", 5, 5},
      {"999999999999999999", 999999999999999999, 0},
      {"9223372036854775807", INT64_MAX, 0},
      // Beyond 64 bits: refused as not a number.
      {"9223372036854775808", 0, 5},
      {"99999999999999999999", 0, 5},
      {"000000000000000000000001", 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word);
    std::vector<int64_t> w = words(c.word);
    VELK_WORDS.NCHAR = static_cast<int64_t>(w.size());
    int64_t value = -1, status = -1;
    VELK_GETNUM(w.data(), &value, &status);
    EXPECT_EQ(status, c.status);
    if (c.status != 5 || c.word.size() < 19) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST_F(CommandWords, NumberTakesItsLengthFromTheLastScan) {
  // Word 2 of "12345 9" lies over word 1: the destination holds 92345, and
  // only the one position the scan found is read.
  const Words20 line = command("12345 9");
  Words20 dest = name_buffer();
  const int64_t length = 20, start = 1, n = 2;
  int64_t status = -1;
  VELK_FNDWRD(line.data(), dest.data(), &length, &start, &n, &status);
  ASSERT_EQ(status, 0);
  int64_t value = -1;
  VELK_GETNUM(dest.data(), &value, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value, 9);
}

}  // namespace
