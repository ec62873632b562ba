// The browser's table: layout, headings, record rows, the list and the bar.
#include "browser/table.h"

#include <algorithm>

#include "browser/columns.h"
#include "browser/status.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/vieworder.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"
#include "ui/window.h"

namespace kimo {

namespace {

constexpr int kFieldGap = 2;   // blanks behind every field but the last

// Writes at most width bytes of a field of len bytes through the cell
// writer (cursor-moving bytes show as a blank, so every field keeps its
// column); returns the cells written.
int puttext(const char* text, int len, int width) { return putcells(text, std::min(len, width)); }

// The view's order in the heading of its sort field (at column x, of which
// the name took shown cells): in the last text cell when the name fills
// the column, else right behind the name.
void putordermark(int x, int shown, int width) {
  moveto(x + std::min(shown, width - 1), kHeadingRow);
  putcell(db.vieworder.reverse ? kDescendingMark : kAscendingMark);
}

}  // namespace

TableLayout tablelayout() {
  const int cols = windowcols(), rows = windowrows();
  // The layout's own width: every column's in a window up to 80 columns
  // wide, the least a column gets in a wider one.
  const int w = (screencols - 4) / db.fieldcount;
  Columns columns = equalcolumns(db.fieldcount, w);
  if (cols > kScreenCols) {
    int wants[kMaxFields];
    columnwants(wants);
    columns = sharedcolumns(cols - 4, w, std::span<const int>(wants, db.fieldcount));
  }
  usecolumns(columns);
  return {.width = w,
          .left = cols / 2 - columns.span / 2,
          .listrows = rows - 9,
          .cols = cols,
          .rows = rows};
}

bool layoutfits(const TableLayout& layout) {
  return layout.cols == windowcols() && layout.rows == windowrows();
}

void showheading(int left) {
  InWindow window;
  setattr(panelattr);
  clearbox(0, 2, windowcols(), windowrows() - 3);
  setattr(headingattr);
  int sorted = viewsortfield();
  for (int i = 0; i < db.fieldcount && db.fieldnames[i]; ++i) {
    moveto(left + columnat(i), kHeadingRow);
    int shown = puttext(db.fieldnames[i], slength(db.fieldnames[i]), columntext(i));
    if (i == sorted) putordermark(left + columnat(i), shown, columntext(i));
  }
  setattr(listattr);
}

void showrow(int left, int row, bool tagged, const char* text) {
  InWindow window;
  moveto(left - 1, row);
  putch(tagged ? '>' : ' ');
  int at = 0;
  for (int i = 0; i < db.fieldcount; ++i) {
    int start = at;
    while (at < kBlockSize && text[at] != '\n') ++at;
    int tw = columntext(i);
    moveto(left + columnat(i), row);
    putblanks(tw - puttext(text + start, at - start, tw));
    if (i + 1 < db.fieldcount) putblanks(kFieldGap);
    if (at < kBlockSize) ++at;
  }
  putch(tagged ? '<' : ' ');
}

uint8_t rowattr(bool tagged) { return tagged ? taggedattr : listattr; }

void showlist(const TableLayout& layout, int top) {
  InWindow window;
  for (int k = 0; k < layout.listrows; ++k) {
    int row = top + k;
    if (row <= db.reccount) {
      int record = viewposition(row);
      setattr(rowattr(db.tags[record] != 0));
      dbreadrec(record, recordbuffer);
      showrow(layout.left, kFirstListRow + k, db.tags[record] != 0, recordbuffer);
    } else {
      setattr(listattr);
      moveto(0, kFirstListRow + k);
      putblanks(windowcols());
    }
  }
}

void showcurrentrow(const TableLayout& layout, int current, int top, uint8_t attr) {
  setattr(attr);
  showrow(layout.left, kFirstListRow + current - top, db.tags[viewposition(current)] != 0,
          recordbuffer);
}

void showcurrent(const TableLayout& layout, int current, int top) {
  showstatus(current, false);
  dbreadrec(viewposition(current), recordbuffer);
  bool tagged = db.tags[viewposition(current)] != 0;
  showcurrentrow(layout, current, top, tagged ? currenttaggedattr : currentattr);
}

void keeponscreen(const TableLayout& layout, int& current, int& top) {
  if (current > db.reccount) current = db.reccount;
  // A view that has records always has a current one.
  if (current < 1 && db.reccount > 0) current = 1;
  if (current < top || current - top >= layout.listrows) {
    top = current - layout.listrows / 2;
    if (top < 1) top = 1;
  }
}

}  // namespace kimo
