// Memory comparison and number conversions of the terminal layer.
#include <gtest/gtest.h>

#include <string>

#include "terminal/memtext.h"

namespace kimo {
namespace {

TEST(CompareMemory, DifferenceIsReducedToSignedEightBits) {
  // Only the sign is checked in the table. 0x82 minus 0x41 is 0x41, which stays positive in eight
  // signed bits.
  struct Case {
    uint8_t a, b;
    int sign;
  };
  const Case cases[] = {
      {0x41, 0x42, -1}, {0x42, 0x41, +1}, {0xC8, 0x20, -1},  // 0xA8 is -88
      {0x82, 0x41, +1}, {0x41, 0x41, 0},
  };
  for (const Case& c : cases) {
    int r = comparemem(&c.a, &c.b, 1);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << int(c.a) << " vs " << int(c.b);
  }
  uint8_t c8 = 0xC8, blank = 0x20;
  EXPECT_EQ(comparemem(&c8, &blank, 1), -88);
  // The count limits the comparison: the differing third byte lies beyond it.
  EXPECT_EQ(comparemem("abc", "abd", 2), 0);
  const char* same = "xyz";
  EXPECT_EQ(comparemem(same, same, 3), 0);
}

TEST(MoveMemory, OverlappingAreasCopyCorrectly) {
  char up[] = "abcdef";
  // The destination overlaps the source from above, so a plain forward copy would read bytes it
  // had just written and give "aaaaaf".
  movemem(up + 1, up, 4);
  EXPECT_STREQ(up, "aabcdf");
  char down[] = "abcdef";
  // Here the overlap is the other way round, and copying from the end would give "efefef".
  movemem(down, down + 2, 4);
  EXPECT_STREQ(down, "cdefef");
}

TEST(TextToNumber, ReadsSignsBlanksAndDigits) {
  struct Case {
    const char* text;
    int16_t value;
  };
  // '%' counts as a minus sign, reading stops at the first character that is no digit, and values
  // wrap at sixteen bits: 65536 becomes 0, 32768 becomes -32768.
  const Case cases[] = {
      {"  -12x", -12}, {"%5", -5},    {"letters", 0}, {"+42", 42},   {"\t\n\r\f7", 7},
      {"12x", 12},     {"", 0},       {"-", 0},       {"300", 300},  {"65536", 0},
      {"32768", -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(texttonum(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberToText, RightAlignsAndNeverCuts) {
  EXPECT_EQ(std::string(numtotext(-7, 4)), "  -7");
  EXPECT_EQ(std::string(numtotext(512, 2)), "512");
  EXPECT_EQ(std::string(numtotext(0, 1)), "0");
  EXPECT_EQ(std::string(numtotext(-32768, 0)), "-32768");
}

}  // namespace
}  // namespace kimo
