// Text helpers and screen primitives: string operations, numstr, the key
// read, rectangles, frames, the hint bar, message and help boxes. Owns
// lasthint (changed only by showhint; the form's help puts it back).
// All positions follow the layout size W by H (screencols by screenrows).
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>

#include "terminal/keys.h"

namespace kimo {

// A list of box lines, menu labels or hints.
using Lines = std::span<const char* const>;

int slength(const char* s);
int scopy(char* dest, const char* src);      // returns bytes copied, terminator not counted
int sappend(char* dest, const char* src);    // returns the new length of dest
int sequal(const char* a, const char* b);    // -1 when equal, else 0

// Right-aligned in width characters, every blank replaced by fill. The text
// lives in one static buffer that the next call overwrites.
const char* numstr(int number, int width, char fill);
// Writes numstr(number, 3, '_') at (x, y) in the current attribute: the
// counters over the "___" places of boxes.
void putcounter(int x, int y, int number);

Key getkey();                                         // cursor at the position, then one key
Key getkeyorresize();                                 // getkey, or kResize (terminal/screen.h)
void clearbox(int left, int top, int right, int bottom);
void drawbox(int left, int top, int right, int bottom);
// Draws the hint bar on row of the layout, which stands on the window's row
// as far from its bottom (ui/window.h); text may be null: clears the bar.
void showhint(int row, const char* text);
// Where a box put the first character of its first line: counters are
// written over the "___" places of its lines from there.
struct TextOrigin {
  int x;
  int y;
};
// The left column of a centred box around lines of width characters.
int boxleft(int width);
TextOrigin msgbox(int x, int y, Lines lines, uint8_t frameattr, uint8_t textattr);
TextOrigin msgbox(int x, int y, std::initializer_list<const char*> lines, uint8_t frameattr,
                  uint8_t textattr);
void helpbox(int x, int y, Lines lines);
void helpbox(int x, int y, std::initializer_list<const char*> lines);
void putmarked(int x, int y, const char* text);
void zoomclear();

// One byte as one cell at the current position: the bytes putch takes as
// cursor moves (BS, TAB, LF, CR) show as a blank, so a text read from a file
// cannot shift what stands beside it. Writing stops at the right edge of the
// screen: behind the last column the position stays on its row, and later
// cells there are not written (putch would go on in the next row).
void putcell(uint8_t c);
// putcell for at most n bytes of text (fewer when its zero comes first);
// returns the bytes written.
int putcells(const char* text, int n);
constexpr int kWholeText = 1 << 30;   // n for "up to the text's zero"

// The screen behind a long run (a report, a pack, a merge, an export): a
// cleared screen with a frame in listattr 10 columns in from both sides.
void progressframe();

// A position on the 64-column layout or on the 80-column one.
int bylayout(int narrow, int wide);

// The hint most recently shown, or null.
extern const char* lasthint;
int hintrow();   // H - 2

void resettext();

}  // namespace kimo
