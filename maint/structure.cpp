// The structure screen: inserting, removing and renaming fields, and the
// copy of the data file that carries a field change into every block.
#include "maint/structure.h"

#include <algorithm>
#include <cstring>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "maint/dbmenu.h"
#include "maint/pack.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr const char* kRoutine = "copyback";
// Fatal codes of copyback.
constexpr int kReadFailed = 1;      // the data file cannot be read whole
constexpr int kCopyFailed = 2;      // the copy file cannot be written or synced
constexpr int kRenameFailed = 4;    // the copy cannot take the data file's name

constexpr const char* kNoRoom = "Cannot insert: a record has no room for a new field";
constexpr const char* kEndEntry = "          ";   // the position after the last field

// The last offset at which the text of a block may end (after its last
// line feed): the text never reaches the status byte.
constexpr int kTextEndMax = kStatusOffset;

struct MenuEntry {
  const char* label;
  Key hotkey;
  const char* hint;
};

constexpr MenuEntry kStructureMenu[] = {
    {.label = "Insert field   [I]", .hotkey = 'i', .hint = "Add a new field and fill with empty values"},
    {.label = "Remove field   [R]", .hotkey = 'r', .hint = "Delete an existing field (contents will get lost)"},
    {.label = "Rename field   [N]", .hotkey = 'n', .hint = "Rename an existing field (no change to entries)"},
    {.label = "Done              ", .hotkey = 0, .hint = "Return to the browser"},
};
constexpr int kMenuSize = sizeof kStructureMenu / sizeof kStructureMenu[0];

// The field list: its frame's top row R0, and the frame.
int listrow() { return bylayout(2, 3); }

void drawlistframe() {
  setattr(headingattr);
  drawbox(5, listrow(), screencols / 2 - 1, screenrows - 4);
}

// The names, one per row inside the frame; on the small layout the frame
// holds fewer rows than a database may have fields, and the names stop at
// its bottom line (the field picker pages through all of them).
void drawnames() {
  setattr(headingattr);
  int last = screenrows - 6;
  for (int i = 0; i < db.fieldcount && db.fieldnames[i] && listrow() + 1 + i <= last; ++i) {
    moveto(7, listrow() + 1 + i);
    putcells(db.fieldnames[i], screencols / 2 - 9);   // inside the frame, whatever the name holds
  }
}

// The picker over the field list; withend adds the entry after the last
// field. Returns the position, or -1.
int pickfield(bool withend) {
  const char* labels[kMaxFields + 1];
  int n = 0;
  for (; n < db.fieldcount && db.fieldnames[n]; ++n) labels[n] = db.fieldnames[n];
  if (withend) labels[n++] = kEndEntry;
  return menu(5, listrow(), 0, Lines(labels, static_cast<size_t>(n)), nullptr, {}, headingattr);
}

// The header field that holds the first field name: the fields up to the
// title line's line feed (byte 5 counts only when it is a line feed).
int namefield(const char* header) {
  int count = 0;
  for (int i = 0; i < kBlockSize; ++i) {
    if (header[i] != '\n') continue;
    ++count;
    if (i >= kHdrTitle) break;
  }
  return count;
}

// The offset behind the field names of a header block as read from disk.
int namesend(const char* header) { return fieldoffset(header, namefield(header) + db.fieldcount); }

// Every block of the data file must keep its last line feed when a line
// feed is inserted in front of it: the text may end at offset 1021 at the
// latest. headerend gets the end of the header's names. Reads the blocks
// as copyback will; a block that cannot be read whole is left for copyback
// to report.
// The data file is read whole into dbimage for it, and the copy is made
// from there (*blocks: the whole blocks read).
bool roomforfield(int* headerend, int* blocks) {
  *blocks = readwholefile(kRoutine, kReadFailed);
  for (int b = 0; b < *blocks; ++b) {
    const char* block = db.imagebytes() + static_cast<size_t>(b) * kBlockSize;
    int end = b == 0 ? namesend(block) : fieldoffset(block, db.fieldcount);
    if (b == 0) *headerend = end;
    if (end >= kTextEndMax) return false;
  }
  return true;
}

bool confirmremove(const char* name) {
  msgbox(-1, bylayout(1, 5),
         {"All information currently stored", "in the field named", "", name, "",
          "will get lost in ALL records."},
         msgframeattr, msgtextattr);
  return choose(-1, bylayout(10, 15), 1, "Remove this field anyway?", "Remove", "Cancel") == 1;
}

void putcount(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10 % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

// The header block of the copy: the name inserted or removed, the count.
void changeheader(char* block, int insertat, int removeat) {
  int base = namefield(block);
  if (insertat >= 0) {
    insertfield(block, base + insertat, workbuffer);
    putcount(block + kHdrFieldCount, db.fieldcount + 1);
  } else if (removeat >= 0) {
    deletefield(block, base + removeat);
    putcount(block + kHdrFieldCount, db.fieldcount - 1);
  }
}

void changerecord(char* block, int insertat, int removeat) {
  if (insertat >= 0)
    insertfield(block, insertat, "");
  else if (removeat >= 0)
    deletefield(block, removeat);
}

}  // namespace

