// The record editor with paging, undo and key changes; entering and deleting records.
#include "browser/editing.h"

#include <cstring>

#include "browser/status.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "db/vieworder.h"
#include "terminal/memtext.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr int kFormWidth = 60;
constexpr Key kEditExits[] = {kEsc, kCtrlR, kCtrlV, kCtrlX, kPgUp, kPgDn, kKeyListEnd};
constexpr Key kInsertExits[] = {kEsc, kPgDn, kKeyListEnd};
constexpr const char* kDeleteButton = "Delete";
constexpr const char* kCancelButton = "Cancel";
constexpr int kDeleteCountAt = 16;   // the "___" of kDeleteTagged

Lines fieldlabels() { return Lines(db.fieldnames, static_cast<size_t>(db.fieldcount)); }

// The key of the record in recordbuffer as the index holds it.
void recordkey(char* key) {
  dbmakekey(key, recordbuffer);
  key[kKeyLength] = 0;
}

// Whether the text in recordbuffer collides with a record other than the
// one at position: another entry that begins with it, compared as for an
// addition (dbfindkey in mode 1, up to the text's last line feed, at most
// 29 bytes). When the first match is the record's own entry, the entries
// behind it count too: a key change re-inserts an entry behind all equal
// keys, so an exact copy of the new text can stand behind the record's own
// entry, and stopping at the first match would let the copy in.
bool collideswithother(int position) {
  int found = dbfindkey(recordbuffer, KeyMatch::record);
  if (found < 0) return false;
  if (found != position - 1) return true;
  char key[kKeyLength + 1];
  recordkey(key);
  int k = kKeyLength;
  for (int i = 0, lfs = 0; i < kKeyLength; ++i) {
    if (key[i] == '\n' && ++lfs == db.fieldcount) {
      k = i;
      break;
    }
  }
  for (int i = found + 1; i < db.reccount; ++i)
    if (comparemem(db.ndx[i].key, key, k) == 0) return true;
  return false;
}

void fullstatus(int record) { showstatus(record, true); }

Key editshown(int position, bool showonly) {
  Key key = editform({.labels = fieldlabels(), .block = recordbuffer, .exitkeys = kEditExits,
                      .width = kFormWidth, .showonly = showonly, .statusline = fullstatus,
                      .statusrecord = viewrow(position)});
  return showonly ? getkey() : key;
}

// Keeps or discards the edits the form left in recordbuffer. Returns false
// when the changes collide with another record and were discarded.
bool storeedits(int position, Key key) {
  if (key == kCtrlX) {
    dbreadrec(position, recordbuffer);
    return true;
  }
  if (collideswithother(position)) {
    errorbox(kChangeCollision);
    return false;
  }
  dbwriterec(position, recordbuffer);
  return true;
}

// Moves the record's index entry to the place of its new key and says so.
// Returns the record's position afterwards.
int followkeychange(int position, const char* oldkey) {
  bool moved = false;
  position = dbrekey(position, oldkey, &moved);
  if (moved) msgbox(-1, -1, {kKeyChange}, msgframeattr, msgtextattr);
  return position;
}

}  // namespace

int editrecords(int position, int showonly) {
  if (db.reccount < 1) return position;
  if (position < 1) position = 1;
  if (position > db.reccount) position = db.reccount;
  // The status line counts rows of the view's order, and paging follows it.
  for (;;) {
    showstatus(viewrow(position), true);
    dbreadrec(position, recordbuffer);
    char oldkey[kKeyLength + 1];
    recordkey(oldkey);
    Key key = editshown(position, showonly != 0);
    if (!showonly) {
      if (!storeedits(position, key)) continue;
      position = followkeychange(position, oldkey);
    }
    switch (key) {
      case kEsc:
      case ':': return position;
      case kPgDn:
      case kCtrlV:
        if (int row = viewrow(position); row < db.reccount) position = viewposition(row + 1);
        break;
      case kPgUp:
      case kCtrlR:
        if (int row = viewrow(position); row > 1) position = viewposition(row - 1);
        break;
      default: break;
    }
  }
}

int insertrecords(int current) {
  for (;;) {
    setattr(screenattr);
    clearscreen();
    emptyrecord(recordbuffer, db.fieldcount);
    showhint(hintrow(), kInsertHint);
    Key key = editform({.labels = fieldlabels(), .block = recordbuffer, .exitkeys = kInsertExits,
                        .width = kFormWidth});
    if (recordbuffer[0] == '\n') return current;   // an empty key discards the form
    Refusal why;
    int place = dbaddrec(current, &why);
    if (place < 1) {
      errorbox(why.text.c_str());
      return current;
    }
    current = place;
    if (key != kPgDn) return current;
  }
}

int deleterecords(int current) {
  int count = counttags();
  char question[48];
  if (count > 0) {
    scopy(question, kDeleteTagged);
    std::memcpy(question + kDeleteCountAt, numstr(count, 3, '0'), 3);
  } else {
    scopy(question, kDeleteCurrent);
  }
  if (choose(-1, -1, 0, question, kDeleteButton, kCancelButton) != 1) return 0;
  if (count > 0) {
    // From the highest number down: a deletion shifts only the records behind it.
    for (int p = db.reccount; p >= 1; --p)
      if (db.tags[p]) dbdelrec(p, 1);
  } else {
    dbdelrec(current, 1);
  }
  settags(0);
  dbflushhdr();
  return 0;
}

}  // namespace kimo
