// The browser's views on the test screen: the view menu, the orders by a
// field and their heading marks, what follows the order (rows, the bar,
// quick locate, the limited view, the record form, the report and the
// export), find, q, and the table of deleted records with its restores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/deleted.h"
#include "browser/select.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/tags.h"
#include "db/vieworder.h"
#include "support/browsing.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/layout.h"
#include "support/opendatabase.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr const char* kTitle = "T";
const Fields kNames = {"Name", "Item", "Town"};

// In key order: Adams, Baker, Clark, Dunn, Evans (blocks 2, 5, 4, 1, 3).
// By item: Clark (Item 1), Adams and Evans (Item 9), Baker and Dunn (Item 10).
void writeitems() {
  writedatabase(kTitle, kNames,
                {{"Dunn", "Item 10", "Leeds"}, {"Adams", "Item 9", "York"}, {"Evans", "item 9", "Hull"},
                 {"Clark", "Item 1", "Leeds"}, {"Baker", "Item 10", "Bath"}});
}

// Three fields on 80 columns: columns of 25 at 3, 28 and 53, 23 cells of text.
constexpr int kColumn[] = {3, 28, 53};
constexpr const char* kByItem = "v s Down Enter";

// The key fields of the list rows shown, from row 5 on (the key field's
// column at left).
std::vector<std::string> shownkeys(int rows = 5, int left = kColumn[0]) {
  std::vector<std::string> out;
  for (int y = 5; y < 5 + rows; ++y) {
    std::string key = text(left, y, 17);
    key.erase(key.find_last_not_of(' ') + 1);
    out.push_back(key);
  }
  return out;
}

using Keys = std::vector<std::string>;

// The row the bar stands on (currentattr), or -1.
int barrow() {
  for (int y = 5; y < 21; ++y)
    if (attr(kColumn[0], y) == currentattr || attr(kColumn[0], y) == currenttaggedattr) return y;
  return -1;
}

bool onscreen(const std::string& what) { return dump().find(what) != std::string::npos; }

std::string counter(int n) {
  std::string s = std::to_string(n);
  return std::string(3 - s.size(), '_') + s;
}

// ---- the view menu --------------------------------------------------------

TEST(ViewMenu, ShowsItsEntriesAndHintsCentredOverTheBrowserInBothLayouts) {
  const char* labels[] = {"Sort by field ...   [S]", "Reverse order       [R]", "Key order           [K]",
                          "Find ...            [F]", "Deleted records ... [D]"};
  const char* hints[] = {
      "Order the records by a field   [F]=find [N]=next [Q]=close",
      "Turn the order around          [F]=find [N]=next [Q]=close",
      "Back to key order              [F]=find [N]=next [Q]=close",
      "Find a text in any field       [F]=find [N]=next [Q]=close",
      "Restore deleted records        [F]=find [N]=next [Q]=close",
  };
  struct Layout {
    bool small;
    int x, y, hintx, hintrow;
  };
  for (Layout l : {Layout{false, 28, 10, 10, 23}, Layout{true, 20, 7, 2, 16}}) {
    for (int selected = 0; selected < 5; ++selected) {
      SCOPED_TRACE(std::string(l.small ? "64 by 18, " : "80 by 25, ") + labels[selected]);
      TempDir dir;
      writeitems();
      browsedb(kTitle, "v" + std::string(selected > 0 ? " Down*" + std::to_string(selected) : ""),
               [&] {
                 if (l.small) smalllayout();
               });
      for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(text(l.x, l.y + i, 23), labels[i]);
        EXPECT_EQ(attr(l.x, l.y + i), i == selected ? menubarattr : menuitemattr);
      }
      EXPECT_EQ(attr(l.x - 2, l.y - 1), menuframeattr);
      EXPECT_EQ(text(l.hintx, l.hintrow, 58), hints[selected]);
      EXPECT_EQ(attr(l.hintx, l.hintrow), msgtextattr);
      EXPECT_EQ(attr(l.hintx - 1, l.hintrow), msgtextattr);
    }
  }
}

TEST(ViewMenu, HotKeysAndGivingUpLeaveTheBrowserAsItWas) {
  TempDir dir;
  writeitems();
  browsedb(kTitle, "Down");
  std::string before = dump();
  browsedb(kTitle, "Down v Esc");
  EXPECT_EQ(dump(), before);
  browsedb(kTitle, "Down v k");
  EXPECT_EQ(dump(), before) << "key order is what the browser starts in";
  browsedb(kTitle, "Down V S");
  EXPECT_TRUE(onscreen("Order the records by this field")) << "the field menu";
  EXPECT_EQ(text(37, 11, 4), "Name");
  EXPECT_EQ(text(37, 12, 4), "Item");
  EXPECT_EQ(text(37, 13, 4), "Town");
}

