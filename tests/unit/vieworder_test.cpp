// The view's order: the field comparison, the rows of a view ordered by a
// field or reversed, the permutation following changes of the records, and
// the orders of the passes over the records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/forrecords.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "db/vieworder.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/opendatabase.h"

namespace kimo {
namespace {

using namespace kimo::testing;

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(FieldOrder, FoldsLettersComparesBytesUnsignedAndDigitRunsByValue) {
  struct Case {
    const char* a;
    const char* b;
    int order;   // -1: a first, 0: equal, 1: b first
  };
  const Case cases[] = {
      {"Item 9", "Item 10", -1},
      {"Item 10", "Item 9", 1},
      {"item 9", "ITEM 9", 0},
      {"Abc", "abd", -1},
      {"", "a", -1},
      {"abc", "ab", 1},
      {"x007", "x7", 0},            // leading zeros aside, the same value
      {"x007", "x8", -1},
      {"a9b", "a10a", -1},          // the run decides before the letters behind it
      {"a10b", "a10a", 1},
      {"99", "100", -1},
      {"1", "a", -1},               // a digit against a letter: as bytes
      {"z", "\x82", -1},            // unsigned: code page 437 letters after ASCII
      {"\x90", "\x82", 1},          // and not folded
      {"B", "a", 1},
  };
  for (const Case& c : cases) {
    int got = fieldordercmp(c.a, static_cast<int>(std::strlen(c.a)), c.b, static_cast<int>(std::strlen(c.b)));
    EXPECT_EQ(sign(got), c.order) << c.a << " / " << c.b;
  }
}

// Key order: 1 Adams, 2 Baker, 3 Clark, 4 Dunn, 5 Evans.
void writeitems() {
  writedatabase("t", {"Name", "Item", "Town"},
                {{"Dunn", "Item 10", "Leeds"}, {"Adams", "Item 9", "York"}, {"Evans", "item 9", "Hull"},
                 {"Clark", "Item 1", "Leeds"}, {"Baker", "Item 10", "Bath"}});
}

// The positions row by row.
std::vector<int> rows() {
  std::vector<int> out;
  for (int r = 1; r <= db.reccount; ++r) out.push_back(viewposition(r));
  return out;
}

TEST(ViewOrder, RowsFollowTheFieldWithTiesInKeyOrderAndReversingTurnsTheWholeList) {
  struct Case {
    const char* name;
    Order order;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {"key order", {}, {1, 2, 3, 4, 5}},
      {"items by value, equal ones in key order", {.field = 1}, {3, 1, 5, 2, 4}},
      {"items descending: the whole list backwards", {.field = 1, .reverse = true}, {4, 2, 5, 1, 3}},
      {"towns", {.field = 2}, {2, 5, 3, 4, 1}},
      {"key order backwards", {.reverse = true}, {5, 4, 3, 2, 1}},
      {"by the key field's text", {.field = 0}, {1, 2, 3, 4, 5}},
      {"a field the database does not have is key order", {.field = 7}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeitems();
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0);
      dbsetorder(c.order);
      EXPECT_EQ(rows(), c.positions);
      for (int r = 1; r <= db.reccount; ++r) EXPECT_EQ(viewrow(viewposition(r)), r);
      EXPECT_EQ(viewpositions(), c.positions);
      // The index itself stays in key order.
      EXPECT_EQ(indexedkeys(), (std::vector<std::string>{"Adams", "Baker", "Clark", "Dunn", "Evans"}));
      dbclose();
    });
  }
}

TEST(ViewOrder, IsKeyOrderAgainAfterClosingAndAtTheNextOpening) {
  TempDir dir;
  writeitems();
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbsetorder({.field = 2, .reverse = true});
    dbclose();
    EXPECT_TRUE(db.vieworder.keyorder());
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_TRUE(db.vieworder.keyorder());
    dbsetorder({.field = 1});
    dbclose();
    ASSERT_GE(dbopenreading("t"), 0);
    EXPECT_TRUE(db.vieworder.keyorder());
    EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4, 5}));
    dbclose();
  });
}

