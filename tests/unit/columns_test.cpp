// The browser's columns sharing a window wider than 80 columns: none
// narrower than the 80-column width, none wider than its values need, the
// spare width in fair shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/columns.h"

namespace kimo {
namespace {

// Each case checks two things: the widths follow from room, least and wants, and the columns stand
// next to one another from 0. With room 128, least 19 and wants 10, 42, 62, 5, the two narrow
// columns keep 19 each and 90 is left. 42 is under half of that and is granted whole, so 62 gets
// the remaining 48.
TEST(Columns, SharedColumnsTakeWhatTheirValuesNeedInFairShares) {
  struct Case {
    const char* what;
    int room, least;
    std::vector<int> wants, widths;
  };
  const Case cases[] = {
      {"everyone has room: the table is narrower than the window", 128, 12,
       {17, 12, 18, 13, 7, 28}, {17, 12, 18, 13, 12, 28}},
      {"a column that wants less than the least keeps the least", 60, 19, {5, 3, 19}, {19, 19, 19}},
      {"one wide column takes all it needs", 128, 19, {17, 62, 12, 5}, {19, 62, 19, 19}},
      {"two wide ones share what is left after the narrow one", 128, 19, {10, 42, 62, 5},
       {19, 42, 48, 19}},
      {"equal shares, the remainder one each from the left", 100, 10, {200, 200, 200}, {34, 33, 33}},
      {"a column needing less than its share leaves the rest to the others", 60, 10,
       {12, 100, 100}, {12, 24, 24}},
      {"no spare width: every column the least", 48, 16, {40, 40, 40}, {16, 16, 16}},
      {"one field alone", 128, 76, {300}, {128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Columns got = sharedcolumns(c.room, c.least, c.wants);
    ASSERT_EQ(got.count, static_cast<int>(c.widths.size()));
    int at = 0;
    for (int i = 0; i < got.count; ++i) {
      EXPECT_EQ(got.at[i], at) << "column " << i;
      // The text of a column is two places narrower than the column, so a width of 12 leaves 10
      // for the value.
      EXPECT_EQ(got.text[i], c.widths[i] - 2) << "column " << i;
      at += c.widths[i];
    }
    EXPECT_EQ(got.span, at);
    // The span may stay below the room, as in the first case, where the widths add up to 100 of
    // 128.
    EXPECT_LE(got.span, c.room);
  }
}

// Equal columns start at multiples of the width: 0, 25 and 50, with 23 places of text in each.
TEST(Columns, EqualColumnsAreTheEightyColumnLayouts) {
  Columns c = equalcolumns(3, 25);
  EXPECT_EQ(c.count, 3);
  EXPECT_EQ(c.at[1], 25);
  EXPECT_EQ(c.at[2], 50);
  EXPECT_EQ(c.text[2], 23);
  EXPECT_EQ(c.span, 75);
}

}  // namespace
}  // namespace kimo
