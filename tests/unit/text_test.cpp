// Text helpers and screen primitives: numbers, frames, hint bar, boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "support/driver.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {
namespace {

using testing::attr;
using testing::dump;
using testing::runwith;
using testing::TempDir;
using testing::text;

// The width is a minimum: 1234 in three places stays whole. The fill goes in front of the sign,
// even when it is a zero, so -5 in four places gives "00-5".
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

// sappend returns the length of the whole string, 2 + 3 = 5, not of the part added. sequal gives
// -1 for equal strings and 0 otherwise, so its result must not be compared with 1; a string that
// merely begins with the other is unequal in either order.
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
  // Switches to the 64 by 18 layout. The setting takes effect through applysettings, and the tests
  // call this inside runwith, while the test screen is up.
  void zoom() {
    settings.zoommode = kOn;
    applysettings();
  }
};

// The searches' counters: three cells filled with "_" in front, wider
// numbers whole; the cell behind is left alone and the next put goes right
// after the number, in every case.
TEST_F(Primitives, CounterDrawsItsCellsAndGoesOnBehindThem) {
  struct Case {
    int number;
    int x;
    const char* cells;
  };
  const Case cases[] = {
      {0, 10, "__0"}, {7, 10, "__7"}, {42, 10, "_42"}, {512, 10, "512"}, {999, 10, "999"},
      {1000, 10, "1000"}, {-5, 10, "_-5"}, {37, 77, "_37"},
  };
  for (const Case& c : cases) {
    runwith("", [&] {
      // The row is blanked in another attribute first, so the cells drawn by putcounter can be
      // told by their 0x1E.
      setattr(0x07);
      moveto(0, 3);
      putblanks(80);
      setattr(0x1E);
      putcounter(c.x, 3, c.number);
      // No moveto in between: the bar lands where putcounter left the position.
      putstr("|");
      // The counter at column 77 takes 77 to 79, the last cells of the row, so no bar is expected
      // behind it.
      std::string want = std::string(c.cells) + (c.x + slength(c.cells) < 80 ? "|" : "");
      EXPECT_EQ(text(c.x, 3, static_cast<int>(want.size())), want) << c.number;
      for (int i = 0; i < slength(c.cells); ++i) EXPECT_EQ(attr(c.x + i, 3), 0x1E) << c.number;
      EXPECT_EQ(text(c.x - 1, 3, 1), " ") << c.number;
    });
  }
}

TEST_F(Primitives, DrawboxCoversLeftToRightMinusOne) {
  runwith("", [] {
    settings.colourmode = kOff;  // box characters make the frame visible
    applysettings();
    setattr(0x70);
    // The right and bottom edges are exclusive: the box takes columns 10 to 69 and rows 2 to 4.
    // Its top line has 60 - 2 = 58 dashes between the corners, and column 70 and row 5 must stay
    // as they were.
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
    // In colour the frame has no line characters, so its extent shows in the attribute alone;
    // column 4, row 2 is its last corner.
    drawbox(0, 0, 5, 3);
    EXPECT_EQ(text(0, 0, 5), "     ");
    EXPECT_EQ(attr(4, 2), 0x30);
  });
}

TEST_F(Primitives, CentredMessageBoxGeometryAtBothLayouts) {
  runwith("", [this] {
    const char* lines[] = {"first", "the longest line is 23.", "x"};
    // A position of -1 centres the box. The frame adds three columns on either side and one row
    // above and below: 23 + 6 = 29 columns and 3 + 2 = 5 rows. The lines share one left edge and
    // are not centred singly.
    msgbox(-1, -1, lines, 0x60, 0x6F);
    // 80 by 25: columns 25 to 53, rows 10 to 14, text from column 28.
    EXPECT_EQ(attr(25, 10), 0x60);
    EXPECT_EQ(attr(53, 14), 0x60);
    EXPECT_NE(attr(54, 14), 0x60);
    EXPECT_NE(attr(24, 10), 0x60);
    EXPECT_EQ(text(28, 12, 23), "the longest line is 23.");
    EXPECT_EQ(attr(28, 12), 0x6F);
    EXPECT_EQ(text(28, 11, 5), "first");
    // The cursor shows behind the last line written.
    EXPECT_EQ(screen.cursorx, 29);
    EXPECT_EQ(screen.cursory, 13);
    zoom();
    // Wipes the first box, whose cells would otherwise still carry the 0x60 looked for below.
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
    // A blank on either side makes the ten characters 12 wide, and the start is 40 - 1 - 6 = 33;
    // in the small layout below it is 32 - 1 - 6 = 25.
    EXPECT_EQ(text(33, 23, 12), " 0123456789 ");
    EXPECT_EQ(attr(33, 23), msgtextattr);
    EXPECT_EQ(attr(32, 23), screenattr);
    EXPECT_STREQ(lasthint, "0123456789");
    settings.hintbars = kOff;
    hintbars = false;
    // With hints off the call neither draws nor records: the old hint stays on the screen and in
    // lasthint.
    showhint(23, "other");
    EXPECT_EQ(text(33, 23, 12), " 0123456789 ");
    EXPECT_STREQ(lasthint, "0123456789");
    settings.hintbars = kOn;
    hintbars = true;
    zoom();
    showhint(16, "0123456789");
    EXPECT_EQ(text(25, 16, 12), " 0123456789 ");
    // A null pointer clears the bar back to the screen attribute.
    showhint(16, nullptr);
    EXPECT_EQ(text(25, 16, 12), std::string(12, ' '));
    EXPECT_EQ(attr(25, 16), screenattr);
  });
}

