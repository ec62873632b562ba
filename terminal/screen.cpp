// The cell grid and the terminal operations on it.
#include "terminal/screen.h"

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

bool onscreen(int x, int y) {
  return x >= 0 && x < kScreenCols && y >= 0 && y < kScreenRows;
}

// Writes one visible cell and advances, wrapping at the right edge. Output
// never scrolls: cells outside the grid (below the last row, or at a
// position moved off it) are simply not stored.
void putvisible(uint8_t ch) {
  if (onscreen(screen.x, screen.y)) screen.cells[screen.y][screen.x] = {ch, screen.attr};
  if (screen.x >= kScreenCols - 1) {
    screen.x = 0;
    ++screen.y;
  } else {
    ++screen.x;
  }
}

}  // namespace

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

void putblanks(int n) {
  while (n-- > 0) putvisible(' ');
}

void clearscreen() {
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = {' ', screen.attr};
  screen.x = screen.y = 0;
}

void cleareol() {
  if (screen.y < 0 || screen.y >= kScreenRows) return;
  for (int x = screen.x < 0 ? 0 : screen.x; x < kScreenCols; ++x)
    screen.cells[screen.y][x] = {' ', screen.attr};
}

void setattr(uint8_t attr) { screen.attr = attr; }

void setcursor() {
  screen.cursorx = screen.x;
  screen.cursory = screen.y;
}

namespace {

// Long runs poll for a key once per record: showing the grid on every poll
// would send the terminal each intermediate counter, more than it can show.
// Polls show it at most this often; every key read shows it whole.
constexpr auto kPollPresentInterval = std::chrono::milliseconds(20);
std::chrono::steady_clock::time_point lastpresent;

void presentnow() {
  active->present(screen);
  lastpresent = std::chrono::steady_clock::now();
}

}  // namespace

bool keywaiting() {
  if (!active) return false;
  if (std::chrono::steady_clock::now() - lastpresent >= kPollPresentInterval) presentnow();
  return active->keywaiting();
}

Key readkey() {
  if (keyreadhook) keyreadhook();
  if (!active) return kEsc;
  presentnow();
  return active->readkey();
}

void bell() {
  if (active) active->bell();
}

}  // namespace kimo
