// The menu: geometry at both layouts, the keys, paging, hot keys, hints, erasing.
#include "ui/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "support/driver.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using testing::attr;
using testing::dump;
using testing::RunResult;
using testing::runwith;
using testing::TempDir;
using testing::text;

// Differs from kUntouched, so a cell the menu erased can be told from one it never reached.
constexpr uint8_t kErase = 0x4E;
constexpr uint8_t kUntouched = 0x07;   // the attribute terminit leaves in every cell

// Every label is 24 characters wide. With two frame cells on either side this gives the 28 columns
// the geometry tests count on.
const char* const kFive[] = {
    "Open database        [O]", "Select records       [S]", "Quit                 [Q]",
    "No hot key one          ", "No hot key two          ",
};
// 'd' stands behind the zero entry and must never match; 'A' is given in
// upper case and can never match either.
const Key kFiveHot[] = {'o', 's', 'q', 0, 'd'};
const char* const kFiveHints[] = {"hint one", "hint two", "hint three", "hint four", "hint five"};

// Labels "Entry 00" ... of 8 characters.
struct Numbered {
  // Owns the characters that labels points to. A copy of a Numbered would still point into the
  // original's strings.
  std::vector<std::string> texts;
  std::vector<const char*> labels;
  explicit Numbered(int n, const char* stem = "Entry ") {
    for (int i = 0; i < n; ++i) {
      std::string s = stem;
      // Two digits keep the labels equally wide, so a label's width does not depend on its index.
      if (i < 10) s += '0';
      s += std::to_string(i);
      texts.push_back(s);
    }
    // The pointers are taken in a second loop, once texts has stopped growing: a push_back that
    // reallocates moves the strings and can leave earlier c_str() pointers dangling.
    for (const std::string& s : texts) labels.push_back(s.c_str());
  }
  Lines lines() const { return Lines(labels.data(), labels.size()); }
};

// Runs one menu call against a scripted keyboard and keeps its return value in result. A script
// that ends while the menu still waits leaves the drawn menu on the screen for the checks; one
// that ends with a choosing or leaving key tests the return value.
class Menu : public ::testing::Test {
 protected:
  TempDir dir;
  int result = -99;   // stays -99 when the script ran out inside the menu

  // The defaults describe the five-entry menu in colour on the 80 by 25 layout, without hints. A
  // test names only what it changes. The corner -1, -1 asks for a centred menu.
  struct Call {
    Lines labels = Lines(kFive);
    const Key* hotkeys = kFiveHot;
    Lines hints = {};
    bool small = false;
    bool mono = false;
    int x = -1, y = -1;
  };

  // The settings are applied before menu is called, because layout and colours must be in place
  // when it draws. If the script runs out inside the menu, the assignment is never reached and
  // result keeps its former value, so tests that look for -99 again set it first.
  RunResult run(std::string_view script, const Call& c) {
    return runwith(script, [&] {
      settings.zoommode = c.small ? kOn : kOff;
      settings.colourmode = c.mono ? kOff : kOn;
      applysettings();
      result = menu(c.x, c.y, 0, c.labels, c.hotkeys, c.hints, kErase);
    });
  }
};

