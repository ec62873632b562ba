// The menu: a framed list with a bar, hot keys, hints and whole-page scrolling.
#include "ui/menu.h"

#include <algorithm>

#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {

namespace {

constexpr const char* kMoreMark = "--more--";
constexpr int kMoreWidth = 8;

// Everything one menu call works with; lives on the caller's stack.
struct MenuState {
  Lines labels;
  const Key* hotkeys;
  Lines hints;
  int n, w, v;
  int x, y;
  int top, selected;
};

// n, w and v, then the corner; the marks must fit inside the frame line
// when the list is cut into pages.
void placemenu(MenuState& m, int x, int y) {
  m.n = static_cast<int>(m.labels.size());
  m.w = 0;
  for (const char* label : m.labels) m.w = std::max(m.w, slength(label));
  m.v = std::min(m.n, screenrows - 9);
  if (m.n > m.v) m.w = std::max(m.w, kMoreWidth);
  // Labels made from files (field names, hot list entries) may be longer
  // than the layout is wide: they are shown cut, so that the frame stays on
  // the screen and no label runs on into the next row.
  m.w = std::min(m.w, std::max(screencols - 4 - std::max(x, 0), 1));
  m.x = x < 0 ? std::max(screencols / 2 - 1 - (m.w + 4) / 2, 0) : x;
  m.y = y < 0 ? screenrows / 2 - (m.v + 2) / 2 : y;
}

void putlabel(const MenuState& m, int i, uint8_t attr) {
  setattr(attr);
  moveto(m.x + 2, m.y + 1 + i - m.top);
  putcells(m.labels[i], m.w);
}

void drawmenu(const MenuState& m) {
  setattr(menuframeattr);
  drawbox(m.x, m.y, m.x + m.w + 4, m.y + m.v + 2);
  for (int i = m.top; i < m.top + m.v && i < m.n; ++i) putlabel(m, i, menuitemattr);
  setattr(menumoreattr);
  if (m.top > 0) {
    moveto(m.x + 2, m.y);
    putstr(kMoreMark);
  }
  if (m.n - m.top > m.v) {
    moveto(m.x + 2, m.y + m.v + 1);
    putstr(kMoreMark);
  }
}

// Only the first v hot keys count: a page never offers more entries.
int findhotkey(const MenuState& m, Key key) {
  if (!m.hotkeys) return -1;
  for (int i = 0; i < m.v && m.hotkeys[i] != 0; ++i)
    if (m.hotkeys[i] == key) return i;
  return -1;
}

void moveup(MenuState& m) {
  if (--m.selected < 0) {
    m.selected = m.n - 1;
    if (m.n > m.v) m.top = ((m.n - 1) / m.v) * m.v;
  } else if (m.selected < m.top) {
    m.top -= m.v;
  }
}

void movedown(MenuState& m) {
  if (++m.selected >= m.n) {
    m.selected = 0;
    m.top = 0;
  } else if (m.selected - m.top >= m.v) {
    m.top += m.v;
  }
}

constexpr int kStay = -2;   // the key moved the bar or did nothing: go on

// Acts on one key; returns the menu's result, or kStay.
int menukey(MenuState& m, Key key) {
  switch (key) {
    case kEsc: case kLeft: case ':':
      return -1;
    case kEnter: case kRight:
      return m.selected;
    case kUp: case kCtrlP:
      moveup(m);
      return kStay;
    case kDown: case kCtrlN:
      movedown(m);
      return kStay;
    default: {
      int hit = findhotkey(m, key);
      if (hit >= 0) m.selected = hit;
      return hit >= 0 ? hit : kStay;
    }
  }
}

Key readmenukey(const MenuState& m) {
  putlabel(m, m.selected, menubarattr);
  if (m.selected < static_cast<int>(m.hints.size())) showhint(hintrow(), m.hints[m.selected]);
  moveto(m.x, m.y);
  Key key = getkey();
  if (key >= 'A' && key <= 'Z') key = static_cast<Key>(key - 'A' + 'a');
  putlabel(m, m.selected, menuitemattr);
  return key;
}

}  // namespace

int menu(int x, int y, int initial, Lines labels, const Key* hotkeys, Lines hints,
         uint8_t eraseattr) {
  MenuState m{.labels = labels, .hotkeys = hotkeys, .hints = hints, .n = 0, .w = 0, .v = 0,
              .x = 0, .y = 0, .top = 0, .selected = initial};
  placemenu(m, x, y);
  drawmenu(m);
  int result;
  do {
    int oldtop = m.top;
    result = menukey(m, readmenukey(m));
    if (m.top != oldtop) drawmenu(m);
  } while (result == kStay);
  setattr(eraseattr);
  clearbox(m.x, m.y, m.x + m.w + 4, m.y + m.v + 2);
  return result;
}

}  // namespace kimo
