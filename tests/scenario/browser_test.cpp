// The browser on the test screen: the table layout, the status line, the
// movement keys, hand tagging, the menus, the key help and the limited view
// around commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/browse.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/tags.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr const char* kTitle = "PHONES";

// What one scripted run left behind. When returned is false the run ended while the browser was
// still in control, and the screen shows that moment.
struct Browsed {
  RunResult run;
  bool returned = false;   // browse gave control back (close request)
};

// Opens kTitle, runs the browser on the script and closes the database when
// the browser returns. setup runs first (settings, for instance).
Browsed browsedb(std::string_view script, const std::function<void()>& setup = {}) {
  Browsed b;
  // The assertions leave only the lambda, so a failed open skips browse and the close while the
  // lines after runwith still run. returned is set after browse, so it stays false when the keys
  // run out inside it.
  b.run = runwith(script, [&] {
    if (setup) setup();
    ASSERT_GE(dbopen(kTitle), 0);
    EXPECT_EQ(browse(), 0);
    b.returned = true;
    dbclose();
  });
  // The script may have ended inside the browser with the database open.
  if (db.dbfile >= 0) {
    // Only the handle is closed, without dbclose: counts, tags and view fields stay as the browser
    // had them, and tests read them after this function, db.tagcount for one. Setting dbfile to -1
    // marks the handle as gone.
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }
  return b;
}

// Meant to run as setup or inside it, ahead of browse, so that the first screen is already drawn
// in the 64-column layout.
void zoom() {
  settings.zoommode = kOn;
  applysettings();
}

// Records "r01", "r02", ... of one field.
void writenumbered(int n) {
  // The records are handed over in descending order, so n = 3 gives r03, r02, r01, while the tests
  // expect ascending rows. The zero padding keeps text order equal to number order up to 99.
  std::vector<Fields> recs;
  for (int i = n; i >= 1; --i) recs.push_back({(i < 10 ? "r0" : "r") + std::to_string(i)});
  writedatabase(kTitle, {"Name"}, recs);
}

std::string numbered(int i) { return (i < 10 ? "r0" : "r") + std::to_string(i); }

// A one-field row with its tag marks (columns 1 and 76) and the first
// three characters of the record between them.
std::string marked(int y) { return text(1, y, 4) + text(76, y, 1); }

// A counter as the status line shows it: 3 characters, "_" for blanks.
std::string counter(int n) {
  // n must have at most three digits: 3 - s.size() is unsigned and would wrap for a longer number.
  // 5 becomes "__5" and 42 becomes "_42".
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '_') + s;
}

bool onscreen(const std::string& what) { return dump().find(what) != std::string::npos; }

// Geometry of one layout.
struct Size {
  // The three counter columns follow from the text "__5 / _42 (__3)": the count starts 6 and the
  // tag count 11 columns after recordcol, so 52 gives 58 and 63, and 43 gives 49 and 54.
  bool zoomed;
  int cols, statusrow, listrows;
  int recordcol, countcol, tagcol, titlecol;
};
// The list starts at row 5 in both layouts, so 16 rows end at row 20 and 9 rows end at row 13.
constexpr Size kWide = {false, 80, 23, 16, 52, 58, 63, 11};
constexpr Size kNarrow = {true, 64, 16, 9, 43, 49, 54, 6};

// ---- layout ---------------------------------------------------------------