TEST_F(Menu, CentredFrameLabelsAndBarAtBothLayouts) {
  struct Case {
    bool small;
    int left, top;   // frame corner; right = left + 27, bottom = top + 6
  };
  // The column is half the layout width - 1 - (24 + 4) / 2: 40 - 1 - 14 = 25 and 32 - 1 - 14 = 17.
  // The row is half the height less half of the seven frame rows, rounded down: 12 - 3 = 9 and 9 -
  // 3 = 6.
  for (const Case c : {Case{false, 25, 9}, Case{true, 17, 6}}) {
    SCOPED_TRACE(c.small ? "64 by 18" : "80 by 25");
    result = -99;
    // With no keys the menu is drawn once and then waits, so the screen shows its opening state.
    RunResult r = run("", {.small = c.small});
    ASSERT_TRUE(r.scriptdone);
    EXPECT_EQ(result, -99);
    int right = c.left + 27, bottom = c.top + 6;
    for (int x : {c.left, right})
      for (int y : {c.top, bottom}) {
        EXPECT_EQ(attr(x, y), menuframeattr) << x << "," << y;
        // In colour the frame is made of blanks and shows by its attribute alone.
        EXPECT_EQ(text(x, y, 1), " ");
      }
    // One cell beyond each side must keep its old attribute, which pins the frame to its exact
    // size.
    EXPECT_EQ(attr(c.left - 1, c.top), kUntouched);
    EXPECT_EQ(attr(right + 1, c.top), kUntouched);
    EXPECT_EQ(attr(c.left, c.top - 1), kUntouched);
    EXPECT_EQ(attr(c.left, bottom + 1), kUntouched);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(text(c.left + 2, c.top + 1 + i, 24), kFive[i]);
      EXPECT_EQ(attr(c.left + 2, c.top + 1 + i), i == 0 ? menubarattr : menuitemattr);
      EXPECT_EQ(attr(c.left + 25, c.top + 1 + i), i == 0 ? menubarattr : menuitemattr);
      // The bar covers only the label; the cells around it are frame background.
      EXPECT_EQ(attr(c.left + 1, c.top + 1 + i), menuframeattr);
      EXPECT_EQ(attr(c.left + 26, c.top + 1 + i), menuframeattr);
    }
    // The cursor waits on the top-left frame corner.
    EXPECT_EQ(screen.cursorx, c.left);
    EXPECT_EQ(screen.cursory, c.top);
  }
}

TEST_F(Menu, MonochromeFrameIsDrawnWithLineCharacters) {
  run("", {.mono = true});
  EXPECT_EQ(text(25, 9, 1), "\xDA");
  // The 28 columns less the two corners leave 26 cells of line.
  EXPECT_EQ(text(26, 9, 26), std::string(26, '\xC4'));
  EXPECT_EQ(text(52, 9, 1), "\xBF");
  EXPECT_EQ(text(25, 12, 1), "\xB3");
  EXPECT_EQ(text(52, 12, 1), "\xB3");
  EXPECT_EQ(text(25, 15, 1), "\xC0");
  EXPECT_EQ(text(52, 15, 1), "\xD9");
}

TEST_F(Menu, GivenCornerIsUsedAsIs) {
  run("", {.x = 3, .y = 2});
  EXPECT_EQ(attr(3, 2), menuframeattr);
  // The far corner follows from the size: 3 + 27 = 30 and 2 + 6 = 8.
  EXPECT_EQ(attr(30, 8), menuframeattr);
  EXPECT_EQ(attr(31, 8), kUntouched);
  EXPECT_EQ(text(5, 3, 24), kFive[0]);
}

