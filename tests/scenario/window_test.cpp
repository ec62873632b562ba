// The program in a window larger than 80 by 25: the browser's table filling
// it, every other screen in the 80 by 25 area in its middle with its hint on
// the window's hint row, a resize drawing anew, KIMO_WINDOW=classic, the
// zoom layout in the corner, and the column cursor in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browser/cellcursor.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/opendatabase.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr const char* kTitle = "PHONES";
// From the title screen through the opening menu's "Open database".
constexpr const char* kOpen = "Enter o \"PHONES\" Enter";

const Fields kNames = {"Name", "Note", "Town", "Id"};
const std::string kLongNote = "Calls back after six; ask for the shop's number, not the flat";
const std::vector<Fields> kRecords = {
    {"Abbott, Grace", kLongNote, "Springfield", "7"},
    {"Baker, Thomas", "short note", "Riverton", "12"},
    {"Castillo, Maria", "", "Lakeside", "305"},
};

// A window's geometry as the layout of the four fields gives it: the 80 by
// 25 area's corner, the table's left edge, the columns' starts and text.
struct Geometry {
  int cols, rows;
  int arealeft, areatop;
  int left;
  int at[4], text[4];
};
// 80 columns: (80 - 4) / 4 = 19 each. 132 columns: the Note column takes
// what its longest value needs (61 + 2), the others keep 19; the 120 columns
// are centred.
constexpr Geometry kClassic = {80, 25, 0, 0, 2, {0, 19, 38, 57}, {17, 17, 17, 17}};
constexpr Geometry kLarge = {132, 43, 26, 9, 6, {0, 19, 82, 101}, {17, 61, 17, 17}};

// The whole grid with the cursor, to compare screens.
struct Grid {
  int cols = 0, rows = 0;
  std::vector<std::string> text;
  std::vector<std::string> attrs;
  int cursorx = 0, cursory = 0;
};

Grid grab() {
  Grid g{screen.cols, screen.rows, {}, {}, screen.cursorx, screen.cursory};
  for (int y = 0; y < screen.rows; ++y) {
    g.text.push_back(screenrow(y));
    std::string a;
    for (int x = 0; x < screen.cols; ++x) a += static_cast<char>(attr(x, y));
    g.attrs.push_back(a);
  }
  return g;
}

std::string dumpof(const Grid& g) {
  std::string s;
  for (int y = 0; y < g.rows; ++y) s += (y < 10 ? " " : "") + std::to_string(y) + "|" + g.text[y] + "\n";
  return s;
}

// The first cell at which two grids differ, or empty when they are alike.
std::string difference(const Grid& a, const Grid& b) {
  if (a.cols != b.cols || a.rows != b.rows)
    return "sizes " + std::to_string(a.cols) + "x" + std::to_string(a.rows) + " and " +
           std::to_string(b.cols) + "x" + std::to_string(b.rows);
  for (int y = 0; y < a.rows; ++y)
    for (int x = 0; x < a.cols; ++x)
      if (a.text[y][x] != b.text[y][x] || a.attrs[y][x] != b.attrs[y][x])
        return "cell " + std::to_string(x) + "," + std::to_string(y) + "\n" + dumpof(a) + dumpof(b);
  if (a.cursorx != b.cursorx || a.cursory != b.cursory) return "the cursor";
  return "";
}

// The program from its start in a fresh folder holding the database (and
// settings, when given), in a window of the size, until the script ends.
Grid run(std::string_view script, int cols, int rows, bool classic = false,
         const std::vector<Fields>& records = kRecords, const std::string& settings = "") {
  TempDir dir;
  writedatabase(kTitle, kNames, records);
  if (!settings.empty()) writefile("KIMO-OPTS", settings);
  ScopedWindow window(cols, rows, classic);
  RunResult r = runprogram(script);
  EXPECT_TRUE(r.scriptdone) << script;
  EXPECT_EQ(r.keysleft, 0u) << script;
  closedatafile();
  return grab();
}

Grid run(std::string_view script, const Geometry& g) { return run(script, g.cols, g.rows); }

// run with every write failing once the data file is opened: storing a
// record ends on the fatal I/O error screen.
Grid runfailing(std::string_view script, const Geometry& g) {
  bool opened = false;
  filefault = [&opened](FileOp op, long, const char* name) {
    if (op == FileOp::open && name && std::string(name) == std::string(kTitle) + ".db") opened = true;
    return op == FileOp::write && opened ? Fault::fail : Fault::none;
  };
  Grid grid = run(script, g);
  resetfilehooks();
  return grid;
}

