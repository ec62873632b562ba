// The real backend: the cell grid on a terminal through ncursesw, key
// sequences turned into the program's key codes, and the terminal kept sane
// on every way out.
#include "terminal/cursesbackend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include "terminal/keys.h"
#include "terminal/screen.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

// Last: curses.h and term.h define many macros with plain names.
#include <curses.h>
#include <term.h>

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

void openiocount() {
  if (iocountfd >= 0) return;
  iocountfd = open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
  if (iocountfd < 0) iocountfd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
}

void closeiocount() {
  if (iocountfd >= 0) close(iocountfd);
  iocountfd = -1;
}

// Adds what the terminal was sent between construction and destruction;
// nested scopes count once.
class OutputCount {
 public:
  OutputCount() {
    if (depth++ == 0) from = writtenbythread();
  }
  ~OutputCount() {
    if (--depth != 0 || from < 0) return;
    long long to = writtenbythread();
    if (to >= from) outputbytes += static_cast<size_t>(to - from);
  }
  OutputCount(const OutputCount&) = delete;
  OutputCount& operator=(const OutputCount&) = delete;

 private:
  static inline int depth = 0;
  static inline long long from = -1;
};

}  // namespace

size_t terminalbytes() { return outputbytes; }

// ---- code page 437 ---------------------------------------------------------

namespace {

constexpr char32_t kGlyphs[256] = {
    // 0x00: the PC shows NUL as a blank and 0x01 to 0x1F as pictures.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 to 0x7E: ASCII.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    0x2302,  // 0x7F: the house
    // 0x80: accented letters, currency.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades and box drawing.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters and mathematics.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Where neither the locale nor the line-drawing set can show a byte: a
// plain ASCII look-alike, 16 bytes per line.
constexpr char kAsciiLookalike[] =
    " oo******oo*****"
    "><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFOOd8fen"
    "=+><()/~o..vn2# ";
static_assert(sizeof kAsciiLookalike == 257);

// The curses line-drawing letter (acsc) for a byte, or 0: the box-drawing
// range 0xB0 to 0xDF and a few symbols.
char acsletter(uint8_t byte) {
  static constexpr char kBoxRange[] =
      "aaaxuuukkuxkjjjk"
      "mvwtqnttmlvwtqnv"
      "vwwmmllnnjl00000";
  static_assert(sizeof kBoxRange == 49);
  if (byte >= 0xB0 && byte <= 0xDF) return kBoxRange[byte - 0xB0];
  switch (byte) {
    case 0x04: return '`';  // diamond
    case 0x07: return '~';  // bullet
    case 0x18: return '-';  // arrows
    case 0x19: return '.';
    case 0x1A: return '+';
    case 0x1B: return ',';
    case 0x9C: return '}';  // pound sign
    case 0xE3: return '{';  // pi
    case 0xF1: return 'g';  // plus/minus
    case 0xF2: return 'z';  // greater or equal
    case 0xF3: return 'y';  // less or equal
    case 0xF8: return 'f';  // degree
    case 0xF9: return '~';
    case 0xFA: return '~';
    case 0xFE: return '0';
    default: return 0;
  }
}

}  // namespace

char32_t cp437glyph(uint8_t byte) { return kGlyphs[byte]; }

int cp437byte(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  for (int b = 0x80; b < 0x100; ++b)
    if (kGlyphs[b] == ch) return b;
  return -1;
}

// ---- the terminal's state ----------------------------------------------------

namespace {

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
  std::optional<Key> pending;   // a key seen by keywaiting, not yet read
  int goneanswers = 0;          // reads answered since the terminal went away
  sigset_t oldmask;
};

Terminal tty;

// ---- signals -----------------------------------------------------------------
//
// SIGWINCH, SIGTSTP and SIGCONT only set a flag; they are blocked except
// while the backend waits for input, so they are acted on between two
// complete screen updates. The ending signals and crashes restore the
// terminal at once with bytes prepared in advance, then end the process the
// way the signal would have.

volatile sig_atomic_t gotresize = 0;
volatile sig_atomic_t gotstop = 0;
volatile sig_atomic_t gotcont = 0;
volatile sig_atomic_t restorepending = 0;   // the terminal is in program mode

char restorebytes[512];
size_t restorelength = 0;
struct termios shellmodes;
bool haveshellmodes = false;

constexpr int kFlagSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousaction[NSIG];
bool handlersinstalled = false;
bool cansuspend = false;   // SIGTSTP was not ignored when the program started
alignas(16) char altstack[64 * 1024];

void restorefromsignal() {
  if (!restorepending) return;
  restorepending = 0;
  if (restorelength && write(STDOUT_FILENO, restorebytes, restorelength) < 0) {
    // Nothing more can be done for a terminal that is gone.
  }
  if (haveshellmodes) tcsetattr(STDOUT_FILENO, TCSANOW, &shellmodes);
}

void onflagsignal(int sig) {
  if (sig == SIGWINCH) gotresize = 1;
  if (sig == SIGTSTP) gotstop = 1;
  if (sig == SIGCONT) gotcont = 1;
}

void onendsignal(int sig) {
  int saved = errno;
  restorefromsignal();
  // SA_RESETHAND put the default action back: deliver the signal again
  // once this handler returns.
  raise(sig);
  errno = saved;
}

void oncrash(int sig, siginfo_t* info, void*) {
  int saved = errno;
  restorefromsignal();
  sigaction(sig, &previousaction[sig], nullptr);
  // A real fault happens again when the handler returns and reaches the
  // previous handler (the sanitizer's or the default); a sent one is sent on.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
  errno = saved;
}

#if defined(__SANITIZE_ADDRESS__)
void onsanitizerdeath() { restorefromsignal(); }
#endif

void installhandlers() {
  if (handlersinstalled) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t mine{};
    mine.ss_sp = altstack;
    mine.ss_size = sizeof altstack;
    sigaltstack(&mine, nullptr);
  }
  // An ending signal the program was started with ignored (nohup) stays
  // ignored, and so does SIGTSTP: a parent that ignores it for the program
  // could not continue it.
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onflagsignal;
  for (int sig : kFlagSignals) {
    sigaction(sig, nullptr, &previousaction[sig]);
    if (sig != SIGTSTP || previousaction[sig].sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
  cansuspend = previousaction[SIGTSTP].sa_handler != SIG_IGN;
  sa.sa_handler = onendsignal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kEndSignals) {
    sigaction(sig, nullptr, &previousaction[sig]);
    if (previousaction[sig].sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
  struct sigaction crash{};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = oncrash;
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kCrashSignals) sigaction(sig, &crash, &previousaction[sig]);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previousaction[SIGPIPE]);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(onsanitizerdeath);
#endif
  handlersinstalled = true;
}

void removehandlers() {
  if (!handlersinstalled) return;
  for (int sig : kFlagSignals) sigaction(sig, &previousaction[sig], nullptr);
  for (int sig : kEndSignals) sigaction(sig, &previousaction[sig], nullptr);
  for (int sig : kCrashSignals) sigaction(sig, &previousaction[sig], nullptr);
  sigaction(SIGPIPE, &previousaction[SIGPIPE], nullptr);
  handlersinstalled = false;
}

sigset_t flagsignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFlagSignals) sigaddset(&set, sig);
  return set;
}

