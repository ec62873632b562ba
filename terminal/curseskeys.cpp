// The curses backend's keys: the sequences taught to curses, and the units
// curses reads turned into the program's key codes.
#include <cwchar>
#include <optional>

#include "terminal/keys.h"
#include "terminal/typing.h"
#include "terminal/cursesstate.h"   // last: brings in curses.h

namespace kimo::curses {

namespace {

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
    {"\033[Z", KEY_BTAB},
};

// An ASCII character in the program's codes: the terminal's erase
// character (whichever of DEL and ^H termios names) is Backspace, 8; the
// other of the two stays itself (^H is 8 anyway, DEL 127 is the program's
// second Delete).
Key asciikey(int c) {
  if (c == tty.erasechar) return kBackspace;
  if (c == '\n' || c == '\r') return kEnter;
  return static_cast<Key>(c);
}

// Puts a key behind those read before. ^Z, which the program has no use
// for, suspends it like other full-screen programs instead (raw mode keeps
// the terminal from doing so).
void queue(Key k) {
  if (k == kCtrlZ && cansuspend)
    suspend(true);
  else
    tty.keys.push_back(k);
}

// A typed character: ASCII as above, any other as the codes (or the bell)
// typedkeys makes of it for the text being edited, if any.
void queuecharacter(wint_t wc) {
  if (wc == 0) return;
  if (wc < 0x80) {
    queue(asciikey(static_cast<int>(wc)));
    return;
  }
  TypedKeys typed = typedkeys(static_cast<char32_t>(wc), typingroom);
  if (typed.bell && !tty.notice) beep();   // CursesBackend::bell, from inside a key read
  for (char c : typed.codes) queue(static_cast<unsigned char>(c));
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
      return tty.kbsbyte >= 0 && tty.kbsbyte < 0x80 ? asciikey(tty.kbsbyte) : kBackspace;
    case KEY_ENTER: return kEnter;
    case KEY_BTAB: return kShiftTab;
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

// Queues the keys one unit of input stands for: none, one, or the several
// codes of a transliterated character.
void translate(int kind, wint_t wc) {
  if (kind == KEY_CODE_YES) {
    if (std::optional<Key> k = functionkey(static_cast<int>(wc))) queue(*k);
  } else if (wc == 27) {
    if (std::optional<Key> k = afterescape()) queue(*k);
  } else {
    queuecharacter(wc);
  }
}

}  // namespace

void definekeys() {
  for (const KeyVariant& v : kKeyVariants)
    if (key_defined(v.sequence) == 0) define_key(v.sequence, v.code);
}

// Keys typed while the notice asks for a larger window are dropped: the
// user cannot see what they would do. A change of the window's size is
// told to a waiting read before the keys behind it.
std::optional<Key> nextkey(bool wait) {
  for (;;) {
    handlesignals();
    if (wait && tty.resized) {
      tty.resized = false;
      return kResize;
    }
    if (!tty.keys.empty()) {
      Key k = tty.keys.front();
      tty.keys.pop_front();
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
    translate(kind, wc);
  }
}

}  // namespace kimo::curses
