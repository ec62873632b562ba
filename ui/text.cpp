// Text helpers and screen primitives.
#include "ui/text.h"

#include <algorithm>

#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/window.h"

namespace kimo {

// Gives the screens their string helpers, number formatting, key reads and box, hint and help
// drawing. Boxes are built in layers: boxframe settles the corner and draws the frame through
// drawbox, then the text goes inside it, starting three columns and one row in. Coordinates count
// from the layout's corner, except in showhint, which moves its row onto the whole window. The
// only state kept here is this pointer and numstr's buffer; the pointer is stored without copying
// the text, so a hint must outlive its display.
const char* lasthint = nullptr;

void resettext() { lasthint = nullptr; }

int hintrow() { return screenrows - 2; }

int slength(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

int scopy(char* dest, const char* src) {
  int n = 0;
  while ((dest[n] = src[n]) != 0) ++n;
  return n;
}

int sappend(char* dest, const char* src) {
  int n = slength(dest);
  return n + scopy(dest + n, src);
}

// Comparing the bytes where the loop stopped also covers prefixes: "ab" against "abc" compares 0
// with 'c' and gives 0.
int sequal(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b ? -1 : 0;
}

const char* numstr(int number, int width, char fill) {
  static char out[40];
  // The number is taken as a signed 16-bit value, so 40000 prints as -25536.
  int16_t n = static_cast<int16_t>(number);
  char digits[8];
  int count = 0;
  // Negating as int keeps -32768 representable.
  int v = n < 0 ? -static_cast<int>(n) : n;
  // Digits come out lowest first, with the sign last, and are copied backwards behind the fill: -5
  // in width 4 with '0' gives "00-5".
  do digits[count++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  if (n < 0) digits[count++] = '-';
  // Keeps the padded text within the 40-byte buffer.
  if (width > 32) width = 32;
  int len = 0;
  for (int pad = width - count; pad > 0; --pad) out[len++] = fill;
  while (count > 0) out[len++] = digits[--count];
  out[len] = 0;
  return out;
}

// The searches draw their counter after every record: the three cells of a
// count below 1000 are made at once and go on the row as one run (where the
// row goes on behind them: at its end, putstr's wrap to the next row).
void putcounter(int x, int y, int number) {
  moveto(x, y);
  // Outside 0 to 999, or where the three cells would touch the right edge, the general path is
  // taken.
  if (number < 0 || number > 999 || x < 0 || x + 3 >= regioncols()) {
    putstr(numstr(number, 3, '_'));
    return;
  }
  char cells[3] = {'_', '_', static_cast<char>('0' + number % 10)};
  if (number >= 10) cells[1] = static_cast<char>('0' + number / 10 % 10);
  if (number >= 100) cells[0] = static_cast<char>('0' + number / 100);
  puttextcells(cells, 3);
}

Key getkey() {
  setcursor();
  return readkey();
}

Key getkeyorresize() {
  setcursor();
  return readkeyorresize();
}

// Rectangles end at the right edge of the screen: nothing of them goes on
// in the next row.
void clearbox(int left, int top, int right, int bottom) {
  for (int row = top; row < bottom; ++row) {
    moveto(left, row);
    putblanks(std::min(right, regioncols()) - left);
  }
}

void drawbox(int left, int top, int right, int bottom) {
  // right and bottom are exclusive: left 10 and right 20 give 8 inner cells between sides in
  // columns 10 and 19.
  int n = right - left - 2;
  if (n > 80) n = 80;
  auto line = [&](int row, uint8_t a, uint8_t fill, uint8_t b) {
    moveto(left, row);
    putcell(a);
    for (int i = 0; i < n; ++i) putcell(fill);
    putcell(b);
  };
  line(top, framechars[0], framechars[4], framechars[1]);
  for (int row = top + 1; row <= bottom - 2; ++row) line(row, framechars[5], ' ', framechars[5]);
  line(bottom - 1, framechars[2], framechars[4], framechars[3]);
}

void putcell(uint8_t c) {
  const int edge = regioncols();
  if (screen.x >= edge) return;
  // Row and edge test are taken before the glyph is written, because writing moves the position.
  int row = screen.y;
  bool last = screen.x == edge - 1;
  putglyph(c == 8 || c == 9 || c == 10 || c == 13 ? ' ' : c);
  if (last) moveto(edge, row);
}

int putcells(const char* text, int n) { return puttextcells(text, n); }

// The hint row is the window's: the same distance from its bottom, its
// bar centred across its width.
void showhint(int row, const char* text) {
  if (!hintbars) return;
  InWindow window;
  // A 25-row layout in a 50-row window turns row 23 into 48.
  row += windowrows() - screenrows;
  setattr(screenattr);
  moveto(0, row);
  cleareol();
  // A null text clears the row but leaves lasthint as it was, so the earlier hint can still be put
  // back.
  if (!text) return;
  lasthint = text;
  int len = slength(text);
  // The bar is len + 2 cells wide: 20 characters in 80 columns start at 28 and end at 49.
  moveto(windowcols() / 2 - 2 - len / 2, row);
  setattr(msgtextattr);
  putcells(" ", 1);
  putcells(text, kWholeText);
  putcells(" ", 1);
}

namespace {

// Counts drawn cells only, since putmarked consumes each '~' as a switch.
int markedlength(const char* s) {
  int n = 0;
  for (; *s; ++s)
    if (*s != '~') ++n;
  return n;
}

// The frame of a box around n lines of width w; returns the top-left corner.
void boxframe(int& x, int& y, int w, int n, uint8_t frameattr) {
  if (x < 0) x = boxleft(w);
  if (y < 0) y = screenrows / 2 - 1 - n / 2;
  setattr(frameattr);
  drawbox(x, y, x + w + 6, y + n + 2);
}

}  // namespace

// The 6 extra columns are a frame cell and two blanks on each side.
int boxleft(int width) { return screencols / 2 - 1 - (width + 6) / 2; }

TextOrigin msgbox(int x, int y, Lines lines, uint8_t frameattr, uint8_t textattr) {
  int w = 0;
  for (const char* line : lines) w = std::max(w, slength(line));
  int n = static_cast<int>(lines.size());
  boxframe(x, y, w, n, frameattr);
  setattr(textattr);
  for (int i = 0; i < n; ++i) {
    moveto(x + 3, y + 1 + i);
    putcells(lines[i], kWholeText);
  }
  setcursor();
  return {x + 3, y + 1};
}

TextOrigin msgbox(int x, int y, std::initializer_list<const char*> lines, uint8_t frameattr,
                  uint8_t textattr) {
  return msgbox(x, y, Lines(lines.begin(), lines.size()), frameattr, textattr);
}

void helpbox(int x, int y, Lines lines) {
  int w = 0;
  for (const char* line : lines) w = std::max(w, markedlength(line));
  int n = static_cast<int>(lines.size());
  boxframe(x, y, w, n, helpframeattr);
  for (int i = 0; i < n; ++i) putmarked(x + 3, y + 1 + i, lines[i]);
  setcursor();
}

void helpbox(int x, int y, std::initializer_list<const char*> lines) {
  helpbox(x, y, Lines(lines.begin(), lines.size()));
}

void putmarked(int x, int y, const char* text) {
  moveto(x, y);
  uint8_t attrs[2] = {helptextattr, helpkeyattr};
  // Each text starts in helptextattr, whatever the line before ended in.
  int which = 0;
  setattr(attrs[which]);
  for (; *text; ++text) {
    if (*text == '~') {
      which ^= 1;
      setattr(attrs[which]);
    } else {
      putcells(text, 1);
    }
  }
}

void progressframe() {
  setattr(screenattr);
  clearscreen();
  setattr(listattr);
  drawbox(10, 2, screencols - 10, screenrows - 3);
}

int bylayout(int narrow, int wide) { return screencols < 80 ? narrow : wide; }

void zoomclear() {
  if (screencols >= 80) return;
  setattr(screenattr);
  // Stops above the hint row: with 18 rows it clears 0 to 15.
  for (int row = 0; row <= screenrows - 3; ++row) {
    moveto(0, row);
    cleareol();
  }
}

}  // namespace kimo