TEST(BrowserTable, ColumnsHeadingsAndMarksForOneToSixteenFields) {
  struct Case {
    bool zoomed;
    int fields, width, left;
  };
  // The widths are 76 columns, or 60 when zoomed, divided by the fields and rounded down. Half of
  // what is left over, rounded up, is added to a left edge of 2: 16 fields use 64 of 76, leave 12,
  // and start at 8; 3 fields leave 1 and start at 3.
  const Case cases[] = {
      {false, 1, 76, 2}, {false, 2, 38, 2},  {false, 3, 25, 3}, {false, 5, 15, 3},
      {false, 16, 4, 8}, {true, 1, 60, 2},   {true, 3, 20, 2},  {true, 7, 8, 4},
      {true, 16, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("fields " + std::to_string(c.fields) + (c.zoomed ? " zoomed" : ""));
    TempDir dir;
    Fields names, first, second;
    for (int i = 0; i < c.fields; ++i) {
      names.push_back(i == 0 ? "Name" : "A rather long field name number " + std::to_string(i));
      // As long as the block allows, longer than the narrower columns.
      int len = std::min(90, 1000 / c.fields - 2);
      // Field 1 is empty to show that an empty value still fills its column with blanks. For one
      // field the value has 91 characters against 74 visible ones; for 16 fields it has 61, and
      // all of them together stay below 1000.
      first.push_back(i == 1 ? "" : "a" + std::string(len, static_cast<char>('b' + i)));
      second.push_back("b" + std::to_string(i));
    }
    // The first value of first begins with "ab" and that of second with "b0", so first must appear
    // on top although it is passed last.
    writedatabase(kTitle, names, {second, first});
    // Space tags the top record and moves the bar down, so one run shows a tagged row at 5 and the
    // current row at 6.
    Browsed b = browsedb("Space", [&] {
      if (c.zoomed) zoom();
    });
    ASSERT_TRUE(b.run.scriptdone);
    // The last two columns of each field are the gap to the next one, or hold the closing mark
    // behind the last field.
    int tw = c.width - 2;
    int rows = c.zoomed ? 18 : 25;
    for (int i = 0; i < c.fields; ++i) {
      int x = c.left + i * c.width;
      std::string name = names[i].substr(0, tw);
      EXPECT_EQ(text(x, 3, static_cast<int>(name.size())), name) << i;
      EXPECT_EQ(attr(x, 3), headingattr);
      std::string value = first[i].substr(0, tw);
      value.resize(tw, ' ');
      EXPECT_EQ(text(x, 5, tw), value) << "field " << i << "\n" << dump();
      EXPECT_EQ(attr(x, 5), taggedattr);
      if (i + 1 < c.fields) {
        EXPECT_EQ(text(x + tw, 5, 2), "  ");
      }
    }
    // The column right behind the last value: one field in the wide layout gives 2 + 76 - 2 = 76,
    // the column that marked reads.
    int close = c.left + c.fields * c.width - 2;
    EXPECT_EQ(text(c.left - 1, 5, 1), ">");
    EXPECT_EQ(text(close, 5, 1), "<");
    EXPECT_EQ(attr(close, 5), taggedattr);
    EXPECT_EQ(text(c.left - 1, 6, 1), " ") << "the second record is not tagged";
    EXPECT_EQ(attr(c.left, 6), currentattr) << "the bar moved on";
    EXPECT_EQ(screen.cursorx, close + 1) << "the cursor waits behind the bar";
    EXPECT_EQ(screen.cursory, 6);
    // The panel is cleared in panelattr over the full width of the layout.
    EXPECT_EQ(attr(0, 2), panelattr);
    // This is row 21 or 14, below the last list row and two above the status line, at the right
    // edge of the layout.
    EXPECT_EQ(attr(c.zoomed ? 63 : 79, rows - 4), panelattr);
  }
}

TEST(BrowserTable, AFieldNameShorterThanItsColumnLeavesThePanelBehindIt) {
  TempDir dir;
  writedatabase(kTitle, {"Name", "Town"}, {{"Smith", "Leeds"}});
  browsedb("");
  EXPECT_EQ(text(2, 3, 4), "Name");
  EXPECT_EQ(attr(5, 3), headingattr);
  // The heading colour ends with the name: "Name" covers columns 2 to 5, so column 6 already
  // belongs to the panel.
  EXPECT_EQ(attr(6, 3), panelattr);
  EXPECT_EQ(text(40, 3, 4), "Town");
  EXPECT_EQ(text(40, 5, 5), "Leeds");
}

TEST(BrowserTable, RowsPastTheLastRecordAreBlank) {
  for (const Size& s : {kWide, kNarrow}) {
    TempDir dir;
    writenumbered(5);
    browsedb("", [&] {
      if (s.zoomed) zoom();
    });
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(text(2, 4 + i, 3), numbered(i));
    EXPECT_EQ(attr(2, 6), listattr);
    // Five records fill rows 5 to 9, so the blank rows run from 10 to 20, or to 13 in the narrow
    // layout. They keep the list colour over the full width.
    for (int r = 10; r < 5 + s.listrows; ++r) {
      EXPECT_EQ(text(0, r, s.cols), std::string(s.cols, ' ')) << r;
      for (int x = 0; x < s.cols; ++x) ASSERT_EQ(attr(x, r), listattr) << x << "," << r;
    }
  }
}

TEST(BrowserTable, ControlBytesInARecordKeepTheColumns) {
  TempDir dir;
  writedatabase(kTitle, {"A", "B"}, {{"x\ty\rz\bw", "next"}});
  browsedb("");
  // Each control byte takes exactly one blank, so the seven bytes of the value fill seven columns
  // and the next field still starts at 40.
  EXPECT_EQ(text(2, 5, 10), "x y z w   ");
  EXPECT_EQ(text(40, 5, 4), "next");
}

// ---- status line ----------------------------------------------------------

TEST(BrowserStatus, NumbersLandOnTheirPlacesAtBothSizes) {
  for (const Size& s : {kWide, kNarrow}) {
    TempDir dir;
    writenumbered(42);
    // Three Spaces tag records 1 to 3 and leave the bar on 4; Down moves it to 5, which gives the
    // record, total and tag numbers below.
    browsedb("Space Space Space Down", [&] {
      if (s.zoomed) zoom();
    });
    int r = s.statusrow;
    EXPECT_EQ(text(s.recordcol, r, 15), "__5 / _42 (__3)") << dump();
    EXPECT_EQ(text(s.titlecol - 2, r, 8), "  PHONES");
    EXPECT_EQ(attr(s.titlecol, r), fieldattr);
    EXPECT_EQ(attr(0, r), screenattr);
    EXPECT_EQ(attr(s.titlecol - 3, r), screenattr);
    EXPECT_EQ(attr(s.titlecol - 2, r), fieldattr);
    EXPECT_EQ(attr(s.recordcol, r), fieldattr);
    // The counters take 15 columns and two blanks in the same colour follow, so the field ends at
    // column 68 when it starts at 52, and 69 is margin again.
    int endmargin = s.recordcol + 17;
    EXPECT_EQ(attr(endmargin, r), screenattr);
    EXPECT_EQ(text(s.recordcol + 15, r, 2), "  ");
    EXPECT_EQ(attr(endmargin - 1, r), fieldattr);
  }
}

TEST(BrowserStatus, ALongTitleInTheNarrowLayoutIsCutToItsSpace) {
  TempDir dir;
  const std::string title = "A title of exactly thirty char";
  ASSERT_EQ(title.size(), 30u);
  writedatabase(title, {"Name"}, {{"x"}});
  // browsedb works on kTitle only, so this test opens its own title and closes the handle itself
  // after the script has ended inside browse.
  runwith("", [&] {
    zoom();
    ASSERT_GE(dbopen(title.c_str()), 0);
    browse();
  });
  fileclose(db.dbfile);
  dbstate.dbfile = -1;
  // The title may use columns 6 to 31. The 11 columns from 32 up to the counters at 43 must stay
  // blank, so the last four of the 30 characters are dropped.
  EXPECT_EQ(text(6, 16, 26), title.substr(0, 26));
  EXPECT_EQ(text(43, 16, 15), "__1 / __1 (__0)");
  EXPECT_EQ(text(32, 16, 11), std::string(11, ' '));
}

TEST(BrowserStatus, TheLimitedViewColoursOnlyTheTitle) {
  TempDir dir;
  writenumbered(10);
  // Records 1 and 3 are tagged and the bar stands on 4 when L is pressed. Record 4 is not in the
  // view of two, so the bar goes to the first.
  browsedb("Space Down Space L");
  EXPECT_EQ(attr(11, 23), limitedattr);
  EXPECT_EQ(attr(16, 23), limitedattr);
  EXPECT_EQ(attr(17, 23), fieldattr);
  EXPECT_EQ(attr(9, 23), fieldattr);
  EXPECT_EQ(text(52, 23, 15), "__1 / __2 (__0)");
  EXPECT_EQ(attr(52, 23), fieldattr);
}

// ---- movement -------------------------------------------------------------

TEST(BrowserKeys, MovementOverTwentyRecords) {
  struct Case {
    const char* script;
    int top, current;
  };
  // A page step is 15 rows, one less than the list, so one row stays visible: top 1 becomes 16. A
  // second step would give 31, past the 20 records, so the last full page appears instead, 20 - 16
  // + 1 = 5, with the bar on 20. Single steps scroll only when the bar would leave the page: 16 is
  // the last row of the first page, and 17 makes the top 2.
  const Case cases[] = {
      {"", 1, 1},
      {"PgDn", 16, 16},
      {"PgDn PgDn", 5, 20},
      {"^F ^F", 5, 20},
      {"PgDn PgDn PgUp", 1, 1},
      {"PgDn PgUp", 1, 1},
      {"End", 5, 20},
      {"^E", 5, 20},
      {"End Home", 1, 1},
      {"End ^A", 1, 1},
      {"End ^B", 1, 1},
      {"PgDn PgDn Up*15", 5, 5},
      {"End Up*16", 4, 4},
      {"End ^P*16", 4, 4},
      {"Down*15", 1, 16},
      {"Down*16", 2, 17},
      {"^N*16", 2, 17},
      {"Down*3 Up", 1, 3},
      {"Up", 1, 1},
      {"End Down", 5, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    writenumbered(20);
    Browsed b = browsedb(c.script);
    ASSERT_TRUE(b.run.scriptdone);
    EXPECT_EQ(b.run.keysleft, 0u);
    for (int k = 0; k < 16; ++k) {
      int record = c.top + k;
      // Rows behind record 20 must be blank, so a top that is too large shows up as a failure here
      // as well.
      std::string want = record <= 20 ? numbered(record) : "   ";
      ASSERT_EQ(text(2, 5 + k, 3), want) << "row " << 5 + k << "\n" << dump();
      uint8_t a = record == c.current ? currentattr : listattr;
      EXPECT_EQ(attr(2, 5 + k), a) << "row " << 5 + k;
    }
    EXPECT_EQ(text(52, 23, 3), counter(c.current));
  }
}

TEST(BrowserKeys, PgDnOntoTheLastRecordShowsAFullLastPage) {
  TempDir dir;
  writenumbered(31);
  // The second PgDn would make the last record the top record: the last
  // page is shown whole instead, with the bar on the last record.
  browsedb("PgDn PgDn");
  // From top 16 the next step would give 31, which is the last record itself. The top stays at 31
  // - 16 + 1 = 16 and only the bar moves.
  EXPECT_EQ(text(2, 5, 3), "r16");
  EXPECT_EQ(text(2, 20, 3), "r31");
  EXPECT_EQ(attr(2, 20), currentattr);
  EXPECT_EQ(text(52, 23, 15), "_31 / _31 (__0)");
}

TEST(BrowserKeys, PagingInTheNarrowLayoutUsesNineRows) {
  TempDir dir;
  writenumbered(20);
  browsedb("PgDn PgDn", zoom);
  // The first PgDn shows 9 to 17, the second 17 to 20 with the bar on 17.
  EXPECT_EQ(text(2, 5, 3), "r17");
  EXPECT_EQ(attr(2, 5), currentattr);
  EXPECT_EQ(text(2, 8, 3), "r20");
  // Nine rows step by eight, from 1 to 9 to 17. As 17 lies before the last record, the page is
  // shown partly empty and not pulled back to a full one.
  EXPECT_EQ(text(2, 9, 3), "   ");
  EXPECT_EQ(text(43, 16, 3), "_17");
  // The third step would reach 25, past record 20, so the full last page comes up: 20 - 9 + 1 =
  // 12.
  browsedb("PgDn PgDn PgDn", zoom);
  EXPECT_EQ(text(2, 5, 3), "r12");
  EXPECT_EQ(text(2, 13, 3), "r20");
  EXPECT_EQ(attr(2, 13), currentattr);
}

TEST(BrowserKeys, ZoomingKeepsTheCurrentRecordOnScreen) {
  TempDir dir;
  writenumbered(20);
  browsedb("End o z");
  // 9 list rows: the current record 20 is centred, top 16.
  EXPECT_EQ(screencols, 64);
  // Centring puts the bar half the rows below the top, rounded down: 20 - 9 / 2 = 16, at row 9.
  EXPECT_EQ(text(2, 5, 3), "r16");
  EXPECT_EQ(text(2, 9, 3), "r20");
  EXPECT_EQ(attr(2, 9), currentattr);
  EXPECT_EQ(text(2, 10, 3), "   ");
  EXPECT_EQ(text(43, 16, 15), "_20 / _20 (__0)");
}

// Nothing is cached, yet moving the bar within the page reads only the new
// current record; a change of the top record reads the whole list again.
TEST(BrowserKeys, OnlyAChangeOfTheTopRecordRereadsTheList) {
  auto readsfor = [](const std::string& script) {
    TempDir dir;
    writenumbered(20);
    // The count is taken before the database is opened, so each result includes the reads of
    // opening and first drawing. Subtracting the run without keys leaves the reads of the keys
    // alone.
    long before = 0;
    browsedb(script, [&] { before = dbblockreads; });
    return dbblockreads - before;
  };
  long base = readsfor("");
  struct Case {
    const char* script;
    long extra;
  };
  const Case cases[] = {
      {"Down", 1},
      {"Down*3 Up", 4},
      {"Space", 1},          // tagging steps down within the page
      {"Down*15", 15},
      {"Down*16", 15 + 16 + 1},   // the 16th step scrolls: list and bar
      {"Home", 16 + 1},      // list request even when nothing moved
  };
  // Each script runs in its own folder on the same 20 records; only then do the reads of opening
  // cancel out.
  for (const Case& c : cases) EXPECT_EQ(readsfor(c.script) - base, c.extra) << c.script;
}

// Deleting records can leave the current record behind the last one: the bar
// lands on the last record, and the list is centred on it only when it is
// off the page.
TEST(BrowserKeys, TheBarLandsOnTheLastRecordAfterDeletion) {
  struct Case {
    const char* script;
    int records, top, current, remaining;
    int before;   // records deleted in front of the remaining ones
  };
  const Case cases[] = {
      // r20 deleted: record 19 is still on the page that starts at r05.
      {"End Del Enter", 20, 5, 19, 19, 0},
      // r01 to r20 tagged and deleted from the last page (top 25): record
      // 20 of 20 is off that page and centred, top 12.
      {"Space*20 End Del Enter", 40, 12, 20, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    writenumbered(c.records);
    browsedb(c.script);
    for (int k = 0; k < 16; ++k) {
      int position = c.top + k;
      // Deleted records in front shift the names: in the second case position 12 shows r32,
      // because r01 to r20 are gone.
      std::string want = position <= c.remaining ? numbered(position + c.before) : "   ";
      ASSERT_EQ(text(2, 5 + k, 3), want) << "row " << 5 + k << "\n" << dump();
      EXPECT_EQ(attr(2, 5 + k), position == c.current ? currentattr : listattr) << 5 + k;
    }
    EXPECT_EQ(text(52, 23, 15), counter(c.current) + " / " + counter(c.remaining) + " (__0)");
  }
}

// ---- tagging --------------------------------------------------------------

TEST(BrowserKeys, SpaceTagsAndMovesDown) {
  TempDir dir;
  writenumbered(3);
  browsedb("Space");
  EXPECT_EQ(marked(5), ">r01<");
  EXPECT_EQ(attr(2, 5), taggedattr);
  EXPECT_EQ(attr(2, 6), currentattr);
  EXPECT_EQ(text(52, 23, 15), "__2 / __3 (__1)");
  // The tags can still be inspected here because the script ended inside the browser and browsedb
  // closed nothing but the file handle.
  EXPECT_EQ(db.tags[1], kTagged);
  EXPECT_EQ(db.tagcount, 1);
}

TEST(BrowserKeys, SpaceOnTheLastRecordTagsItAndStays) {
  TempDir dir;
  writenumbered(3);
  browsedb("End Space");
  EXPECT_EQ(marked(7), ">r03<");
  // There is no next record to move to, so the bar stays on the record just tagged and takes the
  // colour for current and tagged at once.
  EXPECT_EQ(attr(2, 7), currenttaggedattr);
  EXPECT_EQ(text(52, 23, 15), "__3 / __3 (__1)");
}

TEST(BrowserKeys, SpaceAgainUntags) {
  TempDir dir;
  writenumbered(3);
  // Each Space also moves down, so an Up has to follow before the same record can be toggled again
  // or checked under the bar.
  browsedb("Space Up Space Up");
  EXPECT_EQ(marked(5), " r01 ");
  EXPECT_EQ(attr(2, 5), currentattr);
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)");
  EXPECT_EQ(db.tagcount, 0);
}

TEST(BrowserKeys, TheCurrentTaggedRecordShowsInItsOwnBar) {
  TempDir dir;
  writenumbered(3);
  browsedb("Space Up");
  EXPECT_EQ(attr(2, 5), currenttaggedattr);
  EXPECT_EQ(attr(1, 5), currenttaggedattr);
  EXPECT_EQ(attr(5, 5), currenttaggedattr);
}

TEST(BrowserKeys, SpaceScrollingOffThePageRedrawsTheList) {
  TempDir dir;
  writenumbered(20);
  // Down*15 puts the bar on r16 in the last row. Space tags it and steps to r17, the top becomes
  // 2, and r16 moves up to row 19 with its marks.
  browsedb("Down*15 Space");
  EXPECT_EQ(marked(5), " r02 ");
  EXPECT_EQ(marked(19), ">r16<");
  EXPECT_EQ(attr(2, 20), currentattr);
  EXPECT_EQ(text(52, 23, 15), "_17 / _20 (__1)");
}

// ---- the marks behind the menu ---------------------------------------------

TEST(BrowserKeys, EscMarksTheCurrentRowOnlyWhenNothingIsTagged) {
  struct Case {
    const char* script;
    int row;
    // A pointer, because the colours are variables: their values are read through it after the run
    // and not when the table is built.
    uint8_t* attr;
  };
  const Case cases[] = {
      {"Down Esc", 6, &currentmarkattr},
      {"Down :", 6, &currentmarkattr},
      {"Down Left", 6, &listattr},          // Left opens the menu without the mark
      {"Space Esc", 6, &listattr},          // one record tagged elsewhere
      {"Space Up Esc", 5, &taggedattr},     // the tagged one is current
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    writenumbered(3);
    browsedb(c.script);
    EXPECT_EQ(text(28, 8, 23), "Insert records    [INS]") << "the menu is open\n" << dump();
    // Without the mark the bar vanishes behind the menu: the current row falls back to the plain
    // list colour, or to the tagged colour if it is tagged.
    EXPECT_EQ(attr(2, c.row), *c.attr);
    EXPECT_EQ(attr(1, c.row), *c.attr);
  }
}

// ---- menus ----------------------------------------------------------------

TEST(BrowserMenus, TheMainMenuIsCentredWithItsNineEntries) {
  for (const Size& s : {kWide, kNarrow}) {
    TempDir dir;
    writenumbered(3);
    browsedb("Esc", [&] {
      if (s.zoomed) zoom();
    });
    const char* labels[] = {
        "Insert records    [INS]", "Delete records    [DEL]", "Selections ...      [S]",
        "Report writer ...   [R]", "Database ...        [D]", "Options ...         [O]",
        "Help                [?]", "License                ", "Close database      [C]",
    };
    // The left edge lies 14 columns before the middle of the screen in both layouts, 40 - 14 = 26
    // and 32 - 14 = 18.
    int x = s.zoomed ? 18 : 26;
    int y = s.zoomed ? 4 : 7;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(text(x + 2, y + 1 + i, 23), labels[i]) << dump();
    EXPECT_EQ(attr(x + 2, y + 1), menubarattr);
    EXPECT_EQ(attr(x + 2, y + 2), menuitemattr);
    // The hint of the chosen entry takes the place of the status line, which is why the counters
    // are not checked while this menu is open.
    EXPECT_NE(row(s.statusrow).find(" Add new records to the database "), std::string::npos);
  }
}

TEST(BrowserMenus, GivingUpTheMainMenuRedrawsTheBrowser) {
  for (const char* script : {"Esc Esc", "Esc Left", "Esc :"}) {
    TempDir dir;
    writenumbered(3);
    Browsed b = browsedb(script);
    EXPECT_FALSE(b.returned);
    // Three records end at row 7, so row 8 must be blank. Columns 2 to 31 reach into the place
    // where the menu stood, which starts at column 26.
    EXPECT_EQ(text(2, 8, 30), std::string(30, ' ')) << script << "\n" << dump();
    EXPECT_EQ(attr(30, 8), listattr);
    EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)");
  }
}

TEST(BrowserMenus, CloseDatabaseReturnsFromTheBrowser) {
  // The letter works in either case, Up on the first entry wraps round to the last, and Right
  // chooses like Enter: eight steps down from the first entry reach the ninth, Close database.
  for (const char* script : {"Esc c", "Esc C", "Esc Up Enter", "Esc Down*8 Right"}) {
    TempDir dir;
    writenumbered(3);
    Browsed b = browsedb(script);
    EXPECT_TRUE(b.returned) << script;
    EXPECT_EQ(b.run.keysleft, 0u);
    // A proper close leaves an index file with one entry of 32 bytes for each record.
    EXPECT_EQ(readfile(std::string(kTitle) + ".x").size(), 3u * 32u);
  }
}

TEST(BrowserMenus, MainMenuHelpAndOptionsComeBackToTheBrowser) {
  TempDir dir;
  writenumbered(3);
  Browsed b = browsedb("Esc ?");
  EXPECT_EQ(text(15, 6, 14), "Browser keys -");
  // The runs share one folder, so each opens the database again. Here x is just some key that
  // closes the help.
  b = browsedb("Esc ? x");
  EXPECT_EQ(text(2, 5, 3), "r01");
  EXPECT_EQ(attr(2, 5), currentattr);
  b = browsedb("Esc o");
  EXPECT_EQ(text(28, 10, 22), "Hint bars .......ON   ");
  b = browsedb("Esc o Esc");
  EXPECT_EQ(text(28, 10, 22), std::string(22, ' '));
  EXPECT_EQ(text(2, 5, 3), "r01");
}

TEST(BrowserMenus, AnEmptyDatabaseShowsTheShortMenuAtOnce) {
  for (const Size& s : {kWide, kNarrow}) {
    TempDir dir;
    writedatabase(kTitle, {"Name", "Phone"}, {});
    browsedb("", [&] {
      if (s.zoomed) zoom();
    });
    const char* labels[] = {"Insert records    [INS]", "Options ...         [O]",
                            "License                ", "Close database      [C]"};
    int x = s.zoomed ? 18 : 26;
    // Five entries fewer than in the main menu lower the top edge by two rows, from 7 to 9 and
    // from 4 to 6.
    int y = s.zoomed ? 6 : 9;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(text(x + 2, y + 1 + i, 23), labels[i]) << dump();
    EXPECT_EQ(text(x + 2, y + 5, 23), std::string(23, ' ')) << "no fifth entry";
    EXPECT_EQ(text(2, 3, 4), "Name");
    EXPECT_EQ(attr(2, 3), headingattr);
    EXPECT_EQ(text(2, 5, 10), std::string(10, ' '));
    EXPECT_EQ(attr(2, 5), listattr);
    // The hint of the first entry covers the status line; its numbers are
    // all 0 underneath (checked with hint bars off below).
    EXPECT_NE(row(s.statusrow).find("Add new records to the database"), std::string::npos);
  }
  TempDir dir;
  writedatabase(kTitle, {"Name"}, {});
  // No applysettings call follows, so the live flag is set along with the setting. With hints off
  // the counters under the menu can be read.
  browsedb("", [] { settings.hintbars = kOff; hintbars = false; });
  EXPECT_EQ(text(52, 23, 15), "__0 / __0 (__0)");
}

TEST(BrowserMenus, LeavingTheShortMenuClosesTheEmptyDatabase) {
  // Every way out of this menu closes the database, since there is no list to go back to; Up wraps
  // to the last entry, Close database.
  for (const char* script : {"Esc", "c", "Left", ":", "Up Enter"}) {
    TempDir dir;
    writedatabase(kTitle, {"Name"}, {});
    Browsed b = browsedb(script);
    EXPECT_TRUE(b.returned) << script;
    EXPECT_EQ(b.run.keysleft, 0u);
  }
}

TEST(BrowserMenus, TheShortMenuOpensTheOptions) {
  TempDir dir;
  writedatabase(kTitle, {"Name"}, {});
  Browsed b = browsedb("o");
  EXPECT_EQ(text(28, 10, 22), "Hint bars .......ON   ") << dump();
  b = browsedb("o z");
  // Zooming in the options must not count as leaving: the browser keeps control and draws its
  // short menu again at the narrow position, 18 + 2 and 6 + 1.
  EXPECT_FALSE(b.returned);
  EXPECT_EQ(screencols, 64);
  EXPECT_EQ(text(20, 7, 23), "Insert records    [INS]") << "the short menu again, zoomed\n"
                                                         << dump();
}

// ---- key help -------------------------------------------------------------

TEST(BrowserHelp, KeyHelpAtBothSizes) {
  for (const char* key : {"?", "F1"}) {
    for (const Size& s : {kWide, kNarrow}) {
      TempDir dir;
      writenumbered(3);
      browsedb(key, [&] {
        if (s.zoomed) zoom();
      });
      int x = s.zoomed ? 4 : 12;
      int y = s.zoomed ? 1 : 5;
      EXPECT_EQ(attr(x, y), helpframeattr);
      EXPECT_EQ(text(x + 3, y + 1, 16), "Browser keys -- ") << dump();
      EXPECT_EQ(attr(x + 3, y + 1), helptextattr);
      // "Browser keys -- " has 16 characters, so the key name starts at x + 3 + 16. Key names have
      // a colour of their own.
      EXPECT_EQ(text(x + 19, y + 1, 4), "[^X]");
      EXPECT_EQ(attr(x + 19, y + 1), helpkeyattr);
      const std::string last = "[ESC]      open main menu (in menus also [:])";
      EXPECT_EQ(text(x + 3, y + 12, static_cast<int>(last.size())), last);
      EXPECT_EQ(attr(x + 3, y + 12), helpkeyattr);
      // "[ESC]" ends at x + 7, so x + 9 lies in the blanks behind it and must be back in the text
      // colour.
      EXPECT_EQ(attr(x + 9, y + 12), helptextattr);
      const std::string limit = "[L]        toggle limited view";
      EXPECT_EQ(text(x + 3, y + 10, static_cast<int>(limit.size())), limit);
      EXPECT_NE(row(s.statusrow).find(" Press [ESC] to return to the browser "),
                std::string::npos);
    }
  }
}

TEST(BrowserHelp, AnyKeyClosesTheHelp) {
  for (const Size& s : {kWide, kNarrow}) {
    TempDir dir;
    writenumbered(3);
    browsedb("? Enter", [&] {
      if (s.zoomed) zoom();
    });
    // In the wide layout this is where the help title stood. In the narrow one the same columns
    // lie inside the help box, so blanks prove the redraw in both.
    EXPECT_EQ(text(15, 6, 14), std::string(14, ' ')) << dump();
    EXPECT_EQ(text(2, 5, 3), "r01");
    EXPECT_EQ(text(s.recordcol, s.statusrow, 15), "__1 / __3 (__0)");
    if (s.zoomed) {
      // The narrow help box starts at row 1, above the panel, so redrawing the list and panel
      // alone would leave a piece of it there.
      EXPECT_EQ(attr(0, 1), screenattr) << "the small layout is cleared";
    }
  }
}

// ---- the limited view -----------------------------------------------------

// Ten records with r02, r05 and r09 tagged, then the limited view on.
constexpr const char* kLimit3 = "Down Space Down*2 Space Down*3 Space Home L";

TEST(BrowserLimited, ToggleShowsTheTaggedRecordsAndBack) {
  TempDir dir;
  writenumbered(10);
  // The keys trace as follows: Down to 2, Space tags it and goes to 3, two Downs to 5, Space goes
  // to 6, three Downs to 9, Space goes to 10. Home returns to 1, and L keeps 2, 5 and 9.
  browsedb(kLimit3);
  EXPECT_EQ(marked(5), " r02 ");
  EXPECT_EQ(marked(6), " r05 ");
  EXPECT_EQ(marked(7), " r09 ");
  EXPECT_EQ(marked(8), "     ");
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)") << "r01 is not in the view";
  EXPECT_EQ(readfile("_NDXCOPY").size(), 16384u + 513u);

  // Down selects the second record of the view, r05. Back in the full list it is record 5 at row
  // 9, and the three tags have returned, so it shows as current and tagged.
  browsedb(std::string(kLimit3) + " Down L");
  EXPECT_EQ(text(52, 23, 15), "__5 / _10 (__3)") << "r05 stays current";
  EXPECT_EQ(marked(9), ">r05<");
  EXPECT_EQ(attr(2, 9), currenttaggedattr);
  EXPECT_EQ(attr(11, 23), fieldattr);
  EXPECT_FALSE(exists("_NDXCOPY"));
}

