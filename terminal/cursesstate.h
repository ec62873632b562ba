// Private to the curses backend: the terminal's state and the functions its
// files (cursesbackend.cpp, cursesoutput.cpp, curseskeys.cpp,
// cursessignals.cpp) share. Nothing outside those files includes it.
//
// Include it last, after every other header: it brings in curses.h, whose
// macros have plain names.
#pragma once
#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <deque>
#include <optional>

#include "terminal/keys.h"
#include "terminal/screen.h"

#include <curses.h>

namespace kimo::curses {

// How one byte of the grid is put on this terminal.
struct Plan {
  enum Kind : uint8_t { wide, acs, ascii } kind;
  wchar_t wc;   // wide: the character in the locale's wide set
  char ch;      // acs: the line-drawing letter; ascii: the character
};

struct Rendition {
  attr_t attrs;
  short pair;
  bool known;
};

struct Terminal {
  bool active = false;
  SCREEN* term = nullptr;
  bool utf8 = false;
  bool widekeys = false;        // keys read as wide characters (multibyte locale)
  bool mono = false;
  bool brightcolours = false;   // 16 colours or more: bright foregrounds as colours
  int erasechar = 127;          // the terminal's Backspace, delivered as 8
  int kbsbyte = -1;             // the one byte curses reads as KEY_BACKSPACE, if any
  Plan plans[256];
  Rendition renditions[256];
  short pairs[16][8];           // curses colour pair per foreground and background
  short nextpair = 1;
  Screen latest;                // the grid as last presented: what should show
  Screen shown;                 // what the terminal shows now
  bool shownvalid = false;      // false: the next paint draws every cell
  bool notice = false;          // the window-too-small notice is up
  bool resized = false;         // the window's size changed: readkey owes the program kResize
  std::deque<Key> keys;         // read from the terminal, not yet given to the program: the
                                // codes of a typed character, a key seen by keywaiting
  int goneanswers = 0;          // reads answered since the terminal went away
  bool hungup = false;          // a read found the terminal gone
  sigset_t oldmask;
  std::chrono::steady_clock::time_point lastpoll;   // keywaiting last looked at the terminal
};

// How often keywaiting looks at the terminal at most.
constexpr auto kPollInterval = std::chrono::milliseconds(4);

// The one real terminal (cursesbackend.cpp).
extern Terminal tty;

// ---- output (cursesoutput.cpp) ---------------------------------------------

void openiocount();
void closeiocount();

// Adds what the terminal was sent between construction and destruction to
// terminalbytes(); nested scopes count once.
class OutputCount {
 public:
  OutputCount();
  ~OutputCount();
  OutputCount(const OutputCount&) = delete;
  OutputCount& operator=(const OutputCount&) = delete;
};

void makeplans();    // how each byte is shown, for the locale and terminal in use
void keepgrid(const Screen& grid);   // tty.latest = grid, the grid's own cells only
void paint();        // shows tty.latest: the cells that changed, or the notice
bool updatesize();   // takes the window's size from the terminal; true when it changed
// The window's size again, then everything drawn anew; after a change of
// size the drawing waits for the grid the program presents for it.
void repaint();

// ---- signals and the ways out (cursessignals.cpp) --------------------------

extern volatile sig_atomic_t gotresize;
extern volatile sig_atomic_t gotstop;
extern volatile sig_atomic_t gotcont;
extern volatile sig_atomic_t restorepending;   // the terminal is in program mode

extern struct termios shellmodes;   // the terminal's modes when the backend started
extern bool haveshellmodes;
extern bool cansuspend;             // SIGTSTP was not ignored when the program started

void installhandlers();
void removehandlers();
sigset_t flagsignals();     // SIGWINCH, SIGTSTP and SIGCONT, blocked while the backend runs
void preparerestore();      // the bytes a signal handler sends to restore the terminal
void suspend(bool wholejob);
void handlesignals();       // acts on the flag signals that came in
void letsignalsin();        // lets blocked flag signals in without waiting
bool waitforinput();        // false when the terminal has gone
Key terminalgone();         // the answer to a read from a terminal that has gone
void onexit();              // the process's exit hook while the backend has run

// ---- keys (curseskeys.cpp) -------------------------------------------------

void definekeys();                        // teaches curses the sequences it lacks
std::optional<Key> nextkey(bool wait);    // the next key, waiting for it or not

}  // namespace kimo::curses
