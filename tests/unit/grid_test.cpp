// The grid and the window: its size as the window's, the 80 by 25 area in
// its middle and the whole window as drawing regions, the picture moved
// along when the window changes its size, and the key reads that follow it.
#include <gtest/gtest.h>

#include <string>

#include "support/driver.h"
#include "terminal/screen.h"
#include "terminal/testbackend.h"

namespace kimo {
namespace {

using testing::attr;
using testing::keys;
using testing::text;

// A grid that follows a test backend's window of the given size.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setbackend(&backend);
    terminit();
  }
  void TearDown() override {
    termfinish();
    setbackend(nullptr);
  }
  void window(int cols, int rows) {
    backend.setwindowsize(cols, rows);
    followwindow(true);
  }
  TestBackend backend;
};

TEST_F(GridTest, FollowsTheWindowWithinItsLimitsAndCentresTheArea) {
  struct Case {
    int cols, rows;          // the window
    int gridcols, gridrows;  // the grid
    int left, top;           // the area's corner
  };
  const Case cases[] = {
      {80, 25, 80, 25, 0, 0},       {132, 43, 132, 43, 26, 9},    {81, 26, 81, 26, 0, 0},
      {83, 28, 83, 28, 1, 1},       {100, 25, 100, 25, 10, 0},    {80, 40, 80, 40, 0, 7},
      {70, 20, 80, 25, 0, 0},       {100, 20, 100, 25, 10, 0},    {1000, 500, kMaxCols, kMaxRows, 160, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
    window(c.cols, c.rows);
    EXPECT_EQ(screen.cols, c.gridcols);
    EXPECT_EQ(screen.rows, c.gridrows);
    EXPECT_EQ(arealeft(), c.left);
    EXPECT_EQ(areatop(), c.top);
  }
  followwindow(false);
  EXPECT_EQ(screen.cols, 80);
  EXPECT_EQ(screen.rows, 25);
  EXPECT_EQ(arealeft(), 0);
  EXPECT_EQ(areatop(), 0);
}

TEST_F(GridTest, TheAreaIsAnEightyByTwentyFiveScreenInTheMiddle) {
  window(132, 43);
  setattr(0x1F);
  clearscreen();
  EXPECT_EQ(attr(0, 0), 0x1F) << "a clear takes the whole grid";
  EXPECT_EQ(attr(131, 42), 0x1F);
  EXPECT_EQ(screen.x, 0);
  EXPECT_EQ(screen.y, 0);

  setattr(0x4E);
  putstr("ab");
  EXPECT_EQ(text(26, 9, 2), "ab");
  EXPECT_EQ(attr(26, 9), 0x4E);
  // Writing wraps at the area's right edge, not the grid's.
  moveto(78, 2);
  putstr("xyz");
  EXPECT_EQ(text(104, 11, 3), "xy ");
  EXPECT_EQ(text(26, 12, 1), "z");
  // Nothing is stored outside the area.
  moveto(-1, 3);
  putch('q');
  moveto(0, 25);
  putch('q');
  moveto(79, 24);
  putstr("rs");
  EXPECT_EQ(text(25, 12, 1), " ");
  EXPECT_EQ(text(26, 34, 1), " ");
  EXPECT_EQ(text(105, 33, 1), "r");
  EXPECT_EQ(attr(26, 34), 0x1F);
  // A clear to the end of the line ends at the area's edge.
  setattr(0x70);
  moveto(70, 4);
  cleareol();
  EXPECT_EQ(attr(95, 13), 0x1F);
  EXPECT_EQ(attr(96, 13), 0x70);
  EXPECT_EQ(attr(105, 13), 0x70);
  EXPECT_EQ(attr(106, 13), 0x1F);
  // The cursor is kept as the grid's cell.
  moveto(3, 4);
  setcursor();
  EXPECT_EQ(screen.cursorx, 29);
  EXPECT_EQ(screen.cursory, 13);
}

TEST_F(GridTest, TheWindowRegionIsTheWholeGridAndASwitchKeepsTheCell) {
  window(132, 43);
  moveto(5, 6);
  setdrawregion(Region::window);
  EXPECT_EQ(screen.x, 31);
  EXPECT_EQ(screen.y, 15);
  EXPECT_EQ(regioncols(), 132);
  EXPECT_EQ(regionrows(), 43);
  moveto(130, 41);
  putstr("abc");
  EXPECT_EQ(text(130, 41, 2), "ab");
  EXPECT_EQ(text(0, 42, 1), "c");
  moveto(40, 0);
  setdrawregion(Region::area);
  EXPECT_EQ(screen.x, 14);
  EXPECT_EQ(screen.y, -9);
  EXPECT_EQ(regioncols(), 80);
  EXPECT_EQ(regionrows(), 25);
}

// A mark in each part of the picture, then the window changes its size: the
// area's rows move with the area, the last two rows go to the bottom, new
// cells are blanks in the top-left cell's attribute.
TEST_F(GridTest, AResizeMovesThePictureWithTheAreaAndTheLastRowsToTheBottom) {
  struct Case {
    int fromcols, fromrows, tocols, torows;
  };
  for (const Case& c : {Case{132, 43, 100, 30}, Case{80, 25, 132, 43}, Case{132, 43, 80, 25},
                        Case{100, 30, 120, 30}}) {
    SCOPED_TRACE(std::to_string(c.fromcols) + "x" + std::to_string(c.fromrows) + " to " +
                 std::to_string(c.tocols) + "x" + std::to_string(c.torows));
    terminit();
    window(c.fromcols, c.fromrows);
    setattr(0x1F);
    clearscreen();
    setattr(0x2A);
    moveto(1, 1);
    putstr("A");
    moveto(79, 22);
    putstr("B");
    moveto(3, 4);
    setcursor();
    setdrawregion(Region::window);
    moveto(c.fromcols / 2, c.fromrows - 2);
    putstr("H");
    moveto(c.fromcols - 1, c.fromrows - 1);
    putstr("L");
    setdrawregion(Region::area);
    const int dx = (c.tocols - 80) / 2 - (c.fromcols - 80) / 2;
    const int dy = (c.torows - 25) / 2 - (c.fromrows - 25) / 2;
    const int left = arealeft() + dx, top = areatop() + dy;

    window(c.tocols, c.torows);
    EXPECT_EQ(text(left + 1, top + 1, 1), "A") << testing::dump();
    EXPECT_EQ(attr(left + 1, top + 1), 0x2A);
    EXPECT_EQ(text(left + 79, top + 22, 1), "B");
    EXPECT_EQ(text(c.fromcols / 2 + dx, c.torows - 2, 1), "H");
    EXPECT_EQ(text(c.fromcols - 1 + dx, c.torows - 1, 1), c.fromcols - 1 + dx < c.tocols ? "L" : "");
    EXPECT_EQ(screen.cursorx, left + 3);
    EXPECT_EQ(screen.cursory, top + 4);
    for (int y = 0; y < c.torows; ++y)
      for (int x = 0; x < c.tocols; ++x) {
        if (text(x, y, 1) == " ") {
          ASSERT_EQ(attr(x, y), 0x1F) << x << "," << y;
        }
      }
    // Drawing goes on where the area is now.
    moveto(2, 1);
    putstr("C");
    EXPECT_EQ(text(left + 2, top + 1, 1), "C");
  }
}

TEST_F(GridTest, OnlyReadKeyOrResizeTellsOfAResizeAndBothFollowIt) {
  window(80, 25);
  backend.setkeys(keys("@132x43 a @100x30 b"));
  EXPECT_EQ(readkey(), 'a');
  EXPECT_EQ(screen.cols, 132);
  EXPECT_EQ(screen.rows, 43);
  EXPECT_EQ(readkeyorresize(), kResize);
  EXPECT_EQ(screen.cols, 100);
  EXPECT_EQ(screen.rows, 30);
  EXPECT_EQ(readkeyorresize(), 'b');
  // A grid that does not follow the window stays 80 by 25.
  followwindow(false);
  backend.setkeys(keys("@132x43 c"));
  EXPECT_EQ(readkey(), 'c');
  EXPECT_EQ(screen.cols, 80);
  EXPECT_EQ(screen.rows, 25);
}

}  // namespace
}  // namespace kimo