TEST(BrowserLimited, SpaceDoesNothingInTheLimitedView) {
  TempDir dir;
  writenumbered(10);
  browsedb(std::string(kLimit3) + " Space");
  // The record number is still 1: Space neither tags nor moves the bar here, unlike in the full
  // view.
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)");
  EXPECT_EQ(marked(5), " r02 ");
  EXPECT_EQ(db.tagcount, 0);
}

TEST(BrowserLimited, NothingTaggedKeepsTheFullView) {
  TempDir dir;
  writenumbered(10);
  browsedb("Down*3 L");
  EXPECT_NE(dump().find("No records tagged -- limited view would be empty"), std::string::npos);
  // Enter closes the message, and the bar is still on record 4 at row 8, the place it had before
  // L.
  browsedb("Down*3 L Enter");
  EXPECT_EQ(text(52, 23, 15), "__4 / _10 (__0)");
  EXPECT_EQ(attr(2, 8), currentattr);
  EXPECT_FALSE(exists("_NDXCOPY"));
}

TEST(BrowserLimited, TheMainMenuRunsInTheFullViewAndTheLimitedViewComesBack) {
  TempDir dir;
  writenumbered(10);
  browsedb(std::string(kLimit3) + " Esc");
  // savedcount is nonzero while the limited view is in effect, and viewsuspended while a return to
  // it is pending. Behind the menu the first must be 0 and the second set, with all ten records
  // and their three tags back.
  EXPECT_EQ(db.savedcount, 0) << "the full view is in effect behind the menu";
  EXPECT_EQ(db.reccount, 10);
  EXPECT_EQ(db.tagcount, 3);
  EXPECT_EQ(db.viewsuspended, 10);
  EXPECT_FALSE(exists("_NDXCOPY"));

  // Whatever closes the menu without changing the tags must restore the view, write _NDXCOPY again
  // and clear the pending request.
  for (const char* back : {" Esc Esc", " Esc ? x", " Esc o Esc", " Esc Left"}) {
    browsedb(std::string(kLimit3) + back);
    EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)") << back << "\n" << dump();
    EXPECT_EQ(attr(11, 23), limitedattr);
    EXPECT_EQ(marked(7), " r09 ");
    EXPECT_TRUE(exists("_NDXCOPY"));
    EXPECT_EQ(db.viewsuspended, 0);
  }
}

