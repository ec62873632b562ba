// The cell screen: a grid of (code page 437 byte, PC attribute) cells, 80 by
// 25 or as large as the window, with one current position and one current
// attribute, and the key reads. All drawing in the program goes through
// these operations; the active backend (curses or the test backend) shows
// the grid and supplies keys.
#pragma once
#include <cstdint>

#include "terminal/keys.h"

namespace kimo {

// The screen every layout is drawn on (the area below).
constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
// The largest grid: a larger window shows it in its top-left corner.
constexpr int kMaxCols = 400;
constexpr int kMaxRows = 150;

struct Cell {
  uint8_t ch;
  uint8_t attr;
};

struct Screen {
  Cell cells[kMaxRows][kMaxCols];   // the first rows of them, cols cells each, are the grid
  int x;             // current column, in the drawing region (below)
  int y;             // current row, likewise
  uint8_t attr;      // current attribute
  int cursorx;       // the grid cell where "set cursor" last put the hardware cursor
  int cursory;
  int cols = kScreenCols;   // the grid's size: 80 by 25, or the window's (followwindow)
  int rows = kScreenRows;
};

// The grid. Only the operations below change it; backends and tests read it.
extern Screen screen;

class Backend;
// The backend in use; set before terminit (the program's entry picks curses,
// the test driver its script backend).
void setbackend(Backend* backend);
Backend* currentbackend();

// The layout size W by H the program lays its screens out in (80 by 25, or
// 64 by 18 in zoom mode; set with the look, ui/palette.h): a backend whose
// display is smaller shows a notice instead of the grid.
extern int screencols;
extern int screenrows;

// ---- the grid and the window ----------------------------------------------
//
// The grid is 80 by 25 and shown in the window's top-left corner, or, while
// it follows the window, as large as the window (at least 80 by 25, at most
// kMaxCols by kMaxRows). Drawing goes to one of two regions of it:
//   area    the 80 by 25 screen every layout is drawn on: the whole grid at
//           80 by 25, else the 80 by 25 cells in its middle, from column
//           (cols - 80) / 2 and row (rows - 25) / 2;
//   window  the whole grid, for what uses a larger window as far as it goes
//           (the browser's table, its status line, the hint row).
// Positions (moveto, screen.x, screen.y) count from the top-left corner of
// the region in use, writing wraps at its right edge, and cells outside it
// are not stored. Clearing the screen clears the whole grid.
//
// When the grid changes its size, its picture moves with the area: every row
// but the last two keeps its place relative to the area, the last two (the
// hint row and the row below it) become the new grid's last two, and new
// cells are blanks in the attribute of the top-left cell. A screen made for
// the window's size draws itself again (readkeyorresize); one drawn on the
// area needs nothing.
enum class Region : uint8_t { area, window };
void setdrawregion(Region region);   // the current position keeps its cell
int arealeft();                      // the area's top-left cell in the grid
int areatop();

// The region in use: its top-left cell in the grid and its size. Kept by
// setdrawregion, followwindow and terminit; every cell written reads it.
struct RegionMap {
  Region region;
  int left, top;
  int cols, rows;
};
extern const RegionMap& drawing;
inline Region drawregion() { return drawing.region; }
inline int regioncols() { return drawing.cols; }   // the size of the region in use
inline int regionrows() { return drawing.rows; }

// Makes the grid follow the window's size (on) or stay 80 by 25 (off).
// terminit turns it off.
void followwindow(bool on);
bool followingwindow();

// Called before every blocking key read (the database engine syncs its data
// file here, so a stored record is on disk when the next key is read).
extern void (*keyreadhook)();

void terminit();          // take over the display; position (0,0), attribute 0x07
void termfinish();        // give the display back; safe to call more than once
void moveto(int x, int y);
void putch(uint8_t ch);   // BS, TAB, LF, CR are control characters, see screen.cpp
void putstr(const char* s);
void putblanks(int n);    // n blanks in the current attribute
void putglyph(uint8_t ch);   // one cell showing the byte itself, control bytes too
// At most n bytes of text (fewer when its zero comes first) as one cell
// each, BS, TAB, LF and CR as blanks; writing stops at the region's right
// edge, behind which the position stays on its row. Returns the bytes written.
int puttextcells(const char* text, int n);
void clearscreen();
void cleareol();
void setattr(uint8_t attr);
void setcursor();
bool keywaiting();        // presents the grid (at most every 20 ms), never blocks, consumes nothing
Key readkey();            // presents the grid, then waits for one key; the grid follows the
                          // window's changes of size meanwhile
Key readkeyorresize();    // readkey, or kResize once the window has changed its size
void bell();              // sounds the terminal's bell (the backend's; a test backend counts it)

}  // namespace kimo
