// The browser's columns: where each field's column starts, counted from the
// table's left edge, and how many characters of its text it shows (each
// column is two wider: the blanks behind the text). tablelayout sets the
// columns in use (browser/table.h); the table's drawing and the column
// cursor read them. Changed only through usecolumns.
//
// In a window up to 80 columns wide every column is w = (W - 4) / n wide, as
// on the 80 by 25 screen. In a wider window a column is as wide as the widest
// value or name of its field needs, with its two blanks, and never narrower
// than the 80-column layout's w = (80 - 4) / n. The width is handed out
// fairly: every column starts at w, and the spare width of the window
// (W - 4 - n * w) goes in equal shares to the columns that want
// more; a column that needs less than its share takes only what it needs, and
// what it leaves is shared among the others again, until every column has
// what it needs or nothing is left. A remainder too small to share goes one
// cell each to the columns still wanting more, from the left. Whatever is
// left over stays outside the table, which is centred in the window.
#pragma once
#include <span>

#include "db/layout.h"

namespace kimo {

struct Columns {
  int count = 0;
  int at[kMaxFields] = {};     // the column's first cell, from the left edge
  int text[kMaxFields] = {};   // characters of text it shows
  int span = 0;                // the columns together
};

// count columns of width each.
Columns equalcolumns(int count, int width);
// Columns in room cells, each at least least wide and, beyond that, no wider
// than its want (a field's widest text plus its two blanks), as above.
Columns sharedcolumns(int room, int least, std::span<const int> wants);

// What every field's column would like to be: its widest value in the
// records of the current view, or its name when that is longer, plus the
// two blanks. Reads the records through one pass (db/forrecords.h).
void columnwants(int* wants);

void usecolumns(const Columns& columns);
// The columns in use; field must be below their count.
extern const Columns& tablecolumns;
inline int columnat(int field) { return tablecolumns.at[field]; }
inline int columntext(int field) { return tablecolumns.text[field]; }

}  // namespace kimo