// The delete command of the main menu clears all tags, and with them the
// request to come back; a cancelled one leaves both alone.
TEST(BrowserLimited, DeletingFromTheMainMenuEndsTheLimitedViewOnlyWhenItDeletes) {
  TempDir dir;
  writenumbered(10);
  browsedb(std::string(kLimit3) + " Esc Del");
  EXPECT_TRUE(onscreen("About to delete 003 tagged records.")) << dump();
  // Cancelling in the menu path brings the limited view back, whereas cancelling after Del in the
  // browser itself does not.
  browsedb(std::string(kLimit3) + " Esc Del Esc");
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)") << dump();
  EXPECT_EQ(attr(11, 23), limitedattr);
  EXPECT_EQ(liverecords(std::string(kTitle) + ".db", 1).size(), 10u);

  TempDir other;
  writenumbered(10);
  browsedb(std::string(kLimit3) + " Esc Del Enter");
  // The three tagged records are gone, 10 - 3 = 7, and the title is back in its normal colour
  // because there are no tags left to limit by.
  EXPECT_EQ(text(52, 23, 15), "__1 / __7 (__0)") << dump();
  EXPECT_EQ(attr(11, 23), fieldattr);
  EXPECT_EQ(db.savedcount, 0);
  EXPECT_FALSE(exists("_NDXCOPY"));
  EXPECT_EQ(liverecords(std::string(kTitle) + ".db", 1).size(), 7u);
}