std::string withopen(const char* keys) { return std::string(kOpen) + " " + keys; }

// ---- at 80 by 25 ----------------------------------------------------------

TEST(WindowLayout, AtEightyByTwentyFiveEveryScreenIsTheClassicOne) {
  const char* const scripts[] = {
      "",       "Enter",   "Enter o", "", "Esc",    "Del",   "Enter", "?",
      "Esc r",  "s",       "/",       "o", "Esc d", "Esc #255", "Tab Tab", "BTab Down",
  };
  for (size_t i = 0; i < std::size(scripts); ++i) {
    std::string script = i < 3 ? scripts[i] : withopen(scripts[i]);
    SCOPED_TRACE(script);
    Grid window = run(script, 80, 25);
    Grid classic = run(script, 80, 25, true);
    EXPECT_EQ(difference(window, classic), "");
  }
}

// ---- every other screen in the middle ---------------------------------------

// Each screen at 132 by 43 shows, in the area at (26, 9), the cells it shows
// at 80 by 25; the row of its hint (or of the browser's status line), 23 at
// 80 by 25, stands on the window's row 41. A screen of its own leaves the
// rest of the window blank; one over the browser is compared in its box.
TEST(WindowLayout, EveryOtherScreenStandsInTheAreaWithItsHintOnTheWindowsHintRow) {
  struct Box {
    int left, top, right, bottom;   // exclusive, on the 80 by 25 screen
  };
  constexpr Box kWhole = {0, 0, 80, 25};
  struct Case {
    const char* what;
    std::string script;
    bool hintrow;   // row 23 is the hint row (or the status line)
    Box box = kWhole;
    bool failing = false;   // writes to the data file fail
  };
  const Case cases[] = {
      {"title screen", "", false},
      {"opening menu", "Enter", true},
      {"prompt", "Enter o", true},
      {"record form", withopen("Enter"), true},
      {"licence", withopen("Esc #255"), false},
      {"report menu", withopen("Esc r"), true, {26, 7, 54, 18}},
      {"selection form", withopen("s"), true},
      {"main menu over the browser", withopen("Esc"), true, {26, 7, 53, 18}},
      {"delete question over the browser", withopen("Del"), true, {23, 9, 56, 14}},
      {"key help over the browser", withopen("?"), true, {12, 5, 66, 19}},
      {"fatal I/O error screen", withopen("Enter Down \"X\" Esc"), false, kWhole, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grid small = c.failing ? runfailing(c.script, kClassic) : run(c.script, kClassic);
    Grid large = c.failing ? runfailing(c.script, kLarge) : run(c.script, kLarge);
    if (c.failing) {
      ASSERT_NE(dumpof(small).find("A fatal I/O error"), std::string::npos) << dumpof(small);
    }
    ASSERT_EQ(large.cols, 132);
    ASSERT_EQ(large.rows, 43);
    std::vector<std::string> seen(43, std::string(132, ' '));
    for (int y = c.box.top; y < c.box.bottom; ++y) {
      int ly = c.hintrow && y == 23 ? 41 : 9 + y;
      for (int x = c.box.left; x < c.box.right; ++x) {
        ASSERT_EQ(large.text[ly][26 + x], small.text[y][x]) << x << "," << y << "\n" << dumpof(large);
        ASSERT_EQ(large.attrs[ly][26 + x], small.attrs[y][x]) << x << "," << y;
        seen[ly][26 + x] = 'x';
      }
    }
    if (c.box.left != kWhole.left || c.box.right != kWhole.right) continue;
    for (int y = 0; y < 43; ++y)
      for (int x = 0; x < 132; ++x) {
        if (seen[y][x] != ' ') continue;
        ASSERT_EQ(large.text[y][x], ' ') << x << "," << y << "\n" << dumpof(large);
        ASSERT_EQ(large.attrs[y][x], static_cast<char>(screenattr)) << x << "," << y;
      }
  }
}

TEST(WindowLayout, AMenuOverTheBrowserIsCentredWithItsHintOnTheWindowsHintRow) {
  run(withopen("Esc"), kLarge);
  // The main menu's frame at (52, 16), its entries from (54, 17).
  EXPECT_EQ(attr(52, 16), menuframeattr);
  EXPECT_EQ(text(54, 17, 23), "Insert records    [INS]");
  EXPECT_EQ(attr(54, 17), menubarattr);
  EXPECT_EQ(text(54, 25, 23), "Close database      [C]");
  // The hint in the middle of the window's row 41, the rest of it blank.
  const std::string hint = " Add new records to the database ";
  const int at = 132 / 2 - 2 - 31 / 2;
  EXPECT_EQ(text(at, 41, static_cast<int>(hint.size())), hint);
  EXPECT_EQ(attr(at, 41), msgtextattr);
  EXPECT_EQ(text(0, 41, at), std::string(at, ' '));
  EXPECT_EQ(attr(0, 41), screenattr);
  EXPECT_EQ(row(32).find("Add new"), std::string::npos) << "not on the area's own row 23";
}

// ---- the browser filling the window -------------------------------------------

TEST(WindowLayout, TheBrowsersTableFillsTheWindowWithColumnsAsWideAsTheirValues) {
  for (const Geometry& g : {kClassic, kLarge}) {
    SCOPED_TRACE(std::to_string(g.cols) + "x" + std::to_string(g.rows));
    run(withopen("Space"), g);
    const int listrows = g.rows - 9;
    for (int i = 0; i < 4; ++i) {
      int x = g.left + g.at[i];
      EXPECT_EQ(text(x, 3, static_cast<int>(kNames[i].size())), kNames[i]) << i;
      EXPECT_EQ(attr(x, 3), headingattr);
      for (int r = 0; r < 3; ++r) {
        std::string value = kRecords[r][i].substr(0, g.text[i]);
        value.resize(g.text[i], ' ');
        EXPECT_EQ(text(x, 5 + r, g.text[i]), value) << "field " << i << " of record " << r;
      }
      if (i < 3) {
        EXPECT_EQ(text(x + g.text[i], 5, 2), "  ");
      }
    }
    // The tag marks around the tagged first record, the bar on the second.
    int close = g.left + g.at[3] + g.text[3];
    EXPECT_EQ(text(g.left - 1, 5, 1), ">");
    EXPECT_EQ(text(close, 5, 1), "<");
    EXPECT_EQ(attr(g.left, 5), taggedattr);
    EXPECT_EQ(attr(g.left, 6), currentattr);
    EXPECT_EQ(screen.cursorx, close + 1);
    EXPECT_EQ(screen.cursory, 6);
    // The panel over the whole width, the list's blank rows to its end.
    EXPECT_EQ(attr(0, 2), panelattr);
    EXPECT_EQ(attr(g.cols - 1, g.rows - 4), panelattr);
    for (int r = 8; r < 5 + listrows; ++r) {
      ASSERT_EQ(text(0, r, g.cols), std::string(g.cols, ' ')) << r;
      ASSERT_EQ(attr(g.cols - 1, r), listattr) << r;
    }
    // The status line on the window's row R - 2, in the middle of it.
    const int s = g.rows - 2, l = g.arealeft;
    EXPECT_EQ(text(l + 9, s, 8), "  PHONES");
    EXPECT_EQ(text(l + 52, s, 15), "__2 / __3 (__1)") << dump();
    EXPECT_EQ(attr(l + 8, s), screenattr);
    EXPECT_EQ(attr(l + 9, s), fieldattr);
    EXPECT_EQ(attr(l + 69, s), screenattr);
    EXPECT_EQ(text(0, s - 1, g.cols), std::string(g.cols, ' '));
    EXPECT_EQ(text(0, g.rows - 1, g.cols), std::string(g.cols, ' '));
  }
}

TEST(WindowLayout, PagesAreAsLongAsTheWindowsList) {
  std::vector<Fields> many;
  for (int i = 1; i <= 60; ++i)
    many.push_back({"r" + std::string(i < 10 ? "0" : "") + std::to_string(i), "", "", ""});
  struct Case {
    const char* keys;
    int top, current;
  };
  // 34 list rows at 43 rows; the four columns of 19 centred, from column 28.
  const Case cases[] = {
      {"", 1, 1},           {"PgDn", 34, 34},    {"PgDn PgDn", 27, 60}, {"End", 27, 60},
      {"End PgUp", 1, 1},   {"Down*33", 1, 34},  {"Down*34", 2, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    run(withopen(c.keys), 132, 43, false, many);
    auto number = [](int n) { return "r" + std::string(n < 10 ? "0" : "") + std::to_string(n); };
    EXPECT_EQ(text(28, 5, 3), number(c.top)) << dump();
    EXPECT_EQ(text(28, 5 + 33, 3), c.top + 33 <= 60 ? number(c.top + 33) : "   ");
    EXPECT_EQ(attr(28, 5 + c.current - c.top), currentattr);
    std::string current = std::to_string(c.current);
    EXPECT_EQ(text(26 + 52, 41, 3), std::string(3 - current.size(), '_') + current);
  }
}

// ---- a resize ---------------------------------------------------------------

// A resize draws the browser anew in the new size; one while a menu or the
// record form is open moves it along, and once it ends the browser stands as
// it would have had the window been of that size all along: nothing is lost.
TEST(WindowLayout, AResizeDrawsTheScreenAnewAndLosesNothing) {
  struct Case {
    int cols, rows;
    std::string script;
    int likecols, likerows;
    std::string like;
  };
  const Case cases[] = {
      {80, 25, withopen("Down @132x43"), 132, 43, withopen("Down")},
      {80, 25, withopen("Down @132x43 @80x25"), 80, 25, withopen("Down")},
      {132, 43, withopen("Down @100x30 Down"), 100, 30, withopen("Down Down")},
      {80, 25, withopen("Esc @132x43 Esc"), 132, 43, withopen("Esc Esc")},
      {132, 43, withopen("Esc @80x25 Esc Down"), 80, 25, withopen("Esc Esc Down")},
      {80, 25, withopen("Enter @132x43 Down \"X\" Esc"), 132, 43, withopen("Enter Down \"X\" Esc")},
      {132, 43, withopen("Del @80x25 Esc"), 80, 25, withopen("Del Esc")},
      {80, 25, withopen("@70x20 @132x43"), 132, 43, kOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script + " from " + std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Grid resized = run(c.script, c.cols, c.rows);
    Grid fresh = run(c.like, c.likecols, c.likerows);
    EXPECT_EQ(difference(resized, fresh), "");
  }
  // The edit is stored, and the Note column has grown by its character.
  run(withopen("Enter @132x43 Down \"X\" Esc"), 80, 25);
  EXPECT_EQ(text(6 + 19, 5, 62), "X" + kLongNote) << dump();
}

TEST(WindowLayout, AMenuOpenDuringAResizeMovesWithTheAreaAndGoesOn) {
  Grid moved = run(withopen("Esc @132x43"), 80, 25);
  EXPECT_EQ(text(54, 17, 23), "Insert records    [INS]") << dumpof(moved);
  EXPECT_EQ(attr(54, 17), menubarattr);
  EXPECT_NE(row(41).find(" Add new records to the database "), std::string::npos);
  // Its keys still work: "c" closes the database, back to the opening menu.
  run(withopen("Esc @132x43 c"), 80, 25);
  EXPECT_EQ(text(53, 19, 24), "Open database        [O]") << dump();
}

// ---- the 80 by 25 screen in the corner --------------------------------------

TEST(WindowLayout, ClassicAndZoomKeepTheirScreenInTheTopLeftCorner) {
  const std::string zoom("\xFF\x00\xFF\xFF\x3B", 5);
  struct Case {
    const char* what;
    bool classic;
    std::string settings;
  };
  for (const Case& c : {Case{"KIMO_WINDOW=classic", true, ""}, Case{"zoom", false, zoom}}) {
    SCOPED_TRACE(c.what);
    for (const char* keys : {"Down", "Esc", "Enter", "Tab", "Down @100x30"}) {
      SCOPED_TRACE(keys);
      Grid large = run(withopen(keys), 132, 43, c.classic, kRecords, c.settings);
      EXPECT_EQ(large.cols, 80);
      EXPECT_EQ(large.rows, 25);
      Grid small = run(withopen(keys), 80, 25, c.classic, kRecords, c.settings);
      EXPECT_EQ(difference(large, small), "");
    }
  }
}

// The options menu's zoom switch takes the grid into the corner and back.
TEST(WindowLayout, ZoomSwitchedInALargeWindowTakesTheCornerAndGivesItBack) {
  const std::string zoom("\xFF\x00\xFF\xFF\x3B", 5);
  Grid on = run(withopen("o z"), 132, 43);
  EXPECT_EQ(difference(on, run(kOpen, 80, 25, false, kRecords, zoom)), "");
  Grid off = run(withopen("o z o z"), 132, 43);
  EXPECT_EQ(difference(off, run(kOpen, kLarge)), "");
}

// ---- the column cursor --------------------------------------------------------

// The cursor's cell in the bar's attribute reversed, the rest of the row in
// the bar's; the field's whole text on the hint row.
void expectcellcursor(const Geometry& g, int row, int field, const Fields& record, uint8_t bar) {
  for (int i = 0; i < 4; ++i) {
    int x = g.left + g.at[i];
    std::string value = record[i].substr(0, g.text[i]);
    value.resize(g.text[i], ' ');
    EXPECT_EQ(text(x, row, g.text[i]), value) << i;
    for (int k = 0; k < g.text[i]; ++k)
      ASSERT_EQ(attr(x + k, row), i == field ? reversed(bar) : bar) << "field " << i << " cell " << k;
  }
  const std::string& whole = record[field];
  const int hint = g.rows - 2;
  const int at = g.cols / 2 - 2 - static_cast<int>(whole.size()) / 2;
  EXPECT_EQ(text(at, hint, static_cast<int>(whole.size()) + 2), " " + whole + " ") << dump();
  EXPECT_EQ(attr(at, hint), msgtextattr);
  EXPECT_EQ(text(0, hint, at), std::string(at, ' '));
  EXPECT_EQ(attr(0, hint), screenattr);
  EXPECT_EQ(screen.cursorx, g.left + g.at[field]);
  EXPECT_EQ(screen.cursory, row);
}

TEST(CellCursor, TabAndShiftTabMoveItAcrossTheCurrentRecord) {
  struct Case {
    const char* keys;
    int record, field;
  };
  const Case cases[] = {
      {"Tab", 0, 0},        {"Tab Tab", 0, 1},   {"Tab*4", 0, 3},    {"Tab*5", 0, 0},
      {"BTab", 0, 3},       {"BTab BTab", 0, 2}, {"Tab BTab", 0, 3}, {"Down Tab Tab", 1, 1},
      {"Down Down BTab*3", 2, 1},
  };
  for (const Geometry& g : {kClassic, kLarge}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(g.cols) + "x" + std::to_string(g.rows));
      run(withopen(c.keys), g);
      expectcellcursor(g, 5 + c.record, c.field, kRecords[c.record], currentattr);
    }
  }
}

TEST(CellCursor, OnATaggedRecordItReversesTheTaggedBar) {
  for (const Geometry& g : {kClassic, kLarge}) {
    run(withopen("Space Up Tab Tab"), g);
    expectcellcursor(g, 5, 1, kRecords[0], currenttaggedattr);
  }
}

// Ending it leaves the screen as it was without it; Esc opens no menu.
TEST(CellCursor, EscOrAMovementEndsIt) {
  struct Case {
    const char* keys;
    const char* like;
  };
  const Case cases[] = {
      {"Tab Esc", ""},            {"Tab Tab Esc Esc", "Esc"}, {"Tab Down", "Down"},
      {"Down BTab Up", "Down Up"}, {"Tab End", "End"},         {"Tab Space", "Space"},
      {"Tab PgDn", "PgDn"},
  };
  for (const Geometry& g : {kClassic, kLarge}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keys) + " at " + std::to_string(g.cols) + "x" + std::to_string(g.rows));
      Grid ended = run(withopen(c.keys), g);
      Grid like = run(withopen(c.like), g);
      EXPECT_EQ(difference(ended, like), "");
    }
  }
}

