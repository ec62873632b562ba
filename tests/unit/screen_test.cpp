// The cell screen: control characters, wrapping, no scrolling.
#include <gtest/gtest.h>

#include "support/driver.h"
#include "terminal/screen.h"

namespace kimo {
namespace {

using testing::text;

// The tests move the cursor, write or clear, and then read position, characters and attributes
// back from the one global screen. SetUp calls terminit before each test, so that none depends on
// what another left there. The attribute set last applies to the cells written or cleared after
// it, so setattr has to come first.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { terminit(); }
};

TEST_F(ScreenTest, TabWritesAtLeastOneBlankUpToAMultipleOfEight) {
  struct Case {
    int from, to;
  };
  // A tab that starts on a multiple of eight still moves on: from 8 it goes to 16.
  for (Case c : {Case{3, 8}, Case{8, 16}, Case{0, 8}, Case{15, 16}}) {
    moveto(c.from, 1);
    putch(9);
    EXPECT_EQ(screen.x, c.to) << "from " << c.from;
  }
}

TEST_F(ScreenTest, BackspaceLineFeedAndReturnOnlyMove) {
  moveto(0, 2);
  putstr("ab");
  putch(8);
  EXPECT_EQ(screen.x, 1);
  EXPECT_EQ(text(0, 2, 2), "ab");  // nothing erased
  moveto(0, 2);
  putch(8);
  EXPECT_EQ(screen.x, 0);
  moveto(5, 2);
  putch(10);
  EXPECT_EQ(screen.x, 5);
  EXPECT_EQ(screen.y, 3);
  putch(13);
  EXPECT_EQ(screen.x, 0);
  EXPECT_EQ(screen.y, 3);
}

TEST_F(ScreenTest, WritingWrapsAtTheRightEdgeAndNeverScrolls) {
  setattr(0x1F);
  moveto(78, 0);
  putstr("xyz");
  EXPECT_EQ(text(78, 0, 2), "xy");
  EXPECT_EQ(text(0, 1, 1), "z");
  EXPECT_EQ(screen.cells[1][0].attr, 0x1F);
  moveto(79, 24);
  putstr("ab");  // the b falls below the last row and is dropped
  EXPECT_EQ(text(79, 24, 1), "a");
  EXPECT_EQ(text(0, 0, 1), " ");
}

TEST_F(ScreenTest, ClearsUseTheCurrentAttribute) {
  setattr(0x4E);
  clearscreen();
  EXPECT_EQ(screen.cells[24][79].attr, 0x4E);
  EXPECT_EQ(screen.x, 0);
  setattr(0x07);
  moveto(70, 3);
  // Clears columns 70 to 79 and leaves the cursor at 70; column 69 keeps 0x4E.
  cleareol();
  EXPECT_EQ(screen.cells[3][69].attr, 0x4E);
  EXPECT_EQ(screen.cells[3][70].attr, 0x07);
  EXPECT_EQ(screen.cells[3][79].attr, 0x07);
  EXPECT_EQ(screen.x, 70);
}

}  // namespace
}  // namespace kimo
