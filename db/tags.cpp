// Tags, counting, and the limited view through "_NDXCOPY".
#include "db/tags.h"

#include <cstring>

#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/osfiles.h"

namespace kimo {

static_assert(sizeof(Database::ndx) == kNdxCopyEntryBytes);
static_assert(sizeof(Database::tags) == kNdxCopyTagBytes);

namespace {

// The full view while the limited view is on: "_NDXCOPY", kept open and
// read back through engine.ndxcopy, never by name (every database of the
// folder shares the name, and another program's limited view may have
// made a file of its own under it meanwhile); or, where that file cannot
// be made (a folder that cannot be written), the copy in memory.
void keepinmemory() {
  std::memcpy(dbstate.engine.savedndx, dbstate.ndx, sizeof dbstate.engine.savedndx);
  std::memcpy(dbstate.engine.savedtags, dbstate.tags, sizeof dbstate.engine.savedtags);
}

}  // namespace

int settags(int operation) {
  if (operation == 0) {
    std::memset(dbstate.tags, 0, sizeof dbstate.tags);
  } else {
    for (int p = 1; p <= dbstate.reccount; ++p) {
      if (operation == 1)
        dbstate.tags[p] = kTagged;
      else
        dbstate.tags[p] = dbstate.tags[p] ? 0 : kTagged;
    }
  }
  dbstate.tagcount = counttags();
  dbstate.viewsuspended = 0;
  return 0;
}

void settag(int position, bool tagged) {
  if (position < 1 || position > dbstate.reccount) return;
  uint8_t& tag = dbstate.tags[position];
  if ((tag != 0) == tagged) return;
  tag = tagged ? kTagged : 0;
  dbstate.tagcount += tagged ? 1 : -1;
}

int counttags() {
  int n = 0;
  for (int p = 1; p <= dbstate.reccount; ++p)
    if (dbstate.tags[p]) ++n;
  return n;
}


int limitview() {
  if (dbstate.tagcount == 0) return -1;
  dbstate.engine.ndxcopy = folderwritable() ? dbsidefile(kNdxCopyFile) : -1;
  if (dbstate.engine.ndxcopy < 0) {
    keepinmemory();
  } else {
    dbworkfile(kNdxCopyFile);
    if (filewrite(dbstate.engine.ndxcopy, dbstate.ndx, kNdxCopyEntryBytes) != kNdxCopyEntryBytes) dbfatal("limitview", 2);
    if (filewrite(dbstate.engine.ndxcopy, dbstate.tags, kNdxCopyTagBytes) != kNdxCopyTagBytes) dbfatal("limitview", 3);
    dbworkdone(kNdxCopyFile);
  }
  // The limited view keeps a part of the entries, in their order.
  dbstate.engine.savedordered = dbstate.engine.ordered;
  int kept = 0;
  for (int p = 1; p <= dbstate.reccount; ++p)
    if (dbstate.tags[p]) dbstate.ndx[kept++] = dbstate.ndx[p - 1];
  dbstate.savedcount = dbstate.reccount;
  dbstate.viewsuspended = 0;
  dbstate.reccount = kept;
  dbchanged();
  settags(0);
  return 0;
}

int unlimitview() {
  if (dbstate.savedcount == 0) return 0;
  dbstate.reccount = dbstate.savedcount;
  if (dbstate.engine.ndxcopy < 0) {
    std::memcpy(dbstate.ndx, dbstate.engine.savedndx, sizeof dbstate.engine.savedndx);
    std::memcpy(dbstate.tags, dbstate.engine.savedtags, sizeof dbstate.engine.savedtags);
  } else {
    if (filereadat(dbstate.engine.ndxcopy, dbstate.ndx, kNdxCopyEntryBytes, 0) != kNdxCopyEntryBytes)
      dbfatal("unlimitview", 2);
    if (filereadat(dbstate.engine.ndxcopy, dbstate.tags, kNdxCopyTagBytes, kNdxCopyEntryBytes) != kNdxCopyTagBytes)
      dbfatal("unlimitview", 3);
    // The name is removed only while it is still this file.
    if (filesame(dbstate.engine.ndxcopy, kNdxCopyFile)) fileremove(kNdxCopyFile);
    fileclose(dbstate.engine.ndxcopy);
    dbstate.engine.ndxcopy = -1;
  }
  dbstate.engine.ordered = dbstate.engine.savedordered;
  dbstate.savedcount = 0;
  dbstate.viewsuspended = 0;
  dbstate.tagcount = counttags();
  dbchanged();
  return dbstate.reccount;
}

int toggleview(bool* refused) {
  bool off = dbstate.viewsuspended || dbstate.savedcount;
  if (off) {
    unlimitview();
    dbstate.viewsuspended = 0;
  }
  int result = off ? 0 : limitview();
  if (refused) *refused = result < 0;
  int found = dbfindkey(recordbuffer, KeyMatch::record);
  return found < 0 ? 1 : found + 1;
}

void suspendview() { dbstate.viewsuspended = unlimitview(); }

bool resumeview() {
  if (!dbstate.viewsuspended) return true;
  bool refused = limitview() < 0;
  dbstate.viewsuspended = 0;
  return !refused;
}

void endview() {
  unlimitview();
  dbstate.viewsuspended = 0;
}

const char* tagcheck() {
  if (dbstate.tagcount != counttags()) return "tag count differs from the dbstate.tags set";
  if (dbstate.savedcount != 0 && dbstate.reccount > dbstate.savedcount) return "limited view larger than the full view";
  if (dbstate.savedcount != 0 && dbstate.tagcount != 0) return "records tagged in the limited view";
  return nullptr;
}

}  // namespace kimo
