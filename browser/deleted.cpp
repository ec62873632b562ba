// The table of deleted records and restoring them.
#include "browser/deleted.h"

#include <algorithm>
#include <string>
#include <vector>

#include "browser/table.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/restore.h"
#include "db/tags.h"
#include "db/update.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr int kTitleRow = 1;

// The table: its records by block number, their tags, the row under the
// bar and the first row shown (rows from 1).
struct DeletedTable {
  std::vector<int> blocks;
  std::vector<bool> tagged;
  int current = 1;
  int top = 1;
  TableLayout layout{};
  int count() const { return static_cast<int>(blocks.size()); }
};

void loadtable(DeletedTable& t) {
  t.blocks = dbdeletedblocks();
  t.tagged.assign(t.blocks.size(), false);
  t.current = std::clamp(t.current, 1, std::max(t.count(), 1));
}

void keepshown(DeletedTable& t) {
  int rows = t.layout.listrows;
  if (t.current < t.top) t.top = t.current;
  if (t.current - t.top >= rows) t.top = t.current - rows + 1;
  t.top = std::clamp(t.top, 1, std::max(t.count() - rows + 1, 1));
}

void drawrow(const DeletedTable& t, int row, uint8_t attr) {
  size_t i = static_cast<size_t>(row - 1);
  dbreadraw(static_cast<unsigned>(t.blocks[i]), recordbuffer, 1);
  setattr(attr);
  showrow(t.layout.left, kFirstListRow + row - t.top, t.tagged[i], recordbuffer);
}

void drawtable(const DeletedTable& t) {
  setattr(screenattr);
  clearscreen();
  std::string title = std::to_string(t.count()) + kDeletedTitle;
  moveto(screencols / 2 - static_cast<int>(title.size()) / 2, kTitleRow);
  putcells(title.c_str(), kWholeText);
  showheading(t.layout.left);
  for (int k = 0; k < t.layout.listrows; ++k) {
    int row = t.top + k;
    if (row <= t.count()) {
      drawrow(t, row, rowattr(t.tagged[static_cast<size_t>(row - 1)]));
    } else {
      setattr(listattr);
      moveto(0, kFirstListRow + k);
      putblanks(screencols);
    }
  }
  showhint(hintrow(), kDeletedHint);
}

// The bar, and the cursor behind it (at the top left of an empty table).
void drawbar(const DeletedTable& t) {
  if (t.count() == 0) {
    moveto(0, 0);
    return;
  }
  drawrow(t, t.current, t.tagged[static_cast<size_t>(t.current - 1)] ? currenttaggedattr : currentattr);
}

void movebar(DeletedTable& t, Key key) {
  int step = t.layout.listrows - 1;
  switch (key) {
    case kDown: case kCtrlN: ++t.current; break;
    case kUp: case kCtrlP: --t.current; break;
    case kPgDn: case kCtrlF: t.current += step; break;
    case kPgUp: case kCtrlB: t.current -= step; break;
    case kEnd: case kCtrlE: t.current = t.count(); break;
    case kHome: case kCtrlA: t.current = 1; break;
    default: return;
  }
  t.current = std::clamp(t.current, 1, std::max(t.count(), 1));
}

// Restores the tagged records, after the question, or else the current
// one. Returns the position of the record restored last, or 0.
int restore(const DeletedTable& t) {
  int tagged = static_cast<int>(std::count(t.tagged.begin(), t.tagged.end(), true));
  std::vector<int> blocks;
  if (tagged > 0) {
    std::string question = kRestoreQuestion + std::to_string(tagged) + kRestoreTagged;
    if (choose(-1, -1, 0, question.c_str(), kRestoreButton, kCancelRestore) != 1) return 0;
    for (size_t i = 0; i < t.blocks.size(); ++i)
      if (t.tagged[i]) blocks.push_back(t.blocks[i]);
  } else {
    blocks.push_back(t.blocks[static_cast<size_t>(t.current - 1)]);
  }
  int restored = 0;
  bool collided = false;
  for (int b : blocks) {
    Refusal why;
    int position = dbrestore(b, &why);
    if (position > 0) {
      restored = position;
    } else if (why.code == static_cast<int>(RestoreRefusal::collision)) {
      collided = true;   // the others go on; the box says so once
    } else {
      errorbox(why.text.c_str());
      break;
    }
  }
  if (collided) errorbox(kRestoreCollision);
  return restored;
}

}  // namespace

bool hasdeletedrecords() { return !dbdeletedblocks().empty(); }

int deletedrecords() {
  suspendview();
  bool limited = db.viewsuspended != 0;
  DeletedTable t;
  t.layout = tablelayout();
  loadtable(t);
  int restored = 0;
  // Shown empty when there is nothing to restore; left by itself when the
  // last one has been restored.
  while (restored == 0 || t.count() > 0) {
    keepshown(t);
    drawtable(t);
    drawbar(t);
    Key key = getkey();
    if (key == kEsc || key == ':' || key == kLeft) break;
    if (t.count() == 0) continue;
    if (key == ' ') {
      size_t i = static_cast<size_t>(t.current - 1);
      t.tagged[i] = !t.tagged[i];
      movebar(t, kDown);
    } else if (key == kEnter) {
      if (readonlyrefused()) continue;
      if (int position = restore(t); position > 0) {
        restored = position;
        loadtable(t);
      }
    } else {
      movebar(t, key);
    }
  }
  setattr(screenattr);
  clearscreen();
  return limited ? 0 : restored;
}

}  // namespace kimo