// ---- orders -----------------------------------------------------------------

TEST(ViewOrder, RowsFollowTheFieldDigitRunsByValueTiesInKeyOrderAndReversed) {
  struct Case {
    const char* keys;
    Keys rows;
  };
  const Case cases[] = {
      {"", {"Adams", "Baker", "Clark", "Dunn", "Evans"}},
      {kByItem, {"Clark", "Adams", "Evans", "Baker", "Dunn"}},
      {"v s Down Enter v r", {"Dunn", "Baker", "Evans", "Adams", "Clark"}},
      {"v s Down*2 Enter", {"Baker", "Evans", "Clark", "Dunn", "Adams"}},
      {"v r", {"Evans", "Dunn", "Clark", "Baker", "Adams"}},
      {"v s Down Enter v r v k", {"Adams", "Baker", "Clark", "Dunn", "Evans"}},
      // The field menu starts on the sort field: Enter takes it ascending again.
      {"v s Down Enter v r v s Enter", {"Clark", "Adams", "Evans", "Baker", "Dunn"}},
      {"v s Down Enter v s Down Enter", {"Baker", "Evans", "Clark", "Dunn", "Adams"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeitems();
    browsedb(kTitle, c.keys);
    EXPECT_EQ(shownkeys(), c.rows) << c.keys << "\n" << dump();
    EXPECT_EQ(text(55, 23, 12), " / __5 (__0)") << c.keys;
  }
}

TEST(ViewOrder, TheSortFieldsHeadingCarriesTheMarkBehindItsNameOrInItsLastCell) {
  struct Case {
    const char* name;
    Fields names;
    bool small;
    const char* keys;
    int field;
    int markx;               // the mark's column
    const char* shown;       // the heading's cells up to and with the mark
    uint8_t mark;
  };
  const std::string longname = "A name longer than the column";
  const Case cases[] = {
      {"ascending behind the name", kNames, false, kByItem, 1, 32, "Item\x1e", 0x1E},
      {"descending behind the name", kNames, false, "v s Down Enter v r", 1, 32, "Item\x1f", 0x1F},
      {"the key field", kNames, false, "v s Enter", 0, 7, "Name\x1e", 0x1E},
      {"key order reversed marks the key field", kNames, false, "v r", 0, 7, "Name\x1f", 0x1F},
      {"a name that fills its column", {"Name", longname, "Town"}, false, kByItem, 1, 50,
       "A name longer than the\x1e", 0x1E},
      {"the small layout", {"Name", longname, "Town"}, true, kByItem, 1, 39,
       "A name longer tha\x1e", 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase(kTitle, c.names, {{"Adams", "Item 9", "York"}, {"Baker", "Item 10", "Bath"}});
    browsedb(kTitle, c.keys, [&] {
      if (c.small) smalllayout();
    });
    int cols = c.small ? 64 : 80;
    int w = (cols - 4) / 3;
    int x = cols / 2 - (w * 3) / 2 + c.field * w;
    EXPECT_EQ(text(x, 3, static_cast<int>(std::string(c.shown).size())), c.shown) << dump();
    EXPECT_EQ(static_cast<uint8_t>(text(c.markx, 3, 1)[0]), c.mark);
    EXPECT_EQ(attr(c.markx, 3), headingattr);
    EXPECT_EQ(attr(c.markx + 1, 3), panelattr);
  }
}

TEST(ViewOrder, HeadingsInKeyOrderAreTheBrowsersOwn) {
  TempDir dir;
  writeitems();
  browsedb(kTitle, "");
  std::string heading = row(3);
  std::vector<uint8_t> attrs;
  for (int x = 0; x < 80; ++x) attrs.push_back(attr(x, 3));
  for (const char* keys : {"v s Down Enter v k", "v r v r", "v r v k"}) {
    browsedb(kTitle, keys);
    EXPECT_EQ(row(3), heading) << keys;
    for (int x = 0; x < 80; ++x) EXPECT_EQ(attr(x, 3), attrs[static_cast<size_t>(x)]) << keys << " at " << x;
  }
}

TEST(ViewOrder, TheBarStaysOnItsRecordWhenTheOrderChanges) {
  TempDir dir;
  writeitems();
  // Adams, the first in key order, is second by item and fourth reversed.
  browsedb(kTitle, kByItem);
  EXPECT_EQ(barrow(), 6);
  EXPECT_EQ(text(52, 23, 3), "__2");
  browsedb(kTitle, "v s Down Enter v r");
  EXPECT_EQ(barrow(), 8);
  EXPECT_EQ(text(kColumn[0], 8, 5), "Adams");
}

TEST(ViewOrder, ANewOrChangedRecordLandsWhereTheOrderPutsItWithTheBar) {
  TempDir dir;
  writeitems();
  // Allen, Item 5, stands between Clark (Item 1) and Adams (Item 9).
  browsedb(kTitle, std::string(kByItem) + " Ins \"Allen\" Down \"Item 5\" Esc");
  EXPECT_EQ(shownkeys(6), (Keys{"Clark", "Allen", "Adams", "Evans", "Baker", "Dunn"}));
  EXPECT_EQ(barrow(), 6);
  EXPECT_EQ(text(52, 23, 15), "__2 / __6 (__0)");
  // Clark's item becomes Item 19: last, and the bar goes with it.
  TempDir other;
  writeitems();
  browsedb(kTitle, std::string(kByItem) + " Home Enter Down End \"9\" Esc");
  EXPECT_EQ(shownkeys(), (Keys{"Adams", "Evans", "Baker", "Dunn", "Clark"}));
  EXPECT_EQ(barrow(), 9);
}

TEST(ViewOrder, QuickLocateGoesByTheBeginningOfTheSortField) {
  struct Case {
    const char* keys;
    int bar;
    const char* record;
  };
  // By item the bar stands on Adams (row 2) when the locate starts.
  const Case cases[] = {
      {"/ \"item 10\" Enter", 8, "Baker"},           // the first Item 10 in the order
      {"/ \"ITEM 9\" Enter", 6, "Adams"},
      {"Down*4 / \"x\" Enter Esc", 9, "Dunn"},       // no match: the bar stays
      {"v r / \"item 9\" Enter", 7, "Evans"},        // reversed: Evans comes first
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeitems();
    browsedb(kTitle, std::string(kByItem) + " " + c.keys);
    EXPECT_EQ(barrow(), c.bar) << c.keys << "\n" << dump();
    EXPECT_EQ(text(kColumn[0], c.bar, static_cast<int>(std::string(c.record).size())), c.record)
        << c.keys;
  }
  // The prompt says what it looks for.
  TempDir dir;
  writeitems();
  browsedb(kTitle, std::string(kByItem) + " /");
  EXPECT_TRUE(onscreen("Enter the beginning of the sort field of the desired record"));
  browsedb(kTitle, "/");
  EXPECT_TRUE(onscreen("Enter key (first field) of desired record"));
}

TEST(ViewOrder, TheLimitedViewShowsItsRecordsInTheOrder) {
  TempDir dir;
  writeitems();
  // Adams, Baker and Dunn tagged in key order, then the view by town.
  browsedb(kTitle, "Space Space Down Space v s Down*2 Enter l");
  EXPECT_EQ(shownkeys(3), (Keys{"Baker", "Dunn", "Adams"}));
  EXPECT_EQ(text(52, 23, 15), "__3 / __3 (__0)");
  EXPECT_EQ(attr(11, 23), limitedattr);
}

TEST(ViewOrder, TheRecordFormPagesInTheOrder) {
  TempDir dir;
  writeitems();
  // By item, from Adams (row 2): PgDn shows Evans, row 3; PgUp twice Clark, row 1.
  browsedb(kTitle, std::string(kByItem) + " Enter PgDn");
  EXPECT_TRUE(onscreen("Evans")) << dump();
  EXPECT_EQ(text(52, 23, 3), "__3");
  browsedb(kTitle, std::string(kByItem) + " Enter PgDn PgUp PgUp");
  EXPECT_TRUE(onscreen("Clark"));
  EXPECT_EQ(text(52, 23, 3), "__1");
  browsedb(kTitle, std::string(kByItem) + " Enter PgDn PgUp PgUp Esc");
  EXPECT_EQ(barrow(), 5);
}

TEST(ViewOrder, ReportAndExportTakeTheTaggedRecordsInTheOrder) {
  TempDir dir;
  writeitems();
  std::string block = "%1|%2\\n" + std::string(16, '\n');
  block.resize(1023, '-');
  writefile("r.tp", block + "\n");
  // Every record tagged, the view by item descending.
  browsedb(kTitle,
           "Esc s w v s Down Enter v r Esc r r \"r\" Enter s \"out.txt\" Enter "
           "Esc d x \"out.csl\" Enter Enter q");
  EXPECT_EQ(readfile("out.txt"), "Dunn|Item 10\nBaker|Item 10\nEvans|item 9\nAdams|Item 9\nClark|Item 1\n")
      << dump();
  EXPECT_EQ(readfile("out.csl"),
            "\"Dunn\",\"Item 10\",\"Leeds\"\n\"Baker\",\"Item 10\",\"Bath\"\n\"Evans\",\"item 9\",\"Hull\"\n"
            "\"Adams\",\"Item 9\",\"York\"\n\"Clark\",\"Item 1\",\"Leeds\"\n");
}

TEST(ViewOrder, TheIndexFileAndTheSavedIndexStayInKeyOrder) {
  TempDir dir;
  writeitems();
  // The script ends in the limited view: _NDXCOPY holds the full view, in
  // key order.
  browsedb(kTitle, "Space Space v s Down Enter v r l");
  std::string copy = readfile("_NDXCOPY");
  ASSERT_EQ(copy.size(), 16384u + 513u);
  EXPECT_EQ(copy.substr(0, 5), "adams");
  EXPECT_EQ(copy.substr(32, 5), "baker");
  EXPECT_EQ(copy.substr(64, 5), "clark");
  browsedb(kTitle, "v s Down Enter v r q");
  std::string x = readfile("T.x");
  ASSERT_EQ(x.size(), 5u * 32);
  const char* keys[] = {"adams", "baker", "clark", "dunn\n", "evans"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(x.substr(static_cast<size_t>(i) * 32, 5), keys[i]);
}

TEST(ViewOrder, SelectionTagsTheSameRecordsAndCountsInTheOrder) {
  TempDir dir;
  writeitems();
  browsedb(kTitle, std::string(kByItem) + " s Down \"10\" Esc");
  EXPECT_TRUE(onscreen("__2 matches"));
  browsedb(kTitle, std::string(kByItem) + " s Down \"10\" Esc Enter");
  // Baker and Dunn, rows 4 and 5 by item.
  EXPECT_EQ(attr(kColumn[0], 8), taggedattr);
  EXPECT_EQ(text(2, 8, 1), ">");
  EXPECT_EQ(text(2, 9, 1), ">");
  EXPECT_EQ(text(2, 7, 1), " ");
  EXPECT_EQ(text(52, 23, 15), "__2 / __5 (__2)");
}

TEST(ViewOrder, ASelectionStoppedByEscHasGoneThroughTheFirstRecordOfTheOrder) {
  // Leeds: Clark, first by item, and Dunn, last; Adams, first in key order,
  // is of York.
  for (bool byitem : {true, false}) {
    TempDir dir;
    writeitems();
    runwith("Down*2 \"leeds\" Esc ~Esc", [&] {
      ASSERT_GE(dbopen(kTitle), 0);
      if (byitem) dbsetorder({.field = 1});
      selectrecords(true, false);
      EXPECT_EQ(db.tagcount, byitem ? 1 : 0);
      EXPECT_EQ(istagged(3), byitem) << "Clark";
    });
  }
}

TEST(ViewOrder, FollowsItsFieldThroughAStructureChange) {
  TempDir dir;
  writeitems();
  // By town; a field inserted in front of Town: still by town, its mark
  // moves along (four columns of 19 from column 2: Town's at 59).
  browsedb(kTitle, "v s Down*2 Enter Esc d e i Down Enter \"Fax\" Enter Esc");
  EXPECT_EQ(shownkeys(5, 2), (Keys{"Baker", "Evans", "Clark", "Dunn", "Adams"})) << dump();
  EXPECT_EQ(text(59, 3, 5), "Town\x1e");
  // The sort field removed: key order, no mark.
  TempDir other;
  writeitems();
  browsedb(kTitle, "v s Down*2 Enter Esc d e r Down*2 Enter r Esc");
  EXPECT_EQ(shownkeys(5, 2), (Keys{"Adams", "Baker", "Clark", "Dunn", "Evans"})) << dump();
  EXPECT_EQ(dump().find('\x1e'), std::string::npos);
}

// ---- q ------------------------------------------------------------------------

TEST(CloseKey, QClosesTheDatabaseAsTheMainMenuDoes) {
  for (const char* keys : {"q", "Q", "Space l q", "v s Down Enter q"}) {
    TempDir dir;
    writeitems();
    Browsed b = browsedb(kTitle, keys);
    EXPECT_TRUE(b.returned) << keys;
    EXPECT_EQ(b.run.keysleft, 0u);
    EXPECT_EQ(readfile("T.x").size(), 5u * 32) << keys << ": the index written";
    EXPECT_FALSE(exists("_NDXCOPY")) << keys;
    EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock(kTitle, kNames, 5, 6));
  }
}

// ---- find -------------------------------------------------------------------

TEST(Find, MovesToTheNextRecordHoldingTheTextInTheOrderAndWrapsWithAHint) {
  struct Case {
    const char* keys;
    int bar;
    bool wrapped;
  };
  const Case cases[] = {
      {"f \"leeds\" Enter", 7, false},             // Clark, the next after Adams
      {"f \"LEEDS\" Enter n", 8, false},           // Dunn
      {"f \"leeds\" Enter n n", 7, true},          // past the last: Clark again
      {"End f \"a\" Enter", 5, true},              // Adams, from the top
      {"f \"york\" Enter", 5, true},               // only Adams, the current one
      {"n \"ham\" Enter", 0, false},               // n with no text yet asks
      {"v s Down Enter f \"ee\" Enter", 9, false},  // by item: Clark (row 1), Dunn (row 5)
      {"v s Down Enter f \"ee\" Enter n", 5, true},
      {"v f \"bath\" Enter", 6, false},            // from the view menu
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    writeitems();
    browsedb(kTitle, c.keys);
    if (c.bar == 0) {
      EXPECT_EQ(errorline("Text not found"), "Text not found");
      continue;
    }
    EXPECT_EQ(barrow(), c.bar) << dump();
    if (c.wrapped) {
      EXPECT_EQ(text(28, 23, 22), "Continued from the top");
      EXPECT_EQ(attr(28, 23), msgtextattr);
    } else {
      EXPECT_EQ(text(52, 23, 3), counter(c.bar - 4));
      EXPECT_EQ(attr(52, 23), fieldattr);
    }
  }
}

TEST(Find, TheHintStandsUntilTheNextKeyAndTheCursorWaitsBehindTheBar) {
  TempDir dir;
  writeitems();
  browsedb(kTitle, "End f \"a\" Enter");
  EXPECT_EQ(screen.cursorx, 77);
  EXPECT_EQ(screen.cursory, 5);
  browsedb(kTitle, "End f \"a\" Enter Down");
  EXPECT_EQ(text(52, 23, 15), "__2 / __5 (__0)");
  EXPECT_EQ(text(11, 23, 1), "T");
}

TEST(Find, NoMatchShowsTheBoxAndChangesNeitherBarNorTags) {
  TempDir dir;
  writeitems();
  browsedb(kTitle, "Space f \"zebra\" Enter");
  EXPECT_EQ(errorline("Text not found"), "Text not found");
  EXPECT_EQ(attr(boxcolumn("Text not found"), 12), msgtextattr);
  browsedb(kTitle, "Space f \"zebra\" Enter Esc");
  EXPECT_EQ(barrow(), 6);
  EXPECT_EQ(text(52, 23, 15), "__2 / __5 (__1)");
  browsedb(kTitle, "Space f \"leeds\" Enter");
  EXPECT_EQ(text(52, 23, 15), "__3 / __5 (__1)") << "tags unchanged by a find";
  // An empty answer, or Esc, changes nothing.
  browsedb(kTitle, "Down f Enter");
  EXPECT_EQ(barrow(), 6);
  browsedb(kTitle, "Down f \"leeds\" Esc");
  EXPECT_EQ(barrow(), 6);
}

TEST(Find, SearchesOnlyTheLimitedViewWhileItIsOn) {
  TempDir dir;
  writeitems();
  // Adams and Baker in the limited view: Leeds is in neither.
  browsedb(kTitle, "Space Space l f \"leeds\" Enter");
  EXPECT_EQ(errorline("Text not found"), "Text not found");
  browsedb(kTitle, "Space Space l f \"bath\" Enter");
  EXPECT_EQ(barrow(), 6);
  EXPECT_EQ(attr(11, 23), limitedattr);
}

// ---- deleted records ------------------------------------------------------------

// Blocks: 1 Dunn, 2 Adams (deleted), 3 Evans, 4 Clark (deleted), 5 Baker,
// 6 Abbot (deleted). Live in key order: Baker, Dunn, Evans.
void writewithdeleted() {
  writedatabase(kTitle, kNames,
                {{"Dunn", "Item 10", "Leeds"}, {"Adams", "Item 9", "York"}, {"Evans", "item 9", "Hull"},
                 {"Clark", "Item 1", "Leeds"}, {"Baker", "Item 10", "Bath"}, {"Abbot", "Item 2", "Ayr"}},
                {1, 3, 5});
}

std::string indexof(const std::string& data, const std::vector<int>& blocks) {
  std::string x;
  for (int b : blocks) {
    std::string key = data.substr(static_cast<size_t>(b) * 1024, 29);
    lowerkey(key.data());
    x += key + '\0' + static_cast<char>(b & 0xFF) + static_cast<char>(b >> 8);
  }
  return x;
}

TEST(DeletedView, ShowsTheDeletedRecordsInATableLikeTheBrowsers) {
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "64 by 18" : "80 by 25");
    TempDir dir;
    writewithdeleted();
    browsedb(kTitle, "v d Down", [&] {
      if (small) smalllayout();
    });
    int cols = small ? 64 : 80;
    int w = (cols - 4) / 3;
    int left = cols / 2 - (w * 3) / 2;
    std::string title = "3 deleted records";
    EXPECT_EQ(text(cols / 2 - 8, 1, 17), title) << dump();
    EXPECT_EQ(attr(cols / 2 - 8, 1), screenattr);
    EXPECT_EQ(text(left, 3, 4), "Name");
    EXPECT_EQ(attr(left, 3), headingattr);
    EXPECT_EQ(text(left + w, 3, 4), "Item");
    EXPECT_EQ(text(left, 5, 5), "Abbot");
    EXPECT_EQ(attr(left, 5), listattr);
    EXPECT_EQ(text(left, 6, 5), "Adams");
    EXPECT_EQ(attr(left, 6), currentattr);
    EXPECT_EQ(text(left + w, 6, 6), "Item 9");
    EXPECT_EQ(text(left, 7, 5), "Clark");
    EXPECT_EQ(text(left, 8, 5), "     ");
    EXPECT_EQ(attr(0, 8), listattr);
    int hintrow = small ? 16 : 23;
    std::string hint = "[SPACE] = tag, [ENTER] = restore, [ESC] = back";
    EXPECT_EQ(text(cols / 2 - 2 - 23 + 1, hintrow, 46), hint);
    EXPECT_EQ(attr(cols / 2 - 2 - 23 + 1, hintrow), msgtextattr);
  }
}

TEST(DeletedView, SpaceTagsAndEscReturnsWithNothingChanged) {
  TempDir dir;
  writewithdeleted();
  std::string before = readfile("T.db");
  browsedb(kTitle, "v d Space Space");
  EXPECT_EQ(text(2, 5, 1), ">");
  EXPECT_EQ(attr(3, 5), taggedattr);
  EXPECT_EQ(text(76, 6, 1), "<");
  EXPECT_EQ(attr(3, 6), taggedattr);
  EXPECT_EQ(attr(3, 7), currentattr);
  browsedb(kTitle, "v d Space Space Up");
  EXPECT_EQ(attr(3, 6), currenttaggedattr);
  Browsed b = browsedb(kTitle, "v d Space Space Esc q");
  EXPECT_TRUE(b.returned);
  EXPECT_EQ(readfile("T.db"), before);
}

TEST(DeletedView, EnterRestoresTheCurrentRecordIntoItsOwnBlock) {
  TempDir dir;
  writewithdeleted();
  std::string before = readfile("T.db");
  // Adams, the second deleted one: then the first in key order, under the bar.
  Browsed b = browsedb(kTitle, "v d Down Enter");
  EXPECT_EQ(text(32, 1, 17), "2 deleted records") << dump();
  EXPECT_EQ(text(3, 5, 5), "Abbot");
  EXPECT_EQ(text(3, 6, 5), "Clark");
  TempDir again;
  writewithdeleted();
  b = browsedb(kTitle, "v d Down Enter Esc");
  EXPECT_EQ(shownkeys(4), (Keys{"Adams", "Baker", "Dunn", "Evans"}));
  EXPECT_EQ(barrow(), 5);
  EXPECT_EQ(text(52, 23, 15), "__1 / __4 (__0)");
  // Closed: the block live, the counts and the index file.
  TempDir other;
  writewithdeleted();
  b = browsedb(kTitle, "v d Down Enter Esc q");
  ASSERT_TRUE(b.returned);
  std::string after = readfile("T.db");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, 1024), headerblock(kTitle, kNames, 4, 7));
  EXPECT_EQ(after.substr(2 * 1024, 1024), recordblock({"Adams", "Item 9", "York"}));
  EXPECT_EQ(after[2 * 1024 + 1022], '-');
  for (int blk : {1, 3, 4, 5, 6})
    EXPECT_EQ(after.substr(static_cast<size_t>(blk) * 1024, 1024), before.substr(static_cast<size_t>(blk) * 1024, 1024))
        << "block " << blk;
  EXPECT_EQ(readfile("T.x"), indexof(after, {2, 5, 1, 3}));
}