TEST(ViewOrder, ARecordChangedOrAddedStandsWhereTheOrderPutsIt) {
  TempDir dir;
  writeitems();
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbsetorder({.field = 2});
    EXPECT_EQ(viewrow(1), 5) << "Adams of York last";
    // Adams moves to Aberdeen: first.
    std::string block = recordblock({"Adams", "Item 9", "Aberdeen"});
    std::memcpy(recordbuffer, block.data(), kBlockSize);
    dbwriterec(1, recordbuffer);
    EXPECT_EQ(viewrow(1), 1);
    EXPECT_EQ(rows(), (std::vector<int>{1, 2, 5, 3, 4}));
    // A new record of Jarrow stands between Hull and Leeds; positions behind
    // its key's place move up by one.
    block = recordblock({"Allen", "Item 2", "Jarrow"});
    std::memcpy(recordbuffer, block.data(), kBlockSize);
    int position = dbaddrec(1);
    ASSERT_EQ(position, 2);
    EXPECT_EQ(viewrow(position), 4);
    EXPECT_EQ(rows(), (std::vector<int>{1, 3, 6, 2, 4, 5}));
    dbdelrec(1, 1);
    EXPECT_EQ(rows(), (std::vector<int>{2, 5, 1, 3, 4}));
    dbclose();
  });
}

TEST(ViewOrder, TheLimitedViewIsOrderedAsWell) {
  TempDir dir;
  writeitems();
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    for (int p : {1, 2, 4}) settag(p, true);   // Adams, Baker, Dunn
    dbsetorder({.field = 2});
    ASSERT_EQ(limitview(), 0);
    // Bath (Baker), Leeds (Dunn), York (Adams), at the limited view's positions.
    EXPECT_EQ(rows(), (std::vector<int>{2, 3, 1}));
    unlimitview();
    EXPECT_EQ(rows(), (std::vector<int>{2, 5, 3, 4, 1}));
    dbclose();
  });
}

TEST(ViewOrder, LocatesByTheBeginningOfTheSortFieldInTheOrder) {
  struct Case {
    Order order;
    const char* text;
    int row;
  };
  const Case cases[] = {
      {{.field = 2}, "le", 3},                     // Leeds of Clark, the first Leeds in the order
      {{.field = 2}, "LEEDS", 3},
      {{.field = 2, .reverse = true}, "le", 2},    // Leeds of Dunn, first when reversed
      {{.field = 2}, "x", 0},
      {{.field = 2}, "eeds", 0},                   // only the beginning counts
      {{.field = 1}, "item 1", 1},                 // Item 1, before Item 10
      {{.field = 2}, "", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeitems();
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0);
      dbsetorder(c.order);
      EXPECT_EQ(viewlocate(c.text), c.row) << c.text;
      dbclose();
    });
  }
}

TEST(ViewOrder, APassInTheViewsOrderTakesTheRecordsRowByRow) {
  TempDir dir;
  writeitems();
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbsetorder({.field = 1, .reverse = true});
    for (int p : {1, 3, 4}) settag(p, true);
    std::vector<int> seen;
    std::vector<int> counted;
    forrecords(
        Selection::taggedrecords(), db.vieworder,
        [&](int p, const char*) {
          seen.push_back(p);
          return true;
        },
        {.before =
             [&](int n) {
               counted.push_back(n);
               return true;
             },
         .after = {}});
    EXPECT_EQ(seen, (std::vector<int>{4, 1, 3}));
    EXPECT_EQ(counted, (std::vector<int>{1, 2, 3, 4, 5}));
    // Another order than the view's is its own pass.
    seen.clear();
    forrecords(Selection::taggedrecords(), Order{.field = 2}, [&](int p, const char*) {
      seen.push_back(p);
      return true;
    });
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 1}));
    dbclose();
  });
}

}  // namespace
}  // namespace kimo
