// The cell grid and the terminal operations on it.
#include "terminal/screen.h"

#include <algorithm>
#include <chrono>

#include "terminal/backend.h"

namespace kimo {

Screen screen;
void (*keyreadhook)() = nullptr;
int screencols = kScreenCols;
int screenrows = kScreenRows;

namespace {

Backend* active = nullptr;
bool started = false;
bool follow = false;
RegionMap regionmap = {Region::area, 0, 0, kScreenCols, kScreenRows};

// The map of a region for the grid's present size.
void mapregion(Region r) {
  if (r == Region::area)
    regionmap = {r, arealeft(), areatop(), kScreenCols, kScreenRows};
  else
    regionmap = {r, 0, 0, screen.cols, screen.rows};
}

// The grid cell of a position in the region in use (it may lie outside the
// grid).
int gridx(int x) { return x + regionmap.left; }
int gridy(int y) { return y + regionmap.top; }

// Writes one visible cell and advances, wrapping at the region's right
// edge. Output never scrolls: cells outside the region (below its last row,
// or at a position moved off it) are simply not stored.
[[gnu::always_inline]] inline void putvisible(uint8_t ch) {
  const RegionMap& m = regionmap;
  if (screen.x >= 0 && screen.x < m.cols && screen.y >= 0 && screen.y < m.rows)
    screen.cells[m.top + screen.y][m.left + screen.x] = {ch, screen.attr};
  if (screen.x >= m.cols - 1) {
    screen.x = 0;
    ++screen.y;
  } else {
    ++screen.x;
  }
}

// The grid's new size: its picture moves with the area, the last two rows
// go to the bottom (screen.h).
void resizegrid(int cols, int rows) {
  static Cell old[kMaxRows][kMaxCols];
  const int oldcols = screen.cols, oldrows = screen.rows;
  for (int y = 0; y < oldrows; ++y) std::copy_n(screen.cells[y], oldcols, old[y]);
  const int dx = (cols - kScreenCols) / 2 - arealeft();
  const int dy = (rows - kScreenRows) / 2 - areatop();
  auto newrow = [&](int y) { return y < oldrows - 2 ? y + dy : rows - (oldrows - y); };
  const Cell blank = {' ', old[0][0].attr};
  screen.cols = cols;
  screen.rows = rows;
  mapregion(regionmap.region);
  for (int y = 0; y < rows; ++y) std::fill_n(screen.cells[y], cols, blank);
  // The last two rows come last: where a shifted row lands on them, they win.
  for (int y = 0; y < oldrows; ++y) {
    int ny = newrow(y);
    if (ny < 0 || ny >= rows) continue;
    for (int x = std::max(0, -dx); x < oldcols && x + dx < cols; ++x) screen.cells[ny][x + dx] = old[y][x];
  }
  if (screen.cursory >= 0 && screen.cursory < oldrows) screen.cursory = newrow(screen.cursory);
  screen.cursorx += dx;
}

// The size the grid should have now.
void fitgrid() {
  int cols = kScreenCols, rows = kScreenRows;
  if (follow && active) {
    WindowSize w = active->windowsize();
    cols = std::clamp(w.cols, kScreenCols, kMaxCols);
    rows = std::clamp(w.rows, kScreenRows, kMaxRows);
  }
  if (cols != screen.cols || rows != screen.rows) resizegrid(cols, rows);
}

}  // namespace

const RegionMap& drawing = regionmap;

void setdrawregion(Region r) {
  int x = gridx(screen.x), y = gridy(screen.y);
  mapregion(r);
  screen.x = x - regionmap.left;
  screen.y = y - regionmap.top;
}

int arealeft() { return (screen.cols - kScreenCols) / 2; }
int areatop() { return (screen.rows - kScreenRows) / 2; }

void followwindow(bool on) {
  follow = on;
  fitgrid();
}

bool followingwindow() { return follow; }

// A backend set anew has not been started yet (a test may leave the last one
// without termfinish when its script ends).
void setbackend(Backend* backend) {
  active = backend;
  started = false;
}
Backend* currentbackend() { return active; }

void terminit() {
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = {' ', 0x07};
  screen.cols = kScreenCols;
  screen.rows = kScreenRows;
  mapregion(Region::area);
  follow = false;
  screen.x = screen.y = 0;
  screen.attr = 0x07;
  screen.cursorx = screen.cursory = 0;
  if (active && !started) active->start();
  started = true;
}

void termfinish() {
  if (active && started) active->stop();
  started = false;
}

void moveto(int x, int y) {
  screen.x = x;
  screen.y = y;
}

void putch(uint8_t ch) {
  switch (ch) {
    case 8:
      if (screen.x > 0) --screen.x;
      return;
    case 9:
      do putvisible(' ');
      while (screen.x % 8 != 0);
      return;
    case 10:
      ++screen.y;
      return;
    case 13:
      screen.x = 0;
      return;
    default:
      putvisible(ch);
  }
}

void putstr(const char* s) {
  while (*s) putch(static_cast<uint8_t>(*s++));
}

// Runs of blanks fill the region's row in one go (the table's columns and
// empty rows are mostly blanks); cells outside it go one by one.
void putblanks(int n) {
  while (n > 0) {
    const RegionMap& m = regionmap;
    if (screen.x < 0 || screen.x >= m.cols || screen.y < 0 || screen.y >= m.rows) {
      putvisible(' ');
      --n;
      continue;
    }
    int run = std::min(n, m.cols - screen.x);
    std::fill_n(&screen.cells[m.top + screen.y][m.left + screen.x], run, Cell{' ', screen.attr});
    n -= run;
    screen.x += run;
    if (screen.x >= m.cols) {
      screen.x = 0;
      ++screen.y;
    }
  }
}

void putglyph(uint8_t ch) { putvisible(ch); }

int puttextcells(const char* text, int n) {
  const RegionMap& m = regionmap;
  const bool onrow = screen.y >= 0 && screen.y < m.rows;
  int written = 0;
  for (; written < n && text[written] && screen.x < m.cols; ++written, ++screen.x) {
    auto c = static_cast<uint8_t>(text[written]);
    if (c == 8 || c == 9 || c == 10 || c == 13) c = ' ';
    if (onrow && screen.x >= 0) screen.cells[m.top + screen.y][m.left + screen.x] = {c, screen.attr};
  }
  return written;
}

void clearscreen() {
  for (int y = 0; y < screen.rows; ++y) std::fill_n(screen.cells[y], screen.cols, Cell{' ', screen.attr});
  screen.x = screen.y = 0;
}

void cleareol() {
  if (screen.y < 0 || screen.y >= regionrows()) return;
  for (int x = screen.x < 0 ? 0 : screen.x; x < regioncols(); ++x)
    screen.cells[gridy(screen.y)][gridx(x)] = {' ', screen.attr};
}

void setattr(uint8_t attr) { screen.attr = attr; }

void setcursor() {
  screen.cursorx = gridx(screen.x);
  screen.cursory = gridy(screen.y);
}

namespace {

// Long runs poll for a key once per record: showing the grid on every poll
// would send the terminal each intermediate counter, more than it can show.
// Polls show it at most this often; every key read shows it whole.
constexpr auto kPollPresentInterval = std::chrono::milliseconds(20);
std::chrono::steady_clock::time_point lastpresent;

void presentnow() {
  fitgrid();
  active->present(screen);
  lastpresent = pollclock();
}

Key readkeyfor(bool resizes) {
  if (keyreadhook) keyreadhook();
  if (!active) return kEsc;
  for (;;) {
    presentnow();
    Key key = active->readkey();
    if (key != kResize) return key;
    if (resizes) {
      fitgrid();
      return kResize;
    }
  }
}

}  // namespace

bool keywaiting() {
  if (!active) return false;
  if (pollclock() - lastpresent >= kPollPresentInterval) presentnow();
  return active->keywaiting();
}

Key readkey() { return readkeyfor(false); }
Key readkeyorresize() { return readkeyfor(true); }

void bell() {
  if (active) active->bell();
}

}  // namespace kimo