TEST(DeletedView, TaggedRecordsAreRestoredAfterTheQuestion) {
  TempDir dir;
  writewithdeleted();
  browsedb(kTitle, "v d Space Down Space Enter");
  std::string question = "Restore 2 tagged records?";
  int x = 80 / 2 - 1 - (static_cast<int>(question.size()) + 6) / 2;
  EXPECT_EQ(text(x + 3, 10, 25), question) << dump();
  EXPECT_EQ(attr(x + 3, 10), choicetextattr);
  EXPECT_EQ(text(x + 3, 12, 7), "Restore");
  EXPECT_EQ(attr(x + 3, 12), choicebarattr);
  EXPECT_EQ(text(x + 3 + 25 - 6, 12, 6), "Cancel");
  EXPECT_EQ(attr(x + 3 + 25 - 6, 12), choicetextattr);
  // Cancel (Esc, or C) changes nothing and keeps the tags.
  std::string before = readfile("T.db");
  browsedb(kTitle, "v d Space Down Space Enter c");
  EXPECT_EQ(text(2, 5, 1), ">");
  EXPECT_EQ(text(2, 6, 1), " ");
  EXPECT_EQ(text(2, 7, 1), ">");
  browsedb(kTitle, "v d Space Down Space Enter Esc Esc q");
  EXPECT_EQ(readfile("T.db"), before);
  // Restore: Abbot and Clark; the view stays with Adams alone, untagged.
  browsedb(kTitle, "v d Space Down Down Space Enter Enter");
  EXPECT_EQ(text(32, 1, 17), "1 deleted records");
  EXPECT_EQ(text(3, 5, 5), "Adams");
  EXPECT_EQ(text(2, 5, 1), " ");
  Browsed b = browsedb(kTitle, "q");
  ASSERT_TRUE(b.returned);
  std::string after = readfile("T.db");
  EXPECT_EQ(after.substr(0, 1024), headerblock(kTitle, kNames, 5, 7));
  EXPECT_EQ(after[4 * 1024 + 1022], '-');
  EXPECT_EQ(after[6 * 1024 + 1022], '-');
  EXPECT_EQ(after[2 * 1024 + 1022], 'D');
  EXPECT_EQ(readfile("T.x"), indexof(after, {6, 5, 4, 1, 3}));
}

