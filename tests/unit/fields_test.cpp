// fields_test.cpp -- integer fields of fixed width: reading and writing.
#include <cstdint>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace {

using namespace velk_test;

class PlatformIntField : public ScratchDirTest {};

struct ParseCase {
  std::string field;
  int64_t value;  // when ok
  bool ok;
};

TEST_F(PlatformIntField, ReadsBlanksSignsAndDigits) {
  const ParseCase cases[] = {
      {"     5", 5, true},          // right-justified
      {"5     ", 5, true},          // blanks on the right are ignored too
      {" 1 2 3", 123, true},        // and between digits
      {"      ", 0, true},          // all blank
      {"000042", 42, true},
      {"   -12", -12, true},
      {"+7    ", 7, true},
      {" - 4  ", -4, true},         // blanks after the sign
      {"999999", 999999, true},
      {"  1-2 ", 0, false},         // a sign after a digit
      {"  --1 ", 0, false},         // two signs
      {"  +-1 ", 0, false},
      {"   12a", 0, false},
      {"   1.0", 0, false},
      {"  \t 1", 0, false},         // a tab is not a blank
      {"  ****", 0, false},         // what an overflowing field holds
      {std::string("  ") + '\0' + "12", 0, false},
  };
  for (const ParseCase &c : cases) {
    int64_t v = -777;
    const bool ok = platform::parse_int_field(c.field.data(), static_cast<int>(c.field.size()), &v);
    EXPECT_EQ(ok, c.ok) << "'" << c.field << "'";
    // A field that is refused leaves the target as it was.
    EXPECT_EQ(v, c.ok ? c.value : -777) << "'" << c.field << "'";
  }
}

TEST_F(PlatformIntField, ReadsOnlyItsWidth) {
  const char row[] = "12345x";
  int64_t v = 0;
  ASSERT_TRUE(platform::parse_int_field(row, 3, &v));
  EXPECT_EQ(v, 123);
  ASSERT_TRUE(platform::parse_int_field(row + 4, 1, &v));
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(platform::parse_int_field(row + 4, 2, &v));
  ASSERT_TRUE(platform::parse_int_field(row, 0, &v));  // no columns: all blank
  EXPECT_EQ(v, 0);
}

struct FormatCase {
  int64_t value;
  int width;
  std::string field;
};

TEST_F(PlatformIntField, WritesRightJustifiedOrAsterisks) {
  const FormatCase cases[] = {
      {5, 6, "     5"},
      {0, 6, "     0"},
      {0, 1, "0"},
      {1, 1, "1"},
      {123456, 6, "123456"},
      {1234567, 6, "******"},       // one digit too many
      {10, 1, "*"},
      {-5, 3, " -5"},
      {-99, 3, "-99"},
      {-99, 2, "**"},               // the sign takes a column
      {-100000, 6, "******"},
      {std::numeric_limits<int64_t>::max(), 19, "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), 20, "-9223372036854775808"},
      {std::numeric_limits<int64_t>::min(), 19, std::string(19, '*')},
  };
  for (const FormatCase &c : cases) {
    std::string out(static_cast<size_t>(c.width) + 2, '#');  // guards on both sides
    platform::format_int_field(out.data() + 1, c.width, c.value);
    EXPECT_EQ(out, "#" + c.field + "#") << c.value << " in " << c.width;
  }
}

TEST_F(PlatformIntField, WhatIsWrittenReadsBack) {
  for (int width = 1; width <= 6; ++width) {
    int64_t limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    for (int64_t v : {int64_t{0}, int64_t{1}, limit / 10, limit / 10 - 1, limit - 1, -(limit / 10 - 1)}) {
      std::string field(static_cast<size_t>(width), '?');
      platform::format_int_field(field.data(), width, v);
      int64_t back = -777;
      ASSERT_TRUE(platform::parse_int_field(field.data(), width, &back)) << v << " in " << width;
      EXPECT_EQ(back, v) << "'" << field << "'";
    }
  }
}

}  // namespace