// A remove selection behind the main menu can untag every record of the
// view without clearing the request to come back: re-entering then shows
// its message once, and the full view stays.
TEST(BrowserLimited, AViewLeftWithoutTagsIsNotEnteredAgain) {
  TempDir dir;
  writenumbered(10);
  // In the main menu s opens the selections and r removes tags. The text r0 matches r01 to r09 and
  // so covers r02, r05 and r09; the closing Esc and Enter end the criteria and run the selection.
  const std::string untag = std::string(kLimit3) + " Esc s r \"r0\" Esc Enter";
  browsedb(untag);
  EXPECT_TRUE(onscreen("No records tagged -- limited view would be empty")) << dump();
  EXPECT_EQ(db.savedcount, 0);
  // One more Esc closes the message. If the browser tried to enter the view again, the message
  // would be back on the screen at the end of the script.
  Browsed b = browsedb(untag + " Esc");
  EXPECT_TRUE(b.run.scriptdone);
  EXPECT_EQ(b.run.keysleft, 0u);
  EXPECT_FALSE(onscreen("No records tagged")) << "shown once\n" << dump();
  EXPECT_EQ(db.viewsuspended, 0);
  EXPECT_EQ(text(52, 23, 15), "__1 / _10 (__0)");
  EXPECT_EQ(attr(11, 23), fieldattr);
  EXPECT_EQ(attr(2, 5), currentattr);
  EXPECT_FALSE(exists("_NDXCOPY"));
}