TEST(DeletedView, RestoringTheLastOneReturnsToTheBrowserOnIt) {
  TempDir dir;
  writedatabase(kTitle, kNames, {{"Dunn", "Item 10", "Leeds"}, {"Adams", "Item 9", "York"}}, {1});
  browsedb(kTitle, "Down v d Enter");
  EXPECT_EQ(shownkeys(2), (Keys{"Adams", "Dunn"}));
  EXPECT_EQ(barrow(), 5);
  EXPECT_EQ(row(1), std::string(80, ' ')) << "no title row left behind";
}

TEST(DeletedView, AKeyCollisionIsNotRestoredAndTheBoxSaysSo) {
  TempDir dir;
  // Adams deleted, and a live Adams of the same text.
  writedatabase(kTitle, kNames,
                {{"Adams", "Item 9", "York"}, {"Adams", "Item 9", "York"}, {"Baker", "Item 1", "Ayr"}}, {0});
  std::string before = readfile("T.db");
  browsedb(kTitle, "v d Enter");
  EXPECT_EQ(errorline("Key collision! Record not restored"), "Key collision! Record not restored");
  browsedb(kTitle, "v d Enter Esc q");
  EXPECT_EQ(text(32, 1, 17), "1 deleted records") << "still there";
  EXPECT_EQ(readfile("T.db"), before);
  // Tagged: the others are restored, the box comes once.
  TempDir other;
  writedatabase(kTitle, kNames,
                {{"Adams", "Item 9", "York"}, {"Adams", "Item 9", "York"}, {"Baker", "Item 1", "Ayr"},
                 {"Clark", "Item 3", "Hull"}},
                {0, 2});
  browsedb(kTitle, "v d Space Space Enter Enter");
  EXPECT_EQ(errorline("Key collision! Record not restored"), "Key collision! Record not restored");
  browsedb(kTitle, "v d Space Space Enter Enter Esc Esc q");
  EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock(kTitle, kNames, 3, 5));
  EXPECT_EQ(readfile("T.db")[1022 + 1024], 'D');
  EXPECT_EQ(readfile("T.db")[1022 + 3 * 1024], '-');
}