TEST_F(Menu, KeysChooseMoveWrapAndLeave) {
  struct Case {
    const char* script;
    int result;
  };
  // ^N and ^P move like Down and Up, and both ends wrap: five steps down from entry 0 return to
  // it. Hot keys choose at once, wherever the bar stands, so "Down Down Down o" gives 0. Keys
  // without a meaning, such as x or d, leave the bar where it is, and the Enter after them shows
  // that.
  const Case cases[] = {
      {"Esc", -1},          {"Left", -1},          {":", -1},
      {"Down Esc", -1},     {"Enter", 0},          {"Right", 0},
      {"Down Down Enter", 2}, {"^N ^N ^N Right", 3}, {"Down Up Enter", 0},
      {"Up Enter", 4},      {"^P ^P Enter", 3},    {"Down*4 Down Enter", 0},
      {"Down*4 ^N Right", 0}, {"s", 1},            {"S", 1},
      {"Q", 2},             {"Down Down Down o", 0}, {"x Down Enter", 1},
      {"d Enter", 0},       {"D Down Enter", 1},   {"#0 Enter", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    result = -99;
    RunResult r = run(c.script, {});
    // The menu must have returned by itself, and with no key left over it was the last key of the
    // script that ended it, not an earlier one.
    EXPECT_FALSE(r.scriptdone);
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(Menu, UpperCaseHotKeyInATableNeverMatches) {
  const Key hot[] = {'A', 'b', 0};
  // The pressed A is looked up as 'a', which the table lacks. Had it matched, the result would be
  // 0 instead of the 1 that Down and Enter choose.
  run("Down A Enter", {.hotkeys = hot});
  EXPECT_EQ(result, 1);
  run("b", {.hotkeys = hot});
  EXPECT_EQ(result, 1);
  run("B", {.hotkeys = hot});
  EXPECT_EQ(result, 1);
}

TEST_F(Menu, WithoutHotKeysOnlyTheArrowsChoose) {
  // With the table of kFiveHot the q would already have returned 2. Here both letters are passed
  // over and Enter takes entry 1.
  run("q s Down Enter", {.hotkeys = nullptr});
  EXPECT_EQ(result, 1);
}

TEST_F(Menu, BarFollowsTheSelection) {
  // Entry i stands on row 10 + i and its label starts at column 27, so two steps bring the bar to
  // row 12.
  run("Down Down", {});
  EXPECT_EQ(attr(27, 10), menuitemattr);
  EXPECT_EQ(attr(27, 11), menuitemattr);
  EXPECT_EQ(attr(27, 12), menubarattr);
  // One step up from entry 0 wraps to entry 4 on row 14, and entry 0 must lose the bar.
  run("Up", {});
  EXPECT_EQ(attr(27, 10), menuitemattr);
  EXPECT_EQ(attr(27, 14), menubarattr);
}

// 18 entries on the 64 by 18 layout: v = 9, w = 8, frame at (25, 4) to
// (36, 14), labels at column 27 on rows 5 to 13.
class MenuPaging : public Menu {
 protected:
  Numbered eighteen{18};
  Numbered twelve{12};
  static constexpr int kLeft = 25, kTop = 4, kBottom = 14, kCol = 27;

  // Checks a whole page, where top is the index of its first entry and selected counts from the
  // start of the list, not of the page.
  void expectpage(const Numbered& list, int top, int selected) {
    int n = static_cast<int>(list.texts.size());
    for (int row = 0; row < 9; ++row) {
      int i = top + row;
      if (i < n) {
        EXPECT_EQ(text(kCol, kTop + 1 + row, 8), list.texts[i]) << dump();
        EXPECT_EQ(attr(kCol, kTop + 1 + row), i == selected ? menubarattr : menuitemattr);
      } else {
        // Rows past the end of the list must be blank in the frame attribute, with nothing left
        // from a fuller page shown before.
        EXPECT_EQ(text(kCol, kTop + 1 + row, 8), std::string(8, ' '));
        EXPECT_EQ(attr(kCol, kTop + 1 + row), menuframeattr);
      }
    }
    // The lower mark needs more than nine entries from top on. With eighteen entries and top 9
    // exactly nine remain, so it is gone.
    bool above = top > 0, below = n - top > 9;
    EXPECT_EQ(text(kCol, kTop, 8), above ? "--more--" : std::string(8, ' '));
    EXPECT_EQ(attr(kCol, kTop), above ? menumoreattr : menuframeattr);
    EXPECT_EQ(text(kCol, kBottom, 8), below ? "--more--" : std::string(8, ' '));
    EXPECT_EQ(attr(kCol, kBottom), below ? menumoreattr : menuframeattr);
    // The marks stand inside the frame line, whose corners stay frame.
    EXPECT_EQ(attr(kLeft, kBottom), menuframeattr);
    EXPECT_EQ(attr(kLeft + 11, kBottom), menuframeattr);
    EXPECT_EQ(attr(kLeft + 12, kBottom), kUntouched);
  }
};

TEST_F(MenuPaging, TurnsWholePagesWithMoreMarks) {
  struct Case {
    const char* script;
    int top, selected;
  };
  // The page start is the selected index rounded down to a multiple of nine, whichever way the bar
  // came. "Up*10" wraps to 17 and goes on to 8, which brings back the page starting at 0.
  const Case cases[] = {
      {"", 0, 0},           {"Down*8", 0, 8},   {"Up", 9, 17},         {"Down*9", 9, 9},
      {"Down*8 ^N", 9, 9},  {"Up Down", 0, 0},  {"Down*9 Up", 0, 8},   {"Up*9", 9, 9},
      {"Up*10", 0, 8},      {"Down*17", 9, 17}, {"Down*18", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    run(c.script, {.labels = eighteen.lines(), .hotkeys = nullptr, .small = true});
    expectpage(eighteen, c.top, c.selected);
  }
}

TEST_F(MenuPaging, LastPageIsPartlyFilled) {
  // The second page starts at 9 and shows entries 9 to 11 above six blank rows. It is not pulled
  // back to 3 to fill the frame.
  run("Down*9", {.labels = twelve.lines(), .hotkeys = nullptr, .small = true});
  expectpage(twelve, 9, 9);
  run("Up", {.labels = twelve.lines(), .hotkeys = nullptr, .small = true});
  expectpage(twelve, 9, 11);
  run("Up Down", {.labels = twelve.lines(), .hotkeys = nullptr, .small = true});
  expectpage(twelve, 0, 0);
}

TEST_F(MenuPaging, ChoosesEntriesOfLaterPages) {
  // The result is the index in the whole list: 17, not the row 8 on the second page.
  run("Up Enter", {.labels = eighteen.lines(), .hotkeys = nullptr, .small = true});
  EXPECT_EQ(result, 17);
  run("Down*9 Right", {.labels = eighteen.lines(), .hotkeys = nullptr, .small = true});
  EXPECT_EQ(result, 9);
}

TEST_F(MenuPaging, HotKeysAreSearchedOverTheFirstPageOnly) {
  // One letter for each of the twelve entries, so that only the page size decides which of them
  // work.
  const Key hot[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 0};
  // 'i' belongs to entry 8, the last on a page of nine. The letters j, k and l in the next run
  // belong to entries 9 to 11 and are passed over until Esc leaves the menu.
  run("i", {.labels = twelve.lines(), .hotkeys = hot, .small = true});
  EXPECT_EQ(result, 8);
  run("j k l Esc", {.labels = twelve.lines(), .hotkeys = hot, .small = true});
  EXPECT_EQ(result, -1);
  // On the 80 by 25 layout v = 16, so all twelve are searched.
  run("l", {.labels = twelve.lines(), .hotkeys = hot});
  EXPECT_EQ(result, 11);
}

TEST_F(MenuPaging, ScrollingMenuIsAtLeastEightWideForTheMarks) {
  const char* shortlabels[] = {"a1", "b2", "c3", "d4", "e5", "f6", "g7", "h8", "i9", "j0"};
  // Ten labels on nine rows make the menu scroll, and the eight characters of the mark then set
  // the width instead of the two of the labels.
  run("", {.labels = Lines(shortlabels), .hotkeys = nullptr, .small = true});
  // w = 8: frame columns 25 to 36, as with 8-character labels.
  EXPECT_EQ(attr(24, 4), kUntouched);
  EXPECT_EQ(attr(25, 4), menuframeattr);
  EXPECT_EQ(attr(36, 14), menuframeattr);
  EXPECT_EQ(attr(37, 14), kUntouched);
  EXPECT_EQ(text(27, 14, 8), "--more--");
  EXPECT_EQ(text(27, 5, 2), "a1");
  // The same labels without scrolling keep their own width: w = 2, v = 10 on
  // the 80 by 25 layout, x = 40 - 1 - 3 = 36, y = 12 - 6 = 6.
  run("", {.labels = Lines(shortlabels), .hotkeys = nullptr});
  EXPECT_EQ(attr(35, 6), kUntouched);
  EXPECT_EQ(attr(36, 6), menuframeattr);
  // The right edge is 36 + 2 + 3 = 41 and the bottom row 6 + 10 + 1 = 17.
  EXPECT_EQ(attr(41, 17), menuframeattr);
  EXPECT_EQ(attr(42, 17), kUntouched);
  EXPECT_EQ(text(38, 7, 2), "a1");
}

TEST_F(MenuPaging, EighteenEntriesOnTheLargeLayoutShowSixteen) {
  run("Up", {.labels = eighteen.lines(), .hotkeys = nullptr});
  // v = 16: x = 40 - 1 - 6 = 33, y = 12 - 9 = 3; the second page holds 16 and 17.
  EXPECT_EQ(text(35, 3, 8), "--more--");
  EXPECT_EQ(text(35, 4, 8), "Entry 16");
  EXPECT_EQ(text(35, 5, 8), "Entry 17");
  EXPECT_EQ(attr(35, 5), menubarattr);
  // The second page leaves fourteen rows empty, and the bottom line on row 20 carries no mark
  // because nothing follows.
  EXPECT_EQ(text(35, 6, 8), std::string(8, ' '));
  EXPECT_EQ(text(35, 20, 8), std::string(8, ' '));
  EXPECT_EQ(attr(33, 20), menuframeattr);
}

TEST_F(Menu, ClosingBlanksTheFrameRectangleInTheEraseAttribute) {
  // The screen is filled with x before the menu opens, so this test calls menu itself instead of
  // using run. Cells that turn blank were erased, and an x next to them proves that closing went
  // no further than the frame.
  runwith("Down Enter", [&] {
    setattr(0x02);
    for (int y = 0; y < 25; ++y) {
      moveto(0, y);
      putstr(std::string(80, 'x').c_str());
    }
    result = menu(-1, -1, 0, Lines(kFive), kFiveHot, Lines(kFiveHints), kErase);
  });
  EXPECT_EQ(result, 1);
  for (int y = 9; y <= 15; ++y) {
    EXPECT_EQ(text(25, y, 28), std::string(28, ' ')) << y;
    EXPECT_EQ(attr(25, y), kErase);
    EXPECT_EQ(attr(52, y), kErase);
    EXPECT_EQ(text(24, y, 1), "x");
    EXPECT_EQ(text(53, y, 1), "x");
  }
  EXPECT_EQ(text(25, 8, 28), std::string(28, 'x'));
  EXPECT_EQ(text(25, 16, 28), std::string(28, 'x'));
  // The hint bar keeps the last hint.
  EXPECT_EQ(text(34, 23, 10), " hint two ");
}

TEST_F(Menu, HintBarExplainsTheHighlightedEntry) {
  run("", {.hints = Lines(kFiveHints)});
  EXPECT_EQ(text(34, 23, 10), " hint one ");
  EXPECT_EQ(attr(34, 23), msgtextattr);
  // The hint is centred with a blank on either side: 40 - 2 - 10 / 2 = 33 for ten characters, 34
  // for the eight of "hint one". The rest of the row is blanked in the screen attribute.
  run("Down Down", {.hints = Lines(kFiveHints)});
  EXPECT_EQ(text(33, 23, 12), " hint three ");
  EXPECT_EQ(text(0, 23, 33), std::string(33, ' '));
  EXPECT_EQ(attr(0, 23), screenattr);
  run("Up", {.hints = Lines(kFiveHints), .small = true});
  EXPECT_EQ(text(26, 16, 11), " hint five ");   // 32 - 2 - 4
}

TEST_F(Menu, NothingIsDrawnOnTheHintRowWithoutHintsOrWithHintBarsOff) {
  for (bool hintsoff : {false, true}) {
    SCOPED_TRACE(hintsoff ? "hint bars off" : "no hint list");
    runwith("Down", [&] {
      // This callback does not call applysettings, so the setting and hintbars are both set by
      // hand.
      settings.hintbars = hintsoff ? kOff : kOn;
    hintbars = !hintsoff;
      setattr(0x02);
      // A row full of z shows any write to it. The Down in the script makes the menu move its bar
      // as well, so a hint drawn on a change of entry would be caught too.
      moveto(0, 23);
      putstr(std::string(80, 'z').c_str());
      menu(-1, -1, 0, Lines(kFive), kFiveHot, hintsoff ? Lines(kFiveHints) : Lines{}, kErase);
    });
    EXPECT_EQ(testing::row(23), std::string(80, 'z'));
    EXPECT_EQ(attr(40, 23), 0x02);
  }
}

// Labels made from files: a field name of 200 characters, one holding the
// bytes that putch would take as cursor moves.
TEST_F(Menu, LabelsWiderThanTheLayoutAreCutAndStayOnTheirRows) {
  // The first 150 characters differ from the last 50, so the comparison below shows that the label
  // is cut at its end and keeps its start.
  const std::string wide = std::string(150, 'w') + std::string(50, 'v');
  const char* labels[] = {wide.c_str(), "tab\tbs\bcr\rend", "short"};
  struct Case {
    bool small;
    int x;
    int left, right;   // frame columns
  };
  const Case cases[] = {
      {false, -1, 0, 79},   // centred: the widest frame the layout holds
      {true, -1, 0, 63},
      {false, 5, 5, 79},    // a given corner keeps its column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + (c.small ? " small" : " large"));
    RunResult r = run("Down", {.labels = Lines(labels), .hotkeys = nullptr, .small = c.small,
                               .x = c.x});
    ASSERT_TRUE(r.scriptdone);
    // H / 2 is 9 or 12, and half of the five frame rows rounds down to 2.
    int top = c.small ? 7 : 10;   // y = H / 2 - (3 + 2) / 2
    // The label width is what the frame leaves: 76 for columns 0 to 79, 60 for 0 to 63 and 71 for
    // 5 to 79.
    int w = c.right - c.left - 3;
    EXPECT_EQ(attr(c.left, top), menuframeattr) << dump();
    EXPECT_EQ(attr(c.right, top + 4), menuframeattr);
    EXPECT_EQ(text(c.left + 2, top + 1, w), wide.substr(0, static_cast<size_t>(w)));
    EXPECT_EQ(attr(c.left + 2 + w - 1, top + 1), menuitemattr);
    // Tab, backspace and carriage return each show as one blank, so the text keeps its 13 cells.
    EXPECT_EQ(text(c.left + 2, top + 2, 16), "tab bs cr end   ");
    EXPECT_EQ(attr(c.left + 2, top + 2), menubarattr);
    // The bar is as long as the label itself, not as the widest one: it ends on the 13th cell and
    // the next is frame background.
    EXPECT_EQ(attr(c.left + 2 + 12, top + 2), menubarattr);
    EXPECT_EQ(attr(c.left + 2 + 13, top + 2), menuframeattr);
    // Text that wrapped or moved the cursor would land outside the five frame rows, so every other
    // row must still be blank over all 80 columns.
    for (int y = 0; y < kScreenRows; ++y) {
      if (y >= top && y <= top + 4) continue;
      EXPECT_EQ(testing::row(y), std::string(80, ' ')) << "row " << y;
      EXPECT_EQ(attr(0, y), kUntouched) << "row " << y;
    }
    if (c.right < 79) {
      EXPECT_EQ(attr(c.right + 1, top), kUntouched);
    }
  }
  result = -99;
  // Cut labels change nothing in the choice: the third entry still returns 2.
  run("Down Down Enter", {.labels = Lines(labels), .hotkeys = nullptr});
  EXPECT_EQ(result, 2);
}

TEST_F(Menu, EveryCallOpensOnTheFirstPage) {
  Numbered list(18);
  int first = -99, second = -99;
  // One script feeds both calls. Up takes the first menu to entry 17 on its second page and Esc
  // leaves it. Enter then answers the second menu, and its 0 shows that neither the page nor the
  // bar was carried over.
  runwith("Up Esc Enter", [&] {
    settings.zoommode = kOn;
    applysettings();
    first = menu(-1, -1, 0, list.lines(), nullptr, {}, kErase);
    second = menu(-1, -1, 0, list.lines(), nullptr, {}, kErase);
  });
  EXPECT_EQ(first, -1);
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace kimo