TEST(BrowserLimited, OptionsAndHelpKeepTheLimitedView) {
  TempDir dir;
  writenumbered(10);
  // Pressed in the browser itself, these keys open their boxes without going through the main
  // menu, so the view is not suspended meanwhile.
  for (const char* keys : {" o", " ?"}) {
    browsedb(std::string(kLimit3) + keys);
    EXPECT_NE(db.savedcount, 0) << keys;
    EXPECT_TRUE(exists("_NDXCOPY"));
  }
  browsedb(std::string(kLimit3) + " o z");
  EXPECT_EQ(text(43, 16, 15), "__1 / __3 (__0)") << dump();
  EXPECT_EQ(attr(6, 16), limitedattr);
}

TEST(BrowserLimited, ClosingFromTheLimitedViewWritesTheFullDatabase) {
  TempDir dir;
  writenumbered(10);
  // The close happens while the view is suspended behind the menu. The files must describe all ten
  // records and not the three of the view.
  Browsed b = browsedb(std::string(kLimit3) + " Esc c");
  EXPECT_TRUE(b.returned);
  EXPECT_FALSE(exists("_NDXCOPY"));
  EXPECT_EQ(db.viewsuspended, 0);
  std::string data = readfile(std::string(kTitle) + ".db");
  // Read as two numbers of three digits, 010 and 011: ten records, and one block more than that.
  EXPECT_EQ(data.substr(8, 6), "010011");
  EXPECT_EQ(readfile(std::string(kTitle) + ".x").size(), 10u * 32u);
}