TEST(DeletedView, TheRecordLimitStopsTheRestoring) {
  TempDir dir;
  writewithdeleted();
  std::string before = readfile("T.db");
  // A data file of at most 513 blocks cannot hold 512 live records beside a
  // deleted one; the count the limit looks at is planted.
  runwith("Space Space Enter Enter", [] {
    ASSERT_GE(dbopen(kTitle), 0);
    int records = db.reccount;
    dbstate.reccount = kMaxRecords;
    deletedrecords();
    dbstate.reccount = records;
  });
  EXPECT_EQ(errorline("Implementation limit: too many records"), "Implementation limit: too many records")
      << dump();
  closedatafile();
  EXPECT_EQ(readfile("T.db"), before);
}

TEST(DeletedView, AReadOnlyDatabaseIsOnlyShown) {
  TempDir dir;
  writewithdeleted();
  std::string before = readfile("T.db");
  runwith("Enter", [] {
    ASSERT_GE(dbopenreading(kTitle), 0);
    deletedrecords();
  });
  EXPECT_EQ(errorline("The database is read-only"), "The database is read-only");
  closedatafile();
  EXPECT_EQ(readfile("T.db"), before);
}

TEST(DeletedView, NoneToShowGivesAnEmptyTable) {
  TempDir dir;
  writeitems();
  browsedb(kTitle, "v d");
  EXPECT_EQ(text(32, 1, 17), "0 deleted records");
  EXPECT_EQ(text(3, 5, 5), "     ");
  browsedb(kTitle, "v d Space Enter Esc");
  EXPECT_EQ(shownkeys(), (Keys{"Adams", "Baker", "Clark", "Dunn", "Evans"}));
}

