// The cell screen: an 80 by 25 grid of (code page 437 byte, PC attribute)
// cells with one current position and one current attribute, and the key
// reads. All drawing in the program goes through these operations; the
// active backend (curses or the test backend) shows the grid and supplies keys.
#pragma once
#include <cstdint>

#include "terminal/keys.h"

namespace kimo {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
  uint8_t ch;
  uint8_t attr;
};

struct Screen {
  Cell cells[kScreenRows][kScreenCols];
  int x;             // current column
  int y;             // current row
  uint8_t attr;      // current attribute
  int cursorx;       // where "set cursor" last put the hardware cursor
  int cursory;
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

// Called before every blocking key read (the database engine syncs its data
// file here, so a stored record is on disk when the next key is read).
extern void (*keyreadhook)();

void terminit();          // take over the display; position (0,0), attribute 0x07
void termfinish();        // give the display back; safe to call more than once
void moveto(int x, int y);
void putch(uint8_t ch);   // BS, TAB, LF, CR are control characters, see screen.cpp
void putstr(const char* s);
void putblanks(int n);    // n blanks in the current attribute
void clearscreen();
void cleareol();
void setattr(uint8_t attr);
void setcursor();
bool keywaiting();        // presents the grid (at most every 20 ms), never blocks, consumes nothing
Key readkey();            // presents the grid, then waits for one key
void bell();              // sounds the terminal's bell (the backend's; a test backend counts it)

}  // namespace kimo
