// The line editor and the program-wide yank list.
#include "ui/lineedit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "terminal/screen.h"
#include "terminal/typing.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

// The yank list store: entries newest first, back to back, each a length
// byte, the characters and a zero byte:
//
//   offset  size    content
//   0       1       length L (1 to 255) of the newest text
//   1       L       its characters
//   L + 1   1       0
//   L + 2   ...     the next entry, and so on; yankused bytes in all
namespace {

constexpr int kYankEntries = 8;
constexpr int kYankStore = 1024;
constexpr int kYankMaxText = 255;
constexpr int kYankLabelWidth = 32;
constexpr const char* kYankHint = "Select text to yank back, [ENTER] = copy, [ESC] = cancel";
constexpr const char* kYankEmpty = "Yank list is empty -- press [ESC]";

uint8_t yankstore[kYankStore];
int yankentries = 0;
int yankused = 0;

int yankoffset(int i) {
  int offset = 0;
  while (i-- > 0) offset += yankstore[offset] + 2;
  return offset;
}

void dropoldest() {
  --yankentries;
  yankused = yankoffset(yankentries);
}

}  // namespace

void resetyank() {
  yankentries = 0;
  yankused = 0;
}

int yankcount() { return yankentries; }

const char* yanktext(int i) {
  return reinterpret_cast<const char*>(yankstore + yankoffset(i) + 1);
}

void yankpush(const char* text, int length) {
  length = std::min(length, kYankMaxText);
  if (length <= 0) return;
  if (yankentries == kYankEntries) dropoldest();
  while (yankentries > 0 && yankused + length + 2 > kYankStore) dropoldest();
  std::memmove(yankstore + length + 2, yankstore, yankused);
  yankstore[0] = static_cast<uint8_t>(length);
  std::memcpy(yankstore + 1, text, length);
  yankstore[length + 1] = 0;
  yankused += length + 2;
  ++yankentries;
}

namespace {

// The menu shows at most the first 32 characters of each text; returns the
// longest shown label.
int yanklabels(char shown[][kYankLabelWidth + 1], const char* labels[]) {
  int w = 0;
  for (int i = 0; i < yankentries; ++i) {
    const char* text = yanktext(i);
    int len = std::min(slength(text), kYankLabelWidth);
    std::memcpy(shown[i], text, len);
    shown[i][len] = 0;
    labels[i] = shown[i];
    w = std::max(w, len);
  }
  return w;
}

}  // namespace

int yankback(char* buffer, int max) {
  if (yankentries == 0) {
    msgbox(-1, -1, {kYankEmpty}, msgframeattr, msgtextattr);
    getkey();
    return -1;
  }
  char shown[kYankEntries][kYankLabelWidth + 1];
  const char* labels[kYankEntries];
  const char* hints[kYankEntries];
  std::fill(hints, hints + yankentries, kYankHint);
  int w = yanklabels(shown, labels);
  int chosen = menu(screencols - w - 4, 0, 0, Lines(labels, yankentries), nullptr,
                    Lines(hints, yankentries), screenattr);
  if (chosen < 0) return -1;
  // A text longer than the field may grow is cut to max characters: the
  // caller's buffer holds max + 1 bytes and the record has no room for more.
  int len = std::min(slength(yanktext(chosen)), std::max(max, 0));
  std::memcpy(buffer, yanktext(chosen), len);
  buffer[len] = 0;
  return len;
}