// The mask to wait with: the flag signals let in.
sigset_t waitmask() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig : kFlagSignals) sigdelset(&mask, sig);
  return mask;
}

// A terminfo string without its padding marks, appended to the restore bytes.
void addrestore(const char* capname) {
  char* s = tigetstr(capname);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  for (; *s; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* end = std::strchr(s, '>');
      if (end) {
        s = const_cast<char*>(end);
        continue;
      }
    }
    if (restorelength < sizeof restorebytes) restorebytes[restorelength++] = *s;
  }
}

void preparerestore() {
  restorelength = 0;
  for (const char* cap : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) addrestore(cap);
}

// ---- drawing -----------------------------------------------------------------

void makeplans() {
  for (int b = 0; b < 256; ++b) {
    Plan& p = tty.plans[b];
    auto wc = static_cast<wchar_t>(kGlyphs[b]);
    bool showable = false;
    if (tty.utf8) {
      showable = wcwidth(wc) == 1;
    } else if (kGlyphs[b] >= 0xA0) {
      char buf[MB_LEN_MAX];
      std::mbstate_t state{};
      showable = std::wcrtomb(buf, wc, &state) != static_cast<size_t>(-1);
    }
    if (b >= 0x20 && b < 0x7F) p = {Plan::ascii, 0, static_cast<char>(b)};
    else if (showable) p = {Plan::wide, wc, 0};
    else if (char letter = acsletter(static_cast<uint8_t>(b)); letter && !tty.utf8)
      p = {Plan::acs, 0, letter};
    else p = {Plan::ascii, 0, kAsciiLookalike[b]};
  }
}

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