int copyback(int insertat, int removeat, int* read) {
  int blocks = read ? *read : -1;
  CopyFile copy;
  if (!createcopyfile(copy)) {
    errorbox("Cannot create copy file");
    return -1;
  }
  TextOrigin at = msgbox(-1, -1, {"Copyback: ___ / ___"}, msgframeattr, msgtextattr);
  putcounter(at.x + 16, at.y, db.reccount);
  if (blocks < 0) blocks = readwholefile(kRoutine, kReadFailed);
  // It becomes the copy; the data file stays as it is until the rename.
  char* image = dbborrowimage();
  for (int b = 0; b < blocks; ++b) {
    putcounter(at.x + 10, at.y, b);
    char* block = image + static_cast<size_t>(b) * kBlockSize;
    if (b == 0)
      changeheader(block, insertat, removeat);
    else
      changerecord(block, insertat, removeat);
  }
  putcounter(at.x + 10, at.y, blocks);
  int bytes = blocks * kBlockSize;
  if (filewrite(copy.handle, image, bytes) != bytes) dbfatal(kRoutine, kCopyFailed);
  // The copy is whole, header included, before it takes the data file's
  // name; until then the old data file stays as it was, and locked.
  synccopyfile(copy, kRoutine, kCopyFailed);
  installcopyfile(copy, kRoutine, kRenameFailed);
  dbtakeimage(blocks);
  if (read) *read = blocks;
  return 0;
}

void addfield() {
  if (db.fieldcount >= kMaxFields) {
    errorbox("Implementation limit: too many fields");
    return;
  }
  int headerend = 0;
  int blocks = 0;
  if (!roomforfield(&headerend, &blocks)) {
    errorbox(kNoRoom);
    return;
  }
  showhint(hintrow(), "Select the position of the new field");
  int p = pickfield(true);
  if (p < 0) return;
  if (p == 0) {
    errorbox("Cannot insert a new key field");
    return;
  }
  if (!prompt("Field name", "Enter a name describing the new field", recordbuffer, nullptr)) return;
  // The name is cut to what the header block still holds, too.
  int room = std::max(0, kTextEndMax - 1 - headerend);
  getfield(recordbuffer, 0, std::min(kFieldNameMax, room), workbuffer);
  if (copyback(p, -1, &blocks) < 0) return;
  dbtakestructure(db.fieldcount + 1, blocks, p);
}

void removefield() {
  showhint(hintrow(), "Select the field to remove");
  int p = pickfield(false);
  drawlistframe();
  if (p < 0) return;
  if (p == 0) {
    errorbox("Cannot delete the key field");
    return;
  }
  if (!expertmode) {
    if (!confirmremove(db.fieldnames[p])) return;
    setattr(screenattr);
    clearscreen();
    drawlistframe();
  }
  int blocks = -1;
  if (copyback(-1, p, &blocks) < 0) return;
  dbtakestructure(db.fieldcount - 1, blocks, p);
}

void renamefield() {
  showhint(hintrow(), "Select the field to rename");
  int p = pickfield(false);
  if (p < 0) return;
  if (!prompt("Field name", "Edit the field name. [ENTER]=change, [ESC]=back", recordbuffer,
              db.fieldnames[p]))
    return;
  if (recordbuffer[0] == '\n') return;
  char header[kBlockSize + 1] = {};
  dbreadraw(0, header, 1);
  int k = namefield(header) + p;
  int oldlength = fieldoffset(header, k + 1) - fieldoffset(header, k) - 1;
  int room = std::max(0, oldlength + kTextEndMax - 1 - namesend(header));
  getfield(recordbuffer, 0, std::min(kFieldNameMax, room), workbuffer);
  deletefield(header, k);
  insertfield(header, k, workbuffer);
  dbrenameheader(header);
}

void editstructure() {
  if (readonlyrefused()) return;
  const char* labels[kMenuSize];
  Key hotkeys[kMenuSize];
  const char* hints[kMenuSize];
  for (int i = 0; i < kMenuSize; ++i) {
    labels[i] = kStructureMenu[i].label;
    hotkeys[i] = kStructureMenu[i].hotkey;
    hints[i] = kStructureMenu[i].hint;
  }
  for (;;) {
    setattr(screenattr);
    clearscreen();
    drawlistframe();
    drawnames();
    int choice = menu(-1, -1, 0, Lines(labels), hotkeys, Lines(hints), screenattr);
    drawlistframe();
    switch (choice) {
      case 0: addfield(); break;
      case 1: removefield(); break;
      case 2: renamefield(); break;
      default: return;
    }
  }
}

}  // namespace kimo
