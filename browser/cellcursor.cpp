// The browser's column cursor: its keys, its cell and the field's text on the hint row.
#include "browser/cellcursor.h"

#include <algorithm>

#include "browser/columns.h"
#include "browser/status.h"
#include "db/database.h"
#include "db/records.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"
#include "ui/window.h"

namespace kimo {

namespace {

// The field's text in a record block and its length, up to its line feed.
const char* fieldtext(const char* block, int field, int& length) {
  int at = 0;
  for (int i = 0; i < field && at < kBlockSize; ++i) {
    while (at < kBlockSize && block[at] != '\n') ++at;
    ++at;
  }
  at = std::min(at, kBlockSize);
  int end = at;
  while (end < kBlockSize && block[end] != '\n') ++end;
  length = end - at;
  return block + at;
}

// The window's hint row cleared, with the text in the hint colours: centred
// when it fits with a blank on either side, else from the first column and
// cut at the last.
void showvalue(const char* text, int length) {
  InWindow window;
  const int row = windowrows() - 2, cols = windowcols();
  setattr(screenattr);
  moveto(0, row);
  cleareol();
  setattr(msgtextattr);
  if (length + 2 <= cols) {
    moveto(std::clamp(cols / 2 - 2 - length / 2, 0, cols - length - 2), row);
    putcells(" ", 1);
    putcells(text, length);
    putcells(" ", 1);
  } else {
    moveto(0, row);
    putcells(text, cols);
  }
}

void endcursor(CellCursor& cursor, int current) {
  cursor.field = -1;
  {
    InWindow window;
    setattr(screenattr);
    moveto(0, windowrows() - 2);
    cleareol();
  }
  showstatus(current, true);
}

}  // namespace

uint8_t reversed(uint8_t attr) { return static_cast<uint8_t>((attr << 4) | (attr >> 4)); }

bool cellcursorkey(CellCursor& cursor, Key key, int current) {
  const int count = db.fieldcount;
  if (key == kTab) {
    cursor.field = (cursor.field + 1) % count;
    return true;
  }
  if (key == kShiftTab) {
    cursor.field = cursor.field <= 0 ? count - 1 : cursor.field - 1;
    return true;
  }
  if (cursor.field < 0) return false;
  endcursor(cursor, current);
  return key == kEsc;
}

void showcellcursor(const CellCursor& cursor, const TableLayout& layout, int row, bool tagged) {
  if (cursor.field < 0) return;
  int length = 0;
  const char* text = fieldtext(recordbuffer, cursor.field, length);
  showvalue(text, length);
  InWindow window;
  const int x = layout.left + columnat(cursor.field), width = columntext(cursor.field);
  setattr(reversed(tagged ? currenttaggedattr : currentattr));
  moveto(x, row);
  putblanks(width - putcells(text, std::min(length, width)));
  moveto(x, row);
}

}  // namespace kimo
