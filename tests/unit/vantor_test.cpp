// vantor_test.cpp -- the stand-in host library: DMS_CHGCAS and DMS_GLOBAL.
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"
#include "vantor.h"

namespace {

using namespace velk_test;

// These tests fix what velk relies on in the host library: where the run-mode word sits in
// DMS_GLOBAL, and which words DMS_CHGCAS may alter. The case tests build a vector of character
// words, let the routine change it in place and compare the result.
class Vantor : public ScratchDirTest {};

TEST_F(Vantor, TheRunModeWordIsWord35OfSixtyFour) {
  EXPECT_EQ(sizeof DMS_GLOBAL, 64 * 8u);
  EXPECT_EQ(DMS_RUNMODE_INDEX, 34);
  EXPECT_EQ(reinterpret_cast<const char *>(&DMS_GLOBAL.WORD[DMS_RUNMODE_INDEX]) -
                reinterpret_cast<const char *>(&DMS_GLOBAL),
            34 * 8);
}

struct CaseChange {
  int64_t mode;
  std::string in, out;
};

TEST_F(Vantor, ChangesTheCaseOfLettersOnly) {
  const std::string all = "abc xyz ABC XYZ 0189 !@[`{~ -_";
  // The characters @ [ ` { sit directly outside A-Z and a-z, so a range check off by one would
  // alter them.
  const CaseChange cases[] = {
      {1, all, "ABC XYZ ABC XYZ 0189 !@[`{~ -_"},
      {2, all, "abc xyz abc xyz 0189 !@[`{~ -_"},
      {0, all, all},
      {3, all, all},
      {-1, all, all},
  };
  for (const CaseChange &c : cases) {
    std::vector<int64_t> v = words(c.in);
    const int64_t count = static_cast<int64_t>(v.size());
    DMS_CHGCAS(v.data(), &count, &c.mode);
    EXPECT_EQ(text_of(v), c.out) << "mode " << c.mode;
    EXPECT_TRUE(malformed_words(v.data(), v.size()).empty()) << "mode " << c.mode;
  }
}

TEST_F(Vantor, LeavesBytesBeyondAsciiLettersAndMalformedWordsAlone) {
  // Letters of other code pages, and a word that is not a character word.
  std::vector<int64_t> v = {char_word(0xE4), char_word(0xC4), char_word('a'), 0x6161616161616161LL, char_word('q')};
  const std::vector<int64_t> before = v;
  const int64_t count = 4, upper = 1;
  DMS_CHGCAS(v.data(), &count, &upper);
  EXPECT_EQ(v[0], before[0]);
  EXPECT_EQ(v[1], before[1]);
  EXPECT_EQ(v[2], char_word('A'));
  EXPECT_EQ(v[3], before[3]);
  EXPECT_EQ(v[4], before[4]);  // past count
}

TEST_F(Vantor, EveryWordChangesAsItWouldAlone) {
  // Runs of every length up to 21 words, of character words of every byte
  // and of words that only nearly are character words, in both modes; each
  // word must come out as it does when changed by itself, and the word
  // after the run must be left alone.
  std::mt19937 rng(1225);
  auto random_word = [&rng]() {
    int64_t w = char_word(static_cast<unsigned char>(rng() % 256));
    if (rng() % 4 == 0) {
      unsigned char bytes[8];
      std::memcpy(bytes, &w, 8);
      bytes[1 + rng() % 7] = static_cast<unsigned char>(rng() % 256);
      std::memcpy(&w, bytes, 8);
    }
    return w;
  };
  for (int64_t mode : {int64_t{1}, int64_t{2}}) {
    for (int64_t count = 1; count <= 21; ++count) {
      for (int round = 0; round < 20; ++round) {
        std::vector<int64_t> v;
        for (int64_t i = 0; i <= count; ++i) v.push_back(random_word());
        std::vector<int64_t> expected = v;
        const int64_t one = 1;
        for (int64_t i = 0; i < count; ++i) DMS_CHGCAS(&expected[static_cast<size_t>(i)], &one, &mode);
        DMS_CHGCAS(v.data(), &count, &mode);
        ASSERT_EQ(v, expected) << "mode " << mode << ", " << count << " words";
      }
    }
  }
}

TEST_F(Vantor, ACountOfZeroOrLessChangesNothing) {
  // The count is signed: with -1 the loop test 0 < -1 fails at once, so no word is visited.
  for (int64_t count : {int64_t{0}, int64_t{-1}}) {
    std::vector<int64_t> v = words("abc");
    const int64_t upper = 1;
    DMS_CHGCAS(v.data(), &count, &upper);
    EXPECT_EQ(text_of(v), "abc") << count;
  }
}

}  // namespace
