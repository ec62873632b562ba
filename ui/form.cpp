// The record form: labelled fields in a frame over a record block, and the block operations.
#include "ui/form.h"

#include <algorithm>
#include <cstring>

#include "db/dbfile.h"
#include "terminal/screen.h"
#include "ui/lineedit.h"
#include "ui/palette.h"

namespace kimo {

namespace {

// The fields of a block may fill it up to the status byte.
constexpr int kFieldsRoom = kStatusOffset;
// Rows of a form that scrolls: in the small layout only, when more fields
// than this are given.
constexpr int kSmallRows = 10;

constexpr const char* kHelpLines[] = {
    "Editor keys -- ~[^X]~ denotes ~[control]~ + ~[X]",
    " ",
    "~[^F][^B]~   move cursor left/right    (or ~[arrows]~)",
    "~[^A][^E]~   move to beg./end of line",
    "~[^N][^P]~   move to next/prev. field  (or ~[arrows]~)",
    "~[^V][^R]~   move to next/prev. record (or ~[PgUp/Dn]~)",
    "~[DEL][<--]~ delete character / char left",
    "~[^U][^K]~   delete current field (to end of line)",
    "~[^X]~       undo (restore original content)",
    "~[^Y]~       paste deleted text from clipboard",
};

struct Form {
  int x, y, width;
  Lines labels;
  char* block;
  int n, maxname, visible, valuewidth;
  int top, current;
  int offsets[kMaxFields + 1];   // offsets[n] is used: the bytes the fields take
};

void layout(Form& f, int x, int y, int width) {
  f.n = std::min(static_cast<int>(f.labels.size()), kMaxFields);
  f.maxname = 0;
  for (const char* label : f.labels) f.maxname = std::max(f.maxname, slength(label));
  f.visible = f.n > kSmallRows && screenrows < kScreenRows ? kSmallRows : f.n;
  if (width < 0) {
    width = screencols;
    x = -1;
  }
  if (x < 0) x = std::max(0, screencols / 2 - 1 - width / 2);
  if (y < 0) y = std::max(0, screenrows / 2 - (f.visible + 2) / 2);
  f.x = x;
  f.y = y;
  f.width = width;
  // A database's field names come from its header and may be longer than
  // the frame is wide: they are shown cut, so that every value keeps at
  // least one column inside the frame.
  f.maxname = std::min(f.maxname, std::max(width - 10, 0));
  f.valuewidth = std::max(width - f.maxname - 9, 1);
  f.top = f.current = 0;
}

int valuecolumn(const Form& f) { return f.x + 6 + f.maxname; }

// The end of the field at offset o: its newline, or the status byte. A
// block with fewer newlines than fields (a damaged record, a template made
// by hand) has its last fields end at the status byte: the form never takes
// the status byte or the final newline for field text, so editing cannot
// change them.
int fieldend(const char* block, int o) {
  while (o < kFieldsRoom && block[o] != '\n') ++o;
  return o;
}

// Walks every field (shown or not) to refresh the offsets and used. The
// offsets count newlines, as fieldoffset does.
void measure(Form& f) {
  int o = 0;
  for (int k = 0; k < f.n; ++k) {
    f.offsets[k] = o;
    o = std::min(fieldend(f.block, o) + 1, kFieldsRoom);
  }
  f.offsets[f.n] = o;
}

// The shown fields cut to the value width; a stray zero byte ends what is
// shown.
void drawvalues(Form& f) {
  measure(f);
  setattr(fieldattr);
  for (int k = f.top; k < f.top + f.visible; ++k) {
    int o = f.offsets[k];
    moveto(valuecolumn(f), f.y + 1 + k - f.top);
    putcells(f.block + o, std::min(fieldend(f.block, o) - o, f.valuewidth));
  }
}

void drawform(Form& f) {
  setattr(formframeattr);
  drawbox(f.x, f.y, f.x + f.width, f.y + f.visible + 2);
  setattr(formnameattr);
  for (int i = 0; i < f.visible; ++i) {
    moveto(f.x + 3, f.y + 1 + i);
    putcells(f.labels[f.top + i], f.maxname);
    moveto(f.x + 3 + f.maxname, f.y + 1 + i);
    putstr(" : ");
  }
  drawvalues(f);
}

// Edits the current field in place; keeps the offsets and used current.
// The line may reach 1022 - used characters (the editor holds a yanked
// text to that limit too), so the fields never grow into the status byte.
// The offsets are measured again rather than moved by the difference: in a
// block with too few newlines the field that ends at the status byte does
// not move with the others.
Key editcurrent(Form& f, int linemode) {
  char line[kBlockSize + 1];
  int used = f.offsets[f.n];
  int offset = f.offsets[f.current];
  int oldlength = getfield(f.block, offset, kFieldsRoom - offset, line);
  int changed = 0;
  Key key = editline(valuecolumn(f), f.y + 1 + f.current - f.top, line, f.valuewidth,
                     kFieldsRoom - used, &changed, linemode);
  if (!changed) return key;
  putfield(f.block, offset, used, line, oldlength);
  measure(f);
  return key;
}

// Returns whether the form must be drawn again.
bool nextfield(Form& f) {
  bool redraw = false;
  if (++f.current >= f.n) {
    f.current = 0;
    redraw = f.top != 0;
    f.top = 0;
  }
  if (f.current >= f.top + f.visible) {
    f.top = f.n - f.visible;
    redraw = true;
  }
  return redraw;
}

bool previousfield(Form& f) {
  bool redraw = false;
  if (--f.current < 0) {
    f.current = f.n - 1;
    f.top = f.n - f.visible;
    redraw = f.top != 0;
  }
  if (f.current < f.top) {
    f.top = 0;
    redraw = true;
  }
  return redraw;
}

void afterhelp(const FormSpec& setup) {
  editorhelp();
  setattr(screenattr);
  clearscreen();
  if (setup.statusline)
    setup.statusline(setup.statusrecord);
  else
    showhint(hintrow(), lasthint);
}

// ^D in linemode: the current line goes, the lines below move up and an
// empty line becomes the last. Deleting before adding the empty line keeps
// a block whose fields fill it from touching the status byte.
void deleteline(Form& f) {
  deletefield(f.block, f.current);
  int o = fieldoffset(f.block, f.n - 1);
  if (o < kFieldsRoom) f.block[o] = '\n';
}

bool actonkey(Form& f, Key key, const FormSpec& setup) {
  switch (key) {
    case kEnter:
    case kDown:
    case kCtrlN: return nextfield(f);
    case kUp:
    case kCtrlP: return previousfield(f);
    case kF1: afterhelp(setup); return true;
    case kCtrlY: return true;
    default: break;
  }
  if (!setup.linemode) return false;
  if (key == kCtrlO || key == kCtrlBackslash) {
    insertfield(f.block, f.current, "");
    return true;
  }
  if (key == kCtrlD) {
    deleteline(f);
    return true;
  }
  return false;
}

bool isexitkey(const Key* exitkeys, Key key) {
  for (; *exitkeys != kKeyListEnd; ++exitkeys)
    if (*exitkeys == key) return true;
  return false;
}

}  // namespace

Key editform(const FormSpec& setup) {
  Form f{};
  f.labels = setup.labels;
  f.block = setup.block;
  layout(f, setup.x, setup.y, setup.width);
  bool redraw = true;
  for (;;) {
    if (redraw) drawform(f);
    if (setup.showonly) {
      moveto(f.x, f.y);
      return 0;
    }
    Key key = editcurrent(f, setup.linemode ? 1 : 0);
    redraw = actonkey(f, key, setup);
    if (isexitkey(setup.exitkeys, key)) return key;
  }
}

int editorhelp() {
  helpbox(-1, -1, Lines(kHelpLines));
  const char* previous = lasthint;
  showhint(hintrow(), "Press [ESC] to return");
  lasthint = previous;
  getkey();
  zoomclear();
  return 0;
}

}  // namespace kimo