TEST_F(Primitives, MarkedTextSwitchesAttributesAtEachTilde) {
  runwith("", [] {
    // Each tilde switches between text and key attribute and takes no cell, so the line is 43
    // wide. The last key has no closing tilde and keeps its attribute to the end.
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

// Every cell of the screen, for comparing what a call left alone.
std::vector<std::string> rows() {
  std::vector<std::string> out;
  for (int y = 0; y < kScreenRows; ++y) {
    std::string r;
    for (int x = 0; x < kScreenCols; ++x) {
      // Character and attribute both go into the row, so a change of colour alone counts as a
      // difference.
      r += static_cast<char>(screen.cells[y][x].ch);
      r += static_cast<char>(screen.cells[y][x].attr);
    }
    out.push_back(r);
  }
  return out;
}

// Both bounds are inclusive. The rows between them are skipped, not required to differ, so callers
// check their contents separately.
void expectonlyrowschanged(const std::vector<std::string>& before, int first, int last) {
  std::vector<std::string> after = rows();
  for (int y = 0; y < kScreenRows; ++y) {
    if (y >= first && y <= last) continue;
    EXPECT_EQ(after[y], before[y]) << "row " << y << "\n" << dump();
  }
}

TEST_F(Primitives, PutcellsShowsCursorMoveBytesAsBlanksAndStopsAtTheRightEdge) {
  runwith("", [] {
    setattr(0x1E);
    moveto(5, 3);
    // Ten bytes give ten cells, and the position moves from 5 to 15 on the same row: tab,
    // backspace, return and line feed are drawn as blanks and not obeyed.
    EXPECT_EQ(putcells("a\tb\bc\rd\ne\x82", kWholeText), 10);
    EXPECT_EQ(text(5, 3, 11), "a b c d e\x82 ");
    EXPECT_EQ(attr(14, 3), 0x1E);
    EXPECT_EQ(screen.x, 15);
    EXPECT_EQ(screen.y, 3);
    moveto(0, 4);
    EXPECT_EQ(putcells("abcdef", 3), 3);
    EXPECT_EQ(text(0, 4, 4), "abc ");
    std::vector<std::string> before = rows();
    moveto(76, 6);
    // The result counts the cells written, not the text length: columns 76 to 79 take four of the
    // ten characters.
    EXPECT_EQ(putcells("0123456789", kWholeText), 4);
    EXPECT_EQ(text(76, 6, 4), "0123");
    expectonlyrowschanged(before, 6, 6);
    // "xyz" falls on columns -3 to -1 and is dropped, so "a" lands in column 0.
    moveto(-3, 8);   // cells left of the screen are not shown
    putcells("xyzab", kWholeText);
    EXPECT_EQ(text(0, 8, 3), "ab ");
  });
}

TEST_F(Primitives, BoxesAndHintsOfLongTextsStayOnTheirRows) {
  runwith("", [] {
    setattr(0x07);
    clearscreen();
    std::vector<std::string> before = rows();
    const std::string longline(120, 'L');
    const char* lines[] = {"tab\there", longline.c_str()};
    // The text starts three columns inside the frame, at 7, which leaves 80 - 7 = 73 cells for the
    // 120 letters. The rest must not run on into the next row.
    msgbox(4, 5, lines, 0x60, 0x6F);   // rows 5 to 8
    expectonlyrowschanged(before, 5, 8);
    EXPECT_EQ(text(7, 6, 9), "tab here ");
    EXPECT_EQ(text(7, 7, 73), std::string(73, 'L'));
    EXPECT_EQ(attr(79, 5), 0x60);   // the frame ends at the edge

    // The snapshot is taken again before each call, since the boxes drawn so far are wanted
    // changes.
    before = rows();
    helpbox(10, 12, {"~[key]~\rmore text that is long enough to pass the right edge of the grid"});
    expectonlyrowschanged(before, 12, 14);
    EXPECT_EQ(text(13, 13, 11), "[key] more ");

    before = rows();
    setattr(0x30);
    // The bottom edge is exclusive, so rows 16 and 17 change. The right edge of 95 is cut at
    // column 79; cells running over from row 16 would show at the start of row 17, which is
    // checked below.
    clearbox(70, 16, 95, 18);
    expectonlyrowschanged(before, 16, 17);
    EXPECT_EQ(attr(79, 17), 0x30);
    EXPECT_EQ(attr(0, 17), 0x07);

    before = rows();
    const std::string longhint(100, 'H');
    showhint(23, longhint.c_str());
    expectonlyrowschanged(before, 23, 23);
    // A hint wider than the screen fills the row from column 0 to 79, without the blanks at its
    // sides.
    EXPECT_EQ(text(0, 23, 80), std::string(80, 'H'));
  });
}

TEST_F(Primitives, ZoomclearBlanksAllButTheLastTwoRowsInTheSmallLayout) {
  runwith("", [this] {
    // An attribute other than screenattr marks the cells, so those zoomclear has blanked can be
    // told from those it left.
    setattr(0x4E);
    clearscreen();
    zoomclear();  // 80 by 25: nothing happens
    EXPECT_EQ(attr(0, 0), 0x4E);
    zoom();
    zoomclear();
    EXPECT_EQ(attr(0, 0), screenattr);
    // The clearing covers all 80 columns of rows 0 to 15, beyond the 64 that the small layout
    // uses.
    EXPECT_EQ(attr(79, 15), screenattr);
    EXPECT_EQ(attr(0, 16), 0x4E);
    EXPECT_EQ(attr(0, 17), 0x4E);
  });
}

}  // namespace
}  // namespace kimo