TEST(DeletedView, FollowsTheViewsOrderAndLeavesTheLimitedViewForItsRestores) {
  TempDir dir;
  writewithdeleted();
  // By item: Abbot (Item 2), Clark (Item 1)... Clark first, then Abbot, Adams.
  browsedb(kTitle, "v s Down Enter v d");
  EXPECT_EQ(text(3, 5, 5), "Clark");
  EXPECT_EQ(text(3, 6, 5), "Abbot");
  EXPECT_EQ(text(3, 7, 5), "Adams");
  EXPECT_EQ(text(32, 3, 1), "\x1e");
  // From the limited view of Baker: restored, Abbot stays out of it.
  browsedb(kTitle, "Space l v d Enter Esc");
  EXPECT_EQ(shownkeys(2), (Keys{"Baker", ""}));
  EXPECT_EQ(attr(11, 23), limitedattr);
  EXPECT_EQ(text(52, 23, 15), "__1 / __1 (__0)");
  browsedb(kTitle, "");
  EXPECT_EQ(shownkeys(4), (Keys{"Abbot", "Baker", "Dunn", "Evans"}));
}

// ---- the menu of an empty database ------------------------------------------

TEST(EmptyDatabaseMenu, OffersTheDeletedRecordsLastWhenThereAreSome) {
  TempDir dir;
  writedatabase(kTitle, kNames, {{"Adams", "Item 9", "York"}, {"Baker", "Item 1", "Ayr"}}, {0, 1});
  browsedb(kTitle, "");
  const char* labels[] = {"Insert records    [INS]", "Options ...         [O]", "License                ",
                          "Close database      [C]", "Deleted records ... [D]"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(text(28, 10 + i, 23), labels[i]) << dump();
    EXPECT_EQ(attr(28, 10 + i), i == 0 ? menubarattr : menuitemattr);
  }
  browsedb(kTitle, "Up");
  EXPECT_TRUE(onscreen("Show the deleted records and restore them"));
  EXPECT_EQ(attr(28, 14), menubarattr);
  // d shows them; Enter restores Baker, Esc back in the browser with him.
  browsedb(kTitle, "d");
  EXPECT_EQ(text(32, 1, 17), "2 deleted records");
  Browsed b = browsedb(kTitle, "d Down Enter Esc");
  EXPECT_FALSE(b.returned);
  EXPECT_EQ(shownkeys(2), (Keys{"Baker", ""}));
  EXPECT_EQ(text(52, 23, 15), "__1 / __1 (__0)");
  // Esc in the table: the short menu again; Esc there closes.
  TempDir other;
  writedatabase(kTitle, kNames, {{"Adams", "Item 9", "York"}}, {0});
  b = browsedb(kTitle, "d Esc");
  EXPECT_EQ(text(28, 14, 23), "Deleted records ... [D]");
  b = browsedb(kTitle, "d Esc Esc");
  EXPECT_TRUE(b.returned);
}

TEST(EmptyDatabaseMenu, HasItsFourEntriesWithoutDeletedRecords) {
  TempDir dir;
  writedatabase(kTitle, kNames, {});
  browsedb(kTitle, "");
  EXPECT_EQ(text(28, 13, 23), "Close database      [C]");
  EXPECT_EQ(text(28, 14, 23), std::string(23, ' '));
  EXPECT_EQ(attr(28, 14), menuframeattr);
  browsedb(kTitle, "d");
  EXPECT_TRUE(onscreen("Insert records    [INS]")) << "d is no hot key there";
}

}  // namespace
}  // namespace kimo