TEST(CellCursor, AResizeKeepsIt) {
  run(withopen("Tab Tab @132x43"), 80, 25);
  expectcellcursor(kLarge, 5, 1, kRecords[0], currentattr);
  run(withopen("Down Tab*3 @80x25"), 132, 43);
  expectcellcursor(kClassic, 6, 2, kRecords[1], currentattr);
}

// A text wider than the window starts in its first column and is cut at its
// last; with hint bars off it shows all the same.
TEST(CellCursor, AWholeTextWiderThanTheWindowIsCutAtItsEdge) {
  std::string wide;
  for (int i = 0; wide.size() < 300; ++i) wide += "word" + std::to_string(i) + " ";
  const std::vector<Fields> records = {{"Abbott", wide, "Leeds", "1"}};
  const std::string nohints("\x00\x00\x00\xFF\x3B", 5);
  for (const std::string& settings : {std::string(), nohints}) {
    for (const Geometry& g : {kClassic, kLarge}) {
      SCOPED_TRACE(std::to_string(g.cols) + (settings.empty() ? "" : " without hint bars"));
      run(withopen("Tab Tab"), g.cols, g.rows, false, records, settings);
      EXPECT_EQ(row(g.rows - 2), wide.substr(0, static_cast<size_t>(g.cols)));
      EXPECT_EQ(attr(0, g.rows - 2), msgtextattr);
      EXPECT_EQ(attr(g.cols - 1, g.rows - 2), msgtextattr);
    }
  }
}

}  // namespace
}  // namespace kimo