TEST(BrowserLimited, SelectionLeavesTheLimitedViewForGood) {
  TempDir dir;
  writenumbered(10);
  // Unlike the main menu, which sets viewsuspended to return later, s in the browser ends the view
  // at once and leaves no request behind.
  browsedb(std::string(kLimit3) + " s");
  EXPECT_EQ(db.savedcount, 0);
  EXPECT_EQ(db.viewsuspended, 0);
  EXPECT_FALSE(exists("_NDXCOPY"));
}

// ---- commands -------------------------------------------------------------

TEST(BrowserCommands, EnterEditsAndTheBarFollowsAKeyChange) {
  for (const char* key : {"Enter", "Right"}) {
    TempDir dir;
    writenumbered(20);
    browsedb(std::string(key));
    EXPECT_EQ(attr(0, 0), screenattr) << "the screen is cleared for the form";
    EXPECT_TRUE(onscreen("r01")) << dump();
    EXPECT_EQ(text(52, 23, 15), "__1 / _20 (__0)");
    // r01 becomes r99: the last record, the list centred on it.
    browsedb(std::string(key) + " ^U \"r99\" Esc");
    // Without r01, position 1 holds r02, and r99 sorts to position 20. Centring gives top 20 - 16
    // / 2 = 12, which is r13, and puts r99 eight rows lower, at row 13.
    EXPECT_EQ(text(2, 5, 3), "r13") << dump();
    EXPECT_EQ(text(2, 13, 3), "r99");
    EXPECT_EQ(attr(2, 13), currentattr);
    EXPECT_EQ(text(52, 23, 15), "_20 / _20 (__0)");
  }
}

TEST(BrowserCommands, EnterInTheLimitedViewOnlyShowsTheRecords) {
  TempDir dir;
  writenumbered(10);
  std::string before = readfile(std::string(kTitle) + ".db");
  // The form opened from the limited view takes no input, so zz has no effect, but PgDn still
  // moves from r02 to r05 and the bar follows it.
  browsedb(std::string(kLimit3) + " Enter \"zz\" PgDn Esc");
  EXPECT_EQ(text(52, 23, 15), "__2 / __3 (__0)") << "paged within the limited view\n" << dump();
  EXPECT_EQ(attr(11, 23), limitedattr);
  EXPECT_EQ(attr(2, 6), currentattr);
  EXPECT_EQ(marked(6), " r05 ");
  EXPECT_NE(db.savedcount, 0);
  EXPECT_EQ(readfile(std::string(kTitle) + ".db"), before) << "nothing written";
}

TEST(BrowserCommands, InsertFromTheLimitedViewComesBackToIt) {
  TempDir dir;
  writenumbered(10);
  // The new record r00 sorts first but has no tag, so it is stored without appearing in the view,
  // and the bar returns to r02.
  browsedb(std::string(kLimit3) + " Ins \"r00\" Esc");
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)") << dump();
  EXPECT_EQ(attr(11, 23), limitedattr);
  EXPECT_EQ(marked(5), " r02 ");
  // While the view is limited, savedcount holds the size of the full database, so it has to grow
  // with the insertion from 10 to 11.
  EXPECT_EQ(db.savedcount, 11);
  EXPECT_EQ(liverecords(std::string(kTitle) + ".db", 1).size(), 11u);
}

TEST(BrowserCommands, InsertPutsTheBarOnTheNewRecord) {
  TempDir dir;
  writenumbered(20);
  // r15a sorts right behind r15, at position 16. That is the last row of the first page, so the
  // list does not have to scroll.
  browsedb("Ins \"r15a\" Esc");
  EXPECT_EQ(text(52, 23, 15), "_16 / _21 (__0)");
  EXPECT_EQ(text(2, 20, 4), "r15a");
  EXPECT_EQ(attr(2, 20), currentattr);
}

TEST(BrowserCommands, DelMarksTheCurrentRowBehindTheQuestion) {
  for (const char* key : {"Del", "DEL"}) {
    TempDir dir;
    writenumbered(3);
    browsedb(std::string("Down ") + key);
    EXPECT_TRUE(onscreen("Delete the selected record?")) << dump();
    EXPECT_EQ(attr(2, 6), currentmarkattr) << key;
    // Space tags r02 at row 6 and moves the bar to r03 at row 7. The deletion now concerns the
    // tagged records, so the mark on the current row would point at the wrong one.
    browsedb(std::string("Down Space ") + key);
    EXPECT_TRUE(onscreen("About to delete 001 tagged records."));
    EXPECT_EQ(attr(2, 6), taggedattr);
    EXPECT_EQ(attr(2, 7), listattr) << "the current row is not marked while records are tagged";
  }
}

TEST(BrowserCommands, DelDeletesAndTheBarLandsInRange) {
  TempDir dir;
  writenumbered(3);
  browsedb("End Del Enter");
  EXPECT_EQ(text(52, 23, 15), "__2 / __2 (__0)") << dump();
  EXPECT_EQ(attr(2, 6), currentattr);
  EXPECT_EQ(text(2, 7, 3), "   ");
}

TEST(BrowserCommands, DelFromTheLimitedViewEndsIt) {
  TempDir dir;
  writenumbered(10);
  browsedb(std::string(kLimit3) + " Del");
  EXPECT_TRUE(onscreen("About to delete 003 tagged records.")) << dump();
  // The view has ended before the question is answered, so the deletion works on the full database
  // with its three tags.
  EXPECT_EQ(db.savedcount, 0);
  browsedb(std::string(kLimit3) + " Del Enter");
  EXPECT_EQ(text(52, 23, 15), "__1 / __7 (__0)") << dump();
  EXPECT_EQ(attr(11, 23), fieldattr);
  EXPECT_FALSE(exists("_NDXCOPY"));
  EXPECT_EQ(db.viewsuspended, 0);
}

TEST(BrowserCommands, CancelledDeleteInTheLimitedViewComesBackToIt) {
  TempDir dir;
  writenumbered(10);
  browsedb(std::string(kLimit3) + " Del Esc");
  // Del discards the request to come back: the full view stays.
  EXPECT_EQ(text(52, 23, 15), "__1 / _10 (__3)") << dump();
  EXPECT_EQ(db.savedcount, 0);
}