namespace {

// One editing session: the caller's text and where its window stands.
struct Edit {
  int x, y;
  char* text;
  int width, max, linemode;
  int len, pos, left;
  bool changed, redraw, done;
};

// A text taken from a record may hold tabs, backspaces or carriage
// returns: they show as one blank each, like every other byte, so the
// cursor column stays that of its character.
void drawwindow(const Edit& e) {
  moveto(e.x, e.y);
  int shown = putcells(e.text + e.left, std::clamp(e.len - e.left, 0, e.width));
  for (; shown < e.width; ++shown) putcell(' ');
}

void removeat(Edit& e, int i) {
  std::memmove(e.text + i, e.text + i + 1, e.len - i);
  --e.len;
}

void insertat(Edit& e, Key key) {
  std::memmove(e.text + e.pos + 1, e.text + e.pos, e.len - e.pos + 1);
  e.text[e.pos++] = static_cast<char>(key);
  ++e.len;
  if (e.pos - e.left == e.width) ++e.left;
  e.redraw = e.changed = true;
}

void backspace(Edit& e) {
  removeat(e, --e.pos);
  if (e.pos < e.left) e.left = std::max(e.left - 5, 0);
  // The five-character step back would put the cursor outside a window
  // narrower than six cells.
  if (e.pos - e.left >= e.width) e.left = e.pos - e.width + 1;
  e.redraw = e.changed = true;
}

void cuttext(Edit& e, int from) {
  yankpush(e.text + from, e.len - from);
  e.text[from] = 0;
  e.len = e.pos = from;
  if (from == 0) e.left = 0;
  e.redraw = e.changed = true;
}

void yank(Edit& e) {
  int len = yankback(e.text, e.max);
  if (len >= 0) {
    setattr(editattr);   // the menu or the box left its own attribute
    e.len = len;
    e.pos = e.left = 0;
    e.redraw = e.changed = true;
  }
  e.done = true;
}

bool endingkey(Key key, int linemode) {
  switch (key) {
    case kEnter: case kEsc: case kUp: case kDown: case kCtrlN: case kCtrlP:
    case kPgUp: case kPgDn: case kCtrlV: case kCtrlR: case kCtrlX:
      return true;
    case kF1:
      return linemode == 0;
    case kCtrlO: case kCtrlBackslash: case kCtrlD:
      return linemode != 0;
    default:
      return false;
  }
}

// Cursor movement; false when the key is not one of these or is not
// allowed here, so the later keys of the table get their turn.
bool movekey(Edit& e, Key key) {
  if ((key == kRight || key == kCtrlF) && e.pos < e.len) {
    if (++e.pos - e.left == e.width) {
      ++e.left;
      e.redraw = true;
    }
  } else if ((key == kLeft || key == kCtrlB) && e.pos > 0) {
    if (--e.pos < e.left) {
      --e.left;
      e.redraw = true;
    }
  } else if (key == kHome || key == kCtrlA) {
    e.redraw = e.left != 0;
    e.pos = e.left = 0;
  } else if (key == kEnd || key == kCtrlE) {
    e.pos = e.len;
    e.left = std::max(e.len - e.width + 1, 0);
    e.redraw = true;
  } else {
    return false;
  }
  return true;
}

// The keys in the order they are tested; a key whose condition fails falls
// through to the later ones (DEL at the end of the text is not typed).
void editkey(Edit& e, Key key) {
  if (movekey(e, key)) return;
  if (key == kBackspace && e.pos > 0) {
    backspace(e);
  } else if ((key == kDel || key == kDelChar) && e.pos < e.len) {
    removeat(e, e.pos);
    e.redraw = e.changed = true;
  } else if (key == kCtrlU) {
    cuttext(e, 0);
  } else if (key == kCtrlK) {
    cuttext(e, e.pos);
  } else if (key == kCtrlY) {
    yank(e);
  } else if (endingkey(key, e.linemode)) {
    setattr(fieldattr);
    e.pos = e.left = 0;
    e.redraw = e.done = true;
  } else if (key >= 32 && key <= 255 && key != kDelChar && e.len < e.max) {
    insertat(e, key);
  }
}

}  // namespace

Key editline(int x, int y, char* text, int width, int max, int* changed, int linemode) {
  Edit e{.x = x, .y = y, .text = text, .width = width, .max = max, .linemode = linemode,
         .len = slength(text), .pos = 0, .left = 0,
         .changed = false, .redraw = true, .done = false};
  moveto(x, y);
  setattr(editattr);
  for (int i = 0; i < width; ++i) putcell(' ');
  Key key = 0;
  for (;;) {
    if (e.redraw) drawwindow(e);
    e.redraw = false;
    if (e.done) break;
    moveto(x + e.pos - e.left, y);
    {
      // What a typed character that code page 437 lacks may enter.
      TypingRoom room(std::max(e.max - e.len, 0));
      key = getkey();
    }
    editkey(e, key);
  }
  if (changed) *changed = e.changed ? 1 : 0;
  return key;
}

}  // namespace kimo
