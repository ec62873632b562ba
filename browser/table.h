// The browser's table: the layout of the columns and list rows, the
// headings, one record row, the list, the current-record bar and the rule
// that keeps the current record on screen. The command loop owns the
// current and top record and passes them in; the layout sets the columns
// in use (browser/columns.h).
//
// The table uses the whole window (ui/window.h: R rows, W columns; 80 by 25
// or 64 by 18 as the layout is, or a larger window's own size). Rows: 2..R-4
// the panel, 3 the headings, 5.. the list, R-2 the status line
// (browser/status.h). With n fields each column is w = (W - 4) / n wide: w -
// 2 characters of text and 2 blanks; in a window wider than 80 columns the
// columns share its width by their values instead, none narrower than the
// 80-column layout's w (browser/columns.h). A
// tagged row carries ">" one column left of the first field and "<" behind
// the last.
//
// The list shows the current view in the view's order (db/vieworder.h):
// current and top are rows of that order, which viewposition turns into
// the index positions that records and tags are read by. While the order
// is not key order, the heading of its sort field carries the order's mark
// in headingattr: in its last text cell (w - 3 cells right of the column's
// start) when the name fills the w - 2 cells, else in the cell right behind
// the name.
#pragma once
#include <cstdint>

namespace kimo {

struct TableLayout {
  int width;      // column width w (the least one where the columns share a wider window)
  int left;       // left edge: column of the first field
  int listrows;   // rows of the list
  int cols = 0;   // the window it was made for
  int rows = 0;
};

constexpr int kHeadingRow = 3;
constexpr int kFirstListRow = 5;
// The order's marks, code page 437: a triangle pointing up, one pointing down.
constexpr uint8_t kAscendingMark = 0x1E;
constexpr uint8_t kDescendingMark = 0x1F;

// The layout for the current window, field count and (in a window wider
// than 80 columns) values; sets the columns in use.
TableLayout tablelayout();
// The layout was made for the window's present size.
bool layoutfits(const TableLayout& layout);

// Clears the panel and draws the field names; leaves listattr set.
void showheading(int left);
// One record in the current attribute at the given screen row.
void showrow(int left, int row, bool tagged, const char* text);
// Records top, top + 1, ... on the list rows; rows past the last record
// are blanked. Reads each record into recordbuffer.
void showlist(const TableLayout& layout, int top);
// The current-record number and the bar on the current record, which is
// read into recordbuffer.
void showcurrent(const TableLayout& layout, int current, int top);
// The current record's row in the given attribute (recordbuffer holds it).
void showcurrentrow(const TableLayout& layout, int current, int top, uint8_t attr);
// The list attribute of a record row: taggedattr or listattr.
uint8_t rowattr(bool tagged);

// Brings current into 1..reccount (0 without records) and moves top so that
// current is on screen, centred when it had to move.
void keeponscreen(const TableLayout& layout, int& current, int& top);

}  // namespace kimo