// Shows the latest grid; only the cells that differ from what the terminal
// shows are drawn, all of them after a repaint or the notice.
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
  int maxy = std::min(kScreenRows, LINES);
  int maxx = std::min(kScreenCols, COLS);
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

void updatesize() {
  struct winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS))
    resizeterm(ws.ws_row, ws.ws_col);
}

// Everything drawn again from what should be showing (the latest grid,
// which may have changed while the notice was up).
void repaint() {
  updatesize();
  clearok(curscr, TRUE);
  tty.shownvalid = false;
  tty.notice = false;
  paint();
}

// Suspending: the terminal is given back, the process stops, and on its
// return the screen is taken again and drawn whole. The ^Z key stops the
// whole job, as the terminal would have without raw mode (a program started
// through make or a script must not leave its parent holding the terminal);
// a SIGTSTP from outside stops only this process, the one it was sent to.
// In an orphaned process group the kernel discards the stop and the screen
// simply comes back.
void suspend(bool wholejob) {
  endwin();
  restorepending = 0;
  struct sigaction dfl{}, mine{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  if (wholejob) kill(0, SIGTSTP);
  else raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  // The SIGCONT that woke us is waiting behind the mask: this resumption
  // takes care of it.
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  struct timespec zero{0, 0};
  sigtimedwait(&cont, nullptr, &zero);
  gotcont = 0;
  restorepending = 1;
  reset_prog_mode();
  repaint();
}

void handlesignals() {
  if (gotstop) {
    gotstop = 0;
    suspend(false);
  }
  if (gotcont) {
    // Stopped and continued by someone else: the shell may have changed the
    // terminal in between.
    gotcont = 0;
    reset_prog_mode();
    repaint();
  }
  if (gotresize) {
    gotresize = 0;
    repaint();
  }
}

// Lets blocked flag signals in without waiting.
void letsignalsin() {
  sigset_t mask = waitmask();
  struct timespec zero{0, 0};
  ppoll(nullptr, 0, &zero, &mask);
}

// Waits for input or a flag signal. False when the terminal has gone: it
// is called only when curses has nothing to read, and a hung-up terminal
// reports itself readable (every read then ends at once with nothing), so
// the hang-up bits count whether or not POLLIN comes with them.
bool waitforinput() {
  struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
  sigset_t mask = waitmask();
  int n = ppoll(&pfd, 1, nullptr, &mask);
  return !(n > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

// How many reads a terminal that has gone away is answered with Esc: enough
// for the program to leave any dialogue and end from the opening menu in
// the usual way. A program that still reads keys after that (the browser
// answers Esc with its main menu, and a given-up menu with the browser) is
// waiting for a user who is not there any more; it ends at once. Every
// record it stored is already on disk, and its index is rebuilt at the next
// opening, as after any abnormal end.
constexpr int kGoneAnswers = 100;

Key terminalgone() {
  if (++tty.goneanswers > kGoneAnswers) std::exit(1);
  return kEsc;
}

// ---- keys ----------------------------------------------------------------------

// Sequences that terminals send for the keys the program knows, taught to
// curses where the terminal's description lacks them: xterm in both cursor
// modes, tmux and screen, rxvt, the Linux console.
struct KeyVariant {
  const char* sequence;
  int code;
};
constexpr KeyVariant kKeyVariants[] = {
    {"\033[A", KEY_UP},    {"\033[B", KEY_DOWN},  {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP},    {"\033OB", KEY_DOWN},  {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME},  {"\033OH", KEY_HOME},  {"\033[1~", KEY_HOME},  {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END},   {"\033OF", KEY_END},   {"\033[4~", KEY_END},   {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC},   {"\033[3~", KEY_DC},   {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)},  {"\033[11~", KEY_F(1)}, {"\033[[A", KEY_F(1)}, {"\033OM", KEY_ENTER},
};

void definekeys() {
  for (const KeyVariant& v : kKeyVariants)
    if (key_defined(v.sequence) == 0) define_key(v.sequence, v.code);
}

// A typed character in the program's codes: the terminal's erase
// character (whichever of DEL and ^H termios names) is Backspace, 8; the
// other of the two stays itself (^H is 8 anyway, DEL 127 is the program's
// second Delete); characters beyond ASCII come as their code page 437 byte
// or not at all.
std::optional<Key> characterkey(wint_t wc) {
  if (wc == 0) return std::nullopt;
  if (static_cast<int>(wc) == tty.erasechar) return kBackspace;
  if (wc == '\n' || wc == '\r') return kEnter;
  if (wc < 0x80) return static_cast<Key>(wc);
  int byte = cp437byte(static_cast<char32_t>(wc));
  if (byte < 0) return std::nullopt;
  return static_cast<Key>(byte);
}

// A curses function key in the program's codes; nullopt for keys the
// program has no use for.
std::optional<Key> functionkey(int code) {
  switch (code) {
    case KEY_UP: return kUp;
    case KEY_DOWN: return kDown;
    case KEY_LEFT: return kLeft;
    case KEY_RIGHT: return kRight;
    case KEY_HOME: case KEY_A1: case KEY_FIND: return kHome;
    case KEY_END: case KEY_C1: case KEY_SELECT: return kEnd;
    case KEY_PPAGE: case KEY_A3: return kPgUp;
    case KEY_NPAGE: case KEY_C3: return kPgDn;
    case KEY_IC: return kIns;
    case KEY_DC: return kDel;
    case KEY_BACKSPACE:
      // The terminal description's idea of Backspace; termios decides.
      return tty.kbsbyte >= 0 ? characterkey(static_cast<wint_t>(tty.kbsbyte)) : kBackspace;
    case KEY_ENTER: return kEnter;
    default: break;
  }
  // F1 to F10 are 256 plus scan codes 0x3B to 0x44, F11 and F12 0x85, 0x86.
  if (code >= KEY_F(1) && code <= KEY_F(10)) return static_cast<Key>(kF1 + code - KEY_F(1));
  if (code == KEY_F(11)) return static_cast<Key>(0x185);
  if (code == KEY_F(12)) return static_cast<Key>(0x186);
  return std::nullopt;
}

// One unit of input from curses without waiting; false when none is there.
// kind is KEY_CODE_YES for a function key (code in wc) or OK for a
// character. Locales with multibyte characters are read as wide
// characters; in single-byte locales a byte is turned into its character
// by the locale's own table (in the C locale the bytes above 0x7F have none
// and are dropped).
bool fetch(int& kind, wint_t& wc) {
  if (tty.widekeys) {
    kind = wget_wch(stdscr, &wc);
    return kind != ERR;
  }
  int c = wgetch(stdscr);
  if (c == ERR) return false;
  if (c >= KEY_MIN) {
    kind = KEY_CODE_YES;
    wc = static_cast<wint_t>(c);
  } else {
    kind = OK;
    wint_t w = c < 0x80 ? static_cast<wint_t>(c) : btowc(c);
    wc = w == WEOF ? 0 : w;
  }
  return true;
}

// Gives a unit back to curses, to be read again next.
void giveback(int kind, wint_t wc) {
  if (kind == KEY_CODE_YES || wc < 0x80) ungetch(static_cast<int>(wc));
  else if (tty.widekeys) unget_wch(static_cast<wchar_t>(wc));
  else if (int byte = wctob(wc); byte != EOF) ungetch(static_cast<unsigned char>(byte));
}

// After a lone Esc: the rest of a sequence that curses did not know (CSI
// or SS3, such as a modified arrow) is thrown away instead of arriving as
// Esc and letters; anything else is put back to be the next key.
std::optional<Key> afterescape() {
  int kind;
  wint_t wc;
  if (!fetch(kind, wc)) return kEsc;
  if (kind == OK && wc == '[') {
    while (fetch(kind, wc) && kind == OK && wc >= 0x20 && wc <= 0x3F) {
    }
    return std::nullopt;
  }
  if (kind == OK && wc == 'O') {
    fetch(kind, wc);
    return std::nullopt;
  }
  giveback(kind, wc);
  return kEsc;
}

std::optional<Key> translate(int kind, wint_t wc) {
  if (kind == KEY_CODE_YES) return functionkey(static_cast<int>(wc));
  if (wc == 27) return afterescape();
  return characterkey(wc);
}

// The next key, waiting for it or not. Keys typed while the notice asks for
// a larger window are dropped: the user cannot see what they would do.
std::optional<Key> nextkey(bool wait) {
  for (;;) {
    handlesignals();
    if (tty.pending) {
      Key k = *tty.pending;
      tty.pending.reset();
      if (!tty.notice) return k;
      continue;
    }
    int kind;
    wint_t wc;
    if (!fetch(kind, wc)) {
      if (!wait) return std::nullopt;
      if (!waitforinput()) return terminalgone();
      continue;
    }
    tty.goneanswers = 0;
    if (kind == KEY_CODE_YES && wc == KEY_RESIZE) {
      repaint();
      continue;
    }
    std::optional<Key> k = translate(kind, wc);
    // ^Z, which the program has no use for, suspends it like other
    // full-screen programs (raw mode keeps the terminal from doing so).
    if (k == kCtrlZ && cansuspend) {
      suspend(true);
      continue;
    }
    if (k && !tty.notice) return k;
  }
}

void onexit() {
  if (tty.active) {
    endwin();
    restorepending = 0;
  }
}

}  // namespace

// ---- the backend -----------------------------------------------------------------

const char* terminalproblem() {
  static char message[200];
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "needs a terminal for its input and output";
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == 0) return "needs the terminal type in TERM";
    std::snprintf(message, sizeof message, "does not know the terminal type \"%s\"", type);
    return message;
  }
  del_curterm(cur_term);
  return nullptr;
}

