// The structure screen: inserting, removing and renaming fields, and the
// copy of the data file that carries a field change into every block.
#include "maint/structure.h"

#include <algorithm>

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
constexpr int kReopenFailed = 5;    // the new data file does not open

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
  for (int i = 0; i < fieldcount && fieldnames[i] && listrow() + 1 + i <= last; ++i) {
    moveto(7, listrow() + 1 + i);
    putcells(fieldnames[i], screencols / 2 - 9);   // inside the frame, whatever the name holds
  }
}

// The picker over the field list; withend adds the entry after the last
// field. Returns the position, or -1.
int pickfield(bool withend) {
  const char* labels[kMaxFields + 1];
  int n = 0;
  for (; n < fieldcount && fieldnames[n]; ++n) labels[n] = fieldnames[n];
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
int namesend(const char* header) { return fieldoffset(header, namefield(header) + fieldcount); }

// After dbheader has been read from disk again: the title and the names
// become strings in place, as dbopen leaves them.
void splitheader() {
  int start = fieldoffset(dbheader, namefield(dbheader));
  dbheader[start - 1] = 0;
  headertitle = dbheader + kHdrTitle;
  splitfields(dbheader, start);
}

// Takes the changed header of the new data file into memory, the index
// after it: keys are the first bytes of the records, which the change has
// moved, and their order depends on the field count.
void takenewstructure(int count) {
  dbreadraw(0, dbheader, 1);
  fieldcount = count;
  splitheader();
  dbreindex();
  dbflushhdr();
}

// Every block of the data file must keep its last line feed when a line
// feed is inserted in front of it: the text may end at offset 1021 at the
// latest. headerend gets the end of the header's names. Reads the blocks
// as copyback will; a block that cannot be read whole is left for copyback
// to report.
bool roomforfield(int* headerend) {
  if (fileseek(dbfile, 0) < 0) return true;
  for (int b = 0; fileread(dbfile, recordbuffer, kBlockSize) == kBlockSize; ++b) {
    int end = b == 0 ? namesend(recordbuffer) : fieldoffset(recordbuffer, fieldcount);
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
    putcount(block + kHdrFieldCount, fieldcount + 1);
  } else if (removeat >= 0) {
    deletefield(block, base + removeat);
    putcount(block + kHdrFieldCount, fieldcount - 1);
  }
}

void changerecord(char* block, int insertat, int removeat) {
  if (insertat >= 0)
    insertfield(block, insertat, "");
  else if (removeat >= 0)
    deletefield(block, removeat);
}

}  // namespace

int copyback(int insertat, int removeat) {
  int copy = createcopyfile();
  if (copy < 0) {
    errorbox("Cannot create copy file");
    return -1;
  }
  dbflushhdr();
  if (fileseek(dbfile, 0) < 0) dbfatal(kRoutine, kReadFailed);
  TextOrigin at = msgbox(-1, -1, {"Copyback: ___ / ___"}, msgframeattr, msgtextattr);
  putcounter(at.x + 16, at.y, reccount);
  for (int read = 0;; ++read) {
    putcounter(at.x + 10, at.y, read);
    int n = fileread(dbfile, recordbuffer, kBlockSize);
    if (n == 0) break;
    if (n != kBlockSize) dbfatal(kRoutine, kReadFailed);
    if (read == 0)
      changeheader(recordbuffer, insertat, removeat);
    else
      changerecord(recordbuffer, insertat, removeat);
    if (filewrite(copy, recordbuffer, kBlockSize) != kBlockSize) dbfatal(kRoutine, kCopyFailed);
  }
  // The copy is whole, header included, before it takes the data file's
  // name; until then the old data file stays as it was.
  closesynced(copy, kRoutine, kCopyFailed);
  fileclose(dbfile);
  dbfile = -1;
  renamecopyfile(kRoutine, kRenameFailed);
  char name[kFileNameMax];
  dbownfile(name, ".db");
  dbfile = fileopen(name, kOpenUpdate);
  if (dbfile < 0) dbfatal(kRoutine, kReopenFailed);
  return 0;
}

void addfield() {
  if (fieldcount >= kMaxFields) {
    errorbox("Implementation limit: too many fields");
    return;
  }
  int headerend = 0;
  if (!roomforfield(&headerend)) {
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
  if (copyback(p, -1) < 0) return;
  takenewstructure(fieldcount + 1);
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
    if (!confirmremove(fieldnames[p])) return;
    setattr(screenattr);
    clearscreen();
    drawlistframe();
  }
  if (copyback(-1, p) < 0) return;
  takenewstructure(fieldcount - 1);
}

void renamefield() {
  showhint(hintrow(), "Select the field to rename");
  int p = pickfield(false);
  if (p < 0) return;
  if (!prompt("Field name", "Edit the field name. [ENTER]=change, [ESC]=back", recordbuffer,
              fieldnames[p]))
    return;
  if (recordbuffer[0] == '\n') return;
  dbreadraw(0, dbheader, 1);
  int k = namefield(dbheader) + p;
  int oldlength = fieldoffset(dbheader, k + 1) - fieldoffset(dbheader, k) - 1;
  int room = std::max(0, oldlength + kTextEndMax - 1 - namesend(dbheader));
  getfield(recordbuffer, 0, std::min(kFieldNameMax, room), workbuffer);
  deletefield(dbheader, k);
  insertfield(dbheader, k, workbuffer);
  dbwriteraw(0, dbheader);
  splitheader();
}

void editstructure() {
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
