// The curses backend's output: how each byte and attribute is shown, the
// grid painted cell by cell, the window-too-small notice, and the count of
// bytes sent to the terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "terminal/cp437.h"
#include "terminal/cursesbackend.h"
#include "terminal/cursesstate.h"   // last: brings in curses.h

namespace kimo {

// ---- counting the bytes that reach the terminal ---------------------------
//
// ncurses writes its output with write(2) straight to the terminal's
// descriptor, the same descriptor it sets the terminal modes and reads the
// window size through, so the output cannot be led through a stream of ours.
// The kernel keeps its own count of the bytes each thread has written
// (wchar in /proc/thread-self/io): it is read when a backend call begins and
// when it ends, and the difference is what the call sent. While a backend
// call runs, curses' output to the terminal is the only thing the thread
// writes; the file layer's writes happen between backend calls and are not
// counted. Where the system keeps no such count, nothing is counted.

namespace {

size_t outputbytes = 0;
int iocountfd = -1;
int countdepth = 0;          // OutputCount scopes open
long long countfrom = -1;    // the thread's write count when the outermost began

// Bytes written by this thread so far, or -1 when not known.
long long writtenbythread() {
  if (iocountfd < 0) return -1;
  char text[512];
  ssize_t n = pread(iocountfd, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = 0;
  const char* at = std::strstr(text, "wchar:");
  return at ? std::strtoll(at + 6, nullptr, 10) : -1;
}

}  // namespace

size_t terminalbytes() { return outputbytes; }

namespace curses {

void openiocount() {
  if (iocountfd >= 0) return;
  iocountfd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (iocountfd < 0) iocountfd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
}

void closeiocount() {
  if (iocountfd >= 0) close(iocountfd);
  iocountfd = -1;
}

OutputCount::OutputCount() {
  if (countdepth++ == 0) countfrom = writtenbythread();
}

OutputCount::~OutputCount() {
  if (--countdepth != 0 || countfrom < 0) return;
  long long to = writtenbythread();
  if (to >= countfrom) outputbytes += static_cast<size_t>(to - countfrom);
}

// ---- how bytes and attributes are shown ------------------------------------

void makeplans() {
  for (int b = 0; b < 256; ++b) {
    Plan& p = tty.plans[b];
    char32_t glyph = cp437glyph(static_cast<uint8_t>(b));
    auto wc = static_cast<wchar_t>(glyph);
    bool showable = false;
    if (tty.utf8) {
      showable = wcwidth(wc) == 1;
    } else if (glyph >= 0xA0) {
      char buf[MB_LEN_MAX];
      std::mbstate_t state{};
      showable = std::wcrtomb(buf, wc, &state) != static_cast<size_t>(-1);
    }
    if (b >= 0x20 && b < 0x7F) p = {Plan::ascii, 0, static_cast<char>(b)};
    else if (showable) p = {Plan::wide, wc, 0};
    else if (char letter = cp437acsletter(static_cast<uint8_t>(b)); letter && !tty.utf8)
      p = {Plan::acs, 0, letter};
    else p = {Plan::ascii, 0, cp437lookalike(static_cast<uint8_t>(b))};
  }
}

namespace {

// PC colour numbers (black, blue, green, cyan, red, magenta, brown, grey) in
// the terminal's numbering.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short pairfor(short fg, short bg) {
  short& p = tty.pairs[fg][bg];
  if (p == 0 && tty.nextpair < COLOR_PAIRS && tty.nextpair < 256) {
    if (init_pair(tty.nextpair, fg, bg) == OK) p = tty.nextpair++;
  }
  return p;
}

// Monochrome: a background at least as light as green shows in reverse
// video, a bright foreground in bold. The monochrome palette (0x07, 0x70)
// comes out as normal and reverse, and the colour palette keeps its menus,
// bars and forms apart from the blue screen.
Rendition monorendition(uint8_t a) {
  int bg = (a >> 4) & 7;
  attr_t attrs = A_NORMAL;
  if (bg == 2 || bg == 3 || bg == 7) attrs |= A_REVERSE;
  if (a & 0x08) attrs |= A_BOLD;
  return {attrs, 0, true};
}

Rendition colourrendition(uint8_t a) {
  short fg = kCursesColour[a & 7];
  short bg = kCursesColour[(a >> 4) & 7];   // bit 7 (blink) is left out
  attr_t attrs = A_NORMAL;
  if (a & 0x08) {
    if (tty.brightcolours) fg = static_cast<short>(fg + 8);
    else attrs |= A_BOLD;
  }
  return {attrs, pairfor(fg, bg), true};
}

const Rendition& rendition(uint8_t a) {
  Rendition& r = tty.renditions[a];
  if (!r.known) r = tty.mono ? monorendition(a) : colourrendition(a);
  return r;
}

// ---- painting ----------------------------------------------------------------

void putcell(int x, int y, Cell cell) {
  const Plan& p = tty.plans[cell.ch];
  const Rendition& r = rendition(cell.attr);
  if (p.kind == Plan::wide) {
    wchar_t text[2] = {p.wc, 0};
    cchar_t cc;
    setcchar(&cc, text, r.attrs, r.pair, nullptr);
    mvadd_wch(y, x, &cc);
  } else {
    chtype ch = p.kind == Plan::acs ? NCURSES_ACS(p.ch) : static_cast<unsigned char>(p.ch);
    mvaddch(y, x, ch | r.attrs | COLOR_PAIR(r.pair));
  }
}

bool windowtoosmall() { return COLS < screencols || LINES < screenrows; }

// The notice that replaces the picture while the window is too small,
// word-wrapped and centred in whatever room there is.
void shownotice() {
  if (tty.notice) return;
  erase();
  attrset(A_NORMAL);
  char text[160];
  std::snprintf(text, sizeof text,
                "Kimo needs a window of at least %d x %d -- please enlarge it", screencols,
                screenrows);
  std::string rows[16];
  int count = 0;
  std::string word, line;
  auto flush = [&] {
    if (count < 16) rows[count++] = line;
    line.clear();
  };
  for (const char* s = text;; ++s) {
    if (*s == ' ' || *s == 0) {
      if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > COLS) flush();
      if (!word.empty()) line += (line.empty() ? "" : " ") + word;
      word.clear();
      if (*s == 0) break;
    } else {
      word += *s;
    }
  }
  if (!line.empty()) flush();
  int top = std::max(0, LINES / 2 - count / 2);
  for (int i = 0; i < count && top + i < LINES; ++i) {
    int left = std::max(0, (COLS - static_cast<int>(rows[i].size())) / 2);
    mvaddnstr(top + i, left, rows[i].c_str(), COLS - left);
  }
  curs_set(0);
  refresh();
  tty.notice = true;
  tty.shownvalid = false;
}

}  // namespace

// The grid is copied with its own cells only: it may be much smaller than
// its array. A grid of another size is drawn whole.
void keepgrid(const Screen& grid) {
  Screen& to = tty.latest;
  if (grid.cols != to.cols || grid.rows != to.rows) tty.shownvalid = false;
  to.cols = grid.cols;
  to.rows = grid.rows;
  to.x = grid.x;
  to.y = grid.y;
  to.attr = grid.attr;
  to.cursorx = grid.cursorx;
  to.cursory = grid.cursory;
  for (int y = 0; y < grid.rows; ++y) std::copy_n(grid.cells[y], grid.cols, to.cells[y]);
}

// Only the cells that differ from what the terminal shows are drawn, all of
// them after a repaint or the notice. A grid smaller than the window stands
// in its top-left corner.
void paint() {
  const Screen& grid = tty.latest;
  if (windowtoosmall()) {
    shownotice();
    return;
  }
  if (tty.notice || !tty.shownvalid) {
    erase();
    tty.notice = false;
  }
  int maxy = std::min(grid.rows, LINES);
  int maxx = std::min(grid.cols, COLS);
  for (int y = 0; y < maxy; ++y) {
    for (int x = 0; x < maxx; ++x) {
      Cell c = grid.cells[y][x];
      Cell& was = tty.shown.cells[y][x];
      if (tty.shownvalid && c.ch == was.ch && c.attr == was.attr) continue;
      putcell(x, y, c);
      was = c;
    }
  }
  tty.shownvalid = true;
  tty.shown.cursorx = grid.cursorx;
  tty.shown.cursory = grid.cursory;
  if (grid.cursorx >= 0 && grid.cursorx < maxx && grid.cursory >= 0 && grid.cursory < maxy) {
    move(grid.cursory, grid.cursorx);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

bool updatesize() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0 ||
      (ws.ws_row == LINES && ws.ws_col == COLS))
    return false;
  resizeterm(ws.ws_row, ws.ws_col);
  tty.resized = true;
  return true;
}

// Everything drawn again from what should be showing (the latest grid,
// which may have changed while the notice was up). After a change of size
// the program fits its grid to the window and presents it (readkey gives
// it kResize): drawing the old grid first would only flash.
void repaint() {
  bool changed = updatesize();
  clearok(curscr, TRUE);
  tty.shownvalid = false;
  tty.notice = false;
  if (!changed) paint();
}

}  // namespace curses
}  // namespace kimo