void CursesBackend::start() {
  if (tty.active) return;
  std::setlocale(LC_ALL, "");
  tty.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tty.widekeys = MB_CUR_MAX > 1;
  haveshellmodes = tcgetattr(STDOUT_FILENO, &shellmodes) == 0;
  tty.erasechar = haveshellmodes && shellmodes.c_cc[VERASE] != _POSIX_VDISABLE
                     ? shellmodes.c_cc[VERASE]
                     : 127;
  // Our handlers go in before curses starts, so that curses leaves these
  // signals to us.
  installhandlers();
  sigset_t block = flagsignals();
  sigprocmask(SIG_BLOCK, &block, &tty.oldmask);
  static bool exithook = false;
  if (!exithook) exithook = std::atexit(onexit) == 0;

  openiocount();
  OutputCount counting;
  tty.term = newterm(nullptr, stdout, stdin);
  if (tty.term == nullptr) {
    // terminalproblem() was asked first; without a terminal there is nothing
    // to show on, and the program runs blind to its end.
    sigprocmask(SIG_SETMASK, &tty.oldmask, nullptr);
    removehandlers();
    closeiocount();
    return;
  }
  set_term(tty.term);
  // LINES and COLUMNS left in the environment by a shell may be stale; the
  // window's own size counts.
  updatesize();
  set_escdelay(25);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  const char* nocolour = std::getenv("NO_COLOR");
  tty.mono = !has_colors() || (nocolour && *nocolour);
  if (!tty.mono && start_color() != OK) tty.mono = true;
  tty.brightcolours = !tty.mono && COLORS >= 16;
  std::memset(tty.pairs, 0, sizeof tty.pairs);
  tty.nextpair = 1;
  for (Rendition& r : tty.renditions) r.known = false;
  definekeys();
  const char* kbs = tigetstr("kbs");
  tty.kbsbyte = kbs && kbs != reinterpret_cast<char*>(-1) && kbs[0] && !kbs[1]
                    ? static_cast<unsigned char>(kbs[0])
                    : -1;
  makeplans();
  preparerestore();
  for (auto& row : tty.shown.cells)
    for (auto& cell : row) cell = {' ', 0x07};
  tty.shown.cursorx = tty.shown.cursory = 0;
  tty.latest = tty.shown;
  tty.shownvalid = false;
  tty.notice = false;
  tty.pending.reset();
  tty.goneanswers = 0;
  gotresize = 0;
  gotstop = 0;
  gotcont = 0;
  tty.active = true;
  restorepending = 1;
}

void CursesBackend::stop() {
  if (!tty.active) return;
  tty.active = false;
  {
    OutputCount counting;
    endwin();
  }
  restorepending = 0;
  delscreen(tty.term);
  tty.term = nullptr;
  removehandlers();
  sigprocmask(SIG_SETMASK, &tty.oldmask, nullptr);
  closeiocount();
}

void CursesBackend::present(const Screen& grid) {
  if (!tty.active) return;
  OutputCount counting;
  tty.latest = grid;
  handlesignals();
  paint();
}

bool CursesBackend::keywaiting() {
  if (!tty.active) return false;
  OutputCount counting;
  letsignalsin();
  if (tty.pending && !tty.notice) return true;
  tty.pending = nextkey(false);
  return tty.pending.has_value();
}

Key CursesBackend::readkey() {
  if (!tty.active) return kEsc;
  OutputCount counting;
  return *nextkey(true);
}

}  // namespace kimo