TEST(BrowserCommands, SelectionFromTheBrowserRedrawsIt) {
  TempDir dir;
  writenumbered(10);
  browsedb("s");
  EXPECT_TRUE(onscreen("Enter selection criteria. empty=anything. [ESC]=done")) << dump();
  // The text r0 occurs in r01 to r09 but not in r10, which makes nine tags. The bar is still on
  // r01, now current and tagged.
  browsedb("s \"r0\" Esc Enter");
  EXPECT_EQ(text(52, 23, 15), "__1 / _10 (__9)") << dump();
  EXPECT_EQ(marked(5), ">r01<");
  EXPECT_EQ(attr(2, 5), currenttaggedattr);
  EXPECT_EQ(marked(14), " r10 ");
}

TEST(BrowserCommands, QuickLocateStaysInTheLimitedView) {
  TempDir dir;
  writenumbered(10);
  // The search runs over the three records of the view, so r09 is found as number 3, at row 7.
  browsedb(std::string(kLimit3) + " / \"r09\" Enter");
  EXPECT_EQ(text(52, 23, 15), "__3 / __3 (__0)") << dump();
  EXPECT_EQ(attr(2, 7), currentattr);
  EXPECT_NE(db.savedcount, 0);
  browsedb(std::string(kLimit3) + " / \"r03\" Enter");
  EXPECT_TRUE(onscreen("No matches")) << "r03 is not in the limited view";
  // The bar stands on record 6 here, so a match in front of the current record has to be found as
  // well.
  browsedb("Down*5 / \"r03\" Enter");
  EXPECT_EQ(text(52, 23, 15), "__3 / _10 (__0)");
}

TEST(BrowserCommands, MainMenuEntriesOpenTheirCommands) {
  struct Case {
    const char* script;
    const char* shown;
  };
  // Esc Enter equals Esc Ins because the insert entry comes first and is already chosen. #255
  // opens the licence, whose label shows no key.
  const Case cases[] = {
      {"Esc Ins", "Enter new record, [PGDN] = next, [ESC] = done"},
      {"Esc Enter", "Enter new record, [PGDN] = next, [ESC] = done"},
      {"Esc Del", "Delete the selected record?"},
      {"Esc s", "Select records        [S]"},
      {"Esc r", "Write report    [R]"},
      {"Esc d", "Pack database      [P]"},
      {"Esc #255", "Press [ENTER]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writenumbered(3);
    browsedb(c.script);
    EXPECT_TRUE(onscreen(c.shown)) << c.script << "\n" << dump();
  }
}

TEST(BrowserCommands, MainMenuCommandsComeBackToTheBrowser) {
  struct Case {
    const char* script;
    const char* status;
  };
  // Each status follows from three records: r00 sorts first and makes four, deleting r02 leaves
  // the bar on position 2 of two, and swapping with nothing tagged tags all three.
  const Case cases[] = {
      {"Esc Ins \"r00\" Esc", "__1 / __4 (__0)"},
      {"Down Esc Del Enter", "__2 / __2 (__0)"},
      {"Esc s w", "__1 / __3 (__3)"},
      {"Esc s / \"r03\" Enter", "__3 / __3 (__0)"},
      {"Esc r Esc", "__1 / __3 (__0)"},
      {"Esc d Esc", "__1 / __3 (__0)"},
      {"Down Esc #255 x", "__2 / __3 (__0)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writenumbered(3);
    browsedb(c.script);
    EXPECT_EQ(text(52, 23, 15), c.status) << c.script << "\n" << dump();
    EXPECT_EQ(text(2, 3, 4), "Name");
  }
}

TEST(BrowserCommands, SwappingTagsFromTheMenuDropsTheLimitedView) {
  TempDir dir;
  writenumbered(10);
  // Swapping the tags behind the menu turns three of ten into seven, a different set from the one
  // the view was showing.
  browsedb(std::string(kLimit3) + " Esc s w");
  // settags clears the request: the full view stays, 7 records tagged.
  EXPECT_EQ(text(52, 23, 15), "__1 / _10 (__7)") << dump();
  EXPECT_EQ(db.savedcount, 0);
  EXPECT_FALSE(exists("_NDXCOPY"));
}

TEST(BrowserCommands, DeletingTheLastRecordLeadsToTheShortMenuWithTheDeletedRecords) {
  TempDir dir;
  writenumbered(1);
  // Hints are switched off so that the counters stay visible under the menu that opens by itself
  // once the last record is gone.
  Browsed b = browsedb("Del Enter", [] { settings.hintbars = kOff; hintbars = false; });
  EXPECT_FALSE(b.returned);
  // The top edge is the same as with four entries, so the fifth one lands on row 14, which stays
  // blank in a database without deleted records.
  EXPECT_EQ(text(28, 10, 23), "Insert records    [INS]") << dump();
  // The deleted record can be brought back from the menu of the empty
  // database: its entry stands last.
  EXPECT_EQ(text(28, 14, 23), "Deleted records ... [D]") << dump();
  EXPECT_EQ(text(2, 5, 3), "   ");
  EXPECT_EQ(text(52, 23, 15), "__0 / __0 (__0)");
  // This run opens the files as the first one left them, where the script ended with the menu
  // still up.
  b = browsedb("Esc");
  EXPECT_TRUE(b.returned) << "giving up the short menu closes the database";
  // No records but two blocks: the deleted record still occupies its block. With no record left to
  // index, there is no index file.
  EXPECT_EQ(readfile(std::string(kTitle) + ".db").substr(8, 6), "000002");
  EXPECT_FALSE(exists(std::string(kTitle) + ".x"));
}

TEST(BrowserCommands, TheShortMenuInsertsAndShowsTheLicence) {
  TempDir dir;
  writedatabase(kTitle, {"Name"}, {});
  // The first record ends the short menu: the browser shows the normal list with the bar on it and
  // keeps control.
  Browsed b = browsedb("Ins \"first\" Esc");
  EXPECT_FALSE(b.returned);
  EXPECT_EQ(text(2, 5, 5), "first");
  EXPECT_EQ(attr(2, 5), currentattr);
  EXPECT_EQ(text(52, 23, 15), "__1 / __1 (__0)");

  TempDir other;
  writedatabase(kTitle, {"Name"}, {});
  browsedb("Down*2 Enter");
  EXPECT_EQ(text(66, 24, 13), "Press [ENTER]") << dump();
  // From the short menu too, the licence waits for a key and then returns to the same menu,
  // without closing the database.
  b = browsedb("#255 x");
  EXPECT_FALSE(b.returned);
  EXPECT_TRUE(onscreen("Insert records    [INS]")) << "the short menu again";
  b = browsedb("Ins Esc");
  EXPECT_FALSE(b.returned) << "an empty form stores nothing; the menu comes back";
  EXPECT_TRUE(onscreen("Insert records    [INS]"));
}

}  // namespace
}  // namespace kimo
