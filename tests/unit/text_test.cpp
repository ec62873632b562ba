// Text helpers and screen primitives: numbers, frames, hint bar, boxes.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "support/driver.h"
#include "terminal/screen.h"
#include "ui/text.h"

namespace kimo {
namespace {

using testing::attr;
using testing::runwith;
using testing::TempDir;
using testing::text;

TEST(Numstr, FillsLeadingPlacesAndKeepsTheSignNextToTheDigits) {
  struct Case {
    int number, width;
    char fill;
    const char* out;
  };
  const Case cases[] = {
      {0, 3, '_', "__0"}, {1234, 3, '_', "1234"}, {-12, 5, ' ', "  -12"},
      {-5, 4, '0', "00-5"}, {7, 3, '_', "__7"},   {512, 3, '_', "512"},
  };
  for (const Case& c : cases) EXPECT_STREQ(numstr(c.number, c.width, c.fill), c.out);
}

TEST(Strings, CopyAppendAndEqual) {
  char buf[32] = "ab";
  EXPECT_EQ(sappend(buf, "cde"), 5);
  EXPECT_EQ(scopy(buf, "xy"), 2);
  EXPECT_EQ(slength(buf), 2);
  EXPECT_EQ(sequal("smith", "smith"), -1);
  EXPECT_EQ(sequal("smith", "smithers"), 0);
  EXPECT_EQ(sequal("smithers", "smith"), 0);
}

class Primitives : public ::testing::Test {
 protected:
  TempDir dir;
  void zoom() {
    settings.zoommode = kOn;
    applysettings();
  }
};

TEST_F(Primitives, DrawboxCoversLeftToRightMinusOne) {
  runwith("", [] {
    settings.colourmode = kOff;  // box characters make the frame visible
    applysettings();
    setattr(0x70);
    drawbox(10, 2, 70, 5);
    EXPECT_EQ(text(10, 2, 1), "\xDA");
    EXPECT_EQ(text(69, 2, 1), "\xBF");
    EXPECT_EQ(text(11, 2, 58), std::string(58, '\xC4'));
    EXPECT_EQ(text(10, 3, 60), "\xB3" + std::string(58, ' ') + "\xB3");
    EXPECT_EQ(text(10, 4, 1), "\xC0");
    EXPECT_EQ(text(69, 4, 1), "\xD9");
    EXPECT_EQ(text(70, 3, 1), " ");
    EXPECT_EQ(attr(69, 4), 0x70);
    EXPECT_NE(attr(10, 5), 0x70);
  });
}

TEST_F(Primitives, ColourFramesAreBlankCellsInTheFrameAttribute) {
  runwith("", [] {
    setattr(0x30);
    drawbox(0, 0, 5, 3);
    EXPECT_EQ(text(0, 0, 5), "     ");
    EXPECT_EQ(attr(4, 2), 0x30);
  });
}

TEST_F(Primitives, CentredMessageBoxGeometryAtBothLayouts) {
  runwith("", [this] {
    const char* lines[] = {"first", "the longest line is 23.", "x"};
    msgbox(-1, -1, lines, 0x60, 0x6F);
    // 80 by 25: columns 25 to 53, rows 10 to 14, text from column 28.
    EXPECT_EQ(attr(25, 10), 0x60);
    EXPECT_EQ(attr(53, 14), 0x60);
    EXPECT_NE(attr(54, 14), 0x60);
    EXPECT_NE(attr(24, 10), 0x60);
    EXPECT_EQ(text(28, 12, 23), "the longest line is 23.");
    EXPECT_EQ(attr(28, 12), 0x6F);
    EXPECT_EQ(text(28, 11, 5), "first");
    zoom();
    setattr(0x07);
    clearscreen();
    msgbox(-1, -1, lines, 0x60, 0x6F);
    // 64 by 18: x = 32 - 1 - 14 = 17, y = 9 - 1 - 1 = 7.
    EXPECT_EQ(attr(17, 7), 0x60);
    EXPECT_EQ(attr(45, 11), 0x60);
    EXPECT_EQ(text(20, 9, 4), "the ");
  });
}

TEST_F(Primitives, HintBarIsCentredAndSkippedWhenHintsAreOff) {
  runwith("", [this] {
    showhint(23, "0123456789");
    EXPECT_EQ(text(33, 23, 12), " 0123456789 ");
    EXPECT_EQ(attr(33, 23), msgtextattr);
    EXPECT_EQ(attr(32, 23), screenattr);
    EXPECT_STREQ(lasthint, "0123456789");
    settings.hintbars = kOff;
    showhint(23, "other");
    EXPECT_EQ(text(33, 23, 12), " 0123456789 ");
    EXPECT_STREQ(lasthint, "0123456789");
    settings.hintbars = kOn;
    zoom();
    showhint(16, "0123456789");
    EXPECT_EQ(text(25, 16, 12), " 0123456789 ");
    showhint(16, nullptr);
    EXPECT_EQ(text(25, 16, 12), std::string(12, ' '));
    EXPECT_EQ(attr(25, 16), screenattr);
  });
}

TEST_F(Primitives, MarkedTextSwitchesAttributesAtEachTilde) {
  runwith("", [] {
    const char* line = "Editor keys -- ~[^X]~ denotes ~[control]~ + ~[X]";
    helpbox(-1, -1, {line});
    // 43 wide: x = 40 - 1 - 24 = 15, y = 12 - 1 - 0 = 11.
    EXPECT_EQ(attr(15, 11), helpframeattr);
    EXPECT_EQ(attr(15 + 43 + 5, 11), helpframeattr);
    EXPECT_EQ(text(18, 12, 43), "Editor keys -- [^X] denotes [control] + [X]");
    EXPECT_EQ(attr(18, 12), helptextattr);
    EXPECT_EQ(attr(18 + 15, 12), helpkeyattr);     // [^X]
    EXPECT_EQ(attr(18 + 19, 12), helptextattr);
    EXPECT_EQ(attr(18 + 40, 12), helpkeyattr);     // the final [X]
    EXPECT_EQ(attr(18 + 42, 12), helpkeyattr);
  });
}

TEST_F(Primitives, ZoomclearBlanksAllButTheLastTwoRowsInTheSmallLayout) {
  runwith("", [this] {
    setattr(0x4E);
    clearscreen();
    zoomclear();  // 80 by 25: nothing happens
    EXPECT_EQ(attr(0, 0), 0x4E);
    zoom();
    zoomclear();
    EXPECT_EQ(attr(0, 0), screenattr);
    EXPECT_EQ(attr(79, 15), screenattr);
    EXPECT_EQ(attr(0, 16), 0x4E);
    EXPECT_EQ(attr(0, 17), 0x4E);
  });
}

}  // namespace
}  // namespace kimo
