// Tags, counting, and the limited view through "_NDXCOPY".
#include "db/tags.h"

#include <cstring>

#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/osfiles.h"

namespace kimo {

static_assert(sizeof ndx == kNdxCopyEntryBytes);
static_assert(sizeof tags == kNdxCopyTagBytes);

uint8_t tags[kMaxRecords + 1];
int tagcount = 0;
int savedcount = 0;
int viewsuspended = 0;

namespace {

// The full view while the limited view is on: "_NDXCOPY", kept open and
// read back through this handle, never by name (every database of the
// folder shares the name, and another program's limited view may have
// made a file of its own under it meanwhile); or, where that file cannot
// be made (a folder that cannot be written), the copy in memory.
int ndxcopy = -1;
NdxEntry savedndx[kMaxRecords];
uint8_t savedtags[kMaxRecords + 1];

void keepinmemory() {
  std::memcpy(savedndx, ndx, sizeof savedndx);
  std::memcpy(savedtags, tags, sizeof savedtags);
}

}  // namespace

void resettags() {
  std::memset(tags, 0, sizeof tags);
  tagcount = savedcount = viewsuspended = 0;
  if (ndxcopy >= 0) fileclose(ndxcopy);
  ndxcopy = -1;
}

int settags(int operation) {
  if (operation == 0) {
    std::memset(tags, 0, sizeof tags);
  } else {
    for (int p = 1; p <= reccount; ++p) {
      if (operation == 1)
        tags[p] = kTagged;
      else
        tags[p] = tags[p] ? 0 : kTagged;
    }
  }
  tagcount = counttags();
  viewsuspended = 0;
  return 0;
}

int counttags() {
  int n = 0;
  for (int p = 1; p <= reccount; ++p)
    if (tags[p]) ++n;
  return n;
}


int limitview() {
  if (tagcount == 0) return -1;
  ndxcopy = folderwritable() ? fileopen(kNdxCopyFile, kOpenFresh) : -1;
  if (ndxcopy < 0) {
    keepinmemory();
  } else {
    dbworkfile(kNdxCopyFile);
    if (filewrite(ndxcopy, ndx, kNdxCopyEntryBytes) != kNdxCopyEntryBytes) dbfatal("limitview", 2);
    if (filewrite(ndxcopy, tags, kNdxCopyTagBytes) != kNdxCopyTagBytes) dbfatal("limitview", 3);
    dbworkdone(kNdxCopyFile);
  }
  int kept = 0;
  for (int p = 1; p <= reccount; ++p)
    if (tags[p]) ndx[kept++] = ndx[p - 1];
  savedcount = reccount;
  viewsuspended = 0;
  reccount = kept;
  settags(0);
  return 0;
}

int unlimitview() {
  if (savedcount == 0) return 0;
  reccount = savedcount;
  if (ndxcopy < 0) {
    std::memcpy(ndx, savedndx, sizeof savedndx);
    std::memcpy(tags, savedtags, sizeof savedtags);
  } else {
    if (filereadat(ndxcopy, ndx, kNdxCopyEntryBytes, 0) != kNdxCopyEntryBytes)
      dbfatal("unlimitview", 2);
    if (filereadat(ndxcopy, tags, kNdxCopyTagBytes, kNdxCopyEntryBytes) != kNdxCopyTagBytes)
      dbfatal("unlimitview", 3);
    // The name is removed only while it is still this file.
    if (filesame(ndxcopy, kNdxCopyFile)) fileremove(kNdxCopyFile);
    fileclose(ndxcopy);
    ndxcopy = -1;
  }
  savedcount = 0;
  viewsuspended = 0;
  tagcount = counttags();
  return reccount;
}

int toggleview(bool* refused) {
  bool off = viewsuspended || savedcount;
  if (off) {
    unlimitview();
    viewsuspended = 0;
  }
  int result = off ? 0 : limitview();
  if (refused) *refused = result < 0;
  int found = dbfindkey(1);
  return found < 0 ? 1 : found + 1;
}

const char* tagcheck() {
  if (tagcount != counttags()) return "tag count differs from the tags set";
  if (savedcount != 0 && reccount > savedcount) return "limited view larger than the full view";
  if (savedcount != 0 && tagcount != 0) return "records tagged in the limited view";
  return nullptr;
}

}  // namespace kimo
