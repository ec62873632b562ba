// The browser's status line: title, current record, record count and tagged count.
#include "browser/status.h"

#include "db/dbfile.h"
#include "db/tags.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"
#include "ui/window.h"

namespace kimo {

namespace {

// Columns of the line in one layout; the counters land on the "___" places.
struct StatusLayout {
  int margin;       // blanks in screenattr at both ends
  int titlespace;   // title and its padding
  bool cuttitle;    // a longer title is cut to the title space
  int recordcol;
  int countcol;
  int tagcol;
};

// A title holds at most 30 characters, the space of the wide layout. The
// narrow layout has room for 26: a longer title is cut there, so that the
// counters' text stays whole and the line ends at column 63.
constexpr StatusLayout kWide = {.margin = 9, .titlespace = 30, .cuttitle = false, .recordcol = 52,
                                .countcol = 58, .tagcol = 63};
constexpr StatusLayout kNarrow = {.margin = 4, .titlespace = 26, .cuttitle = true, .recordcol = 43,
                                  .countcol = 49, .tagcol = 54};

void drawline(const StatusLayout& l, int left, int row) {
  setattr(screenattr);
  moveto(left, row);
  putblanks(l.margin);
  setattr(fieldattr);
  putblanks(2);
  if (db.savedcount != 0) setattr(limitedattr);
  int len = slength(db.headertitle());
  if (l.cuttitle && len > l.titlespace) len = l.titlespace;
  for (int i = 0; i < len; ++i) putch(static_cast<uint8_t>(db.headertitle()[i]));
  setattr(fieldattr);
  putblanks(l.titlespace - len);
  putstr("           ___ / ___ (___)  ");
  setattr(screenattr);
  putblanks(l.margin);
  setattr(fieldattr);
  putcounter(left + l.countcol, row, db.reccount);
  putcounter(left + l.tagcol, row, db.tagcount);
}

}  // namespace

// On the window's last rows, centred in its width as the hint bar is.
void showstatus(int record, bool full) {
  const StatusLayout& l = screencols < 80 ? kNarrow : kWide;
  InWindow window;
  int row = windowrows() - 2;
  int left = (windowcols() - screencols) / 2;
  setattr(fieldattr);
  if (full) drawline(l, left, row);
  putcounter(left + l.recordcol, row, record);
}

}  // namespace kimo
