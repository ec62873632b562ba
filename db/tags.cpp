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

void resettags() {
  std::memset(tags, 0, sizeof tags);
  tagcount = savedcount = viewsuspended = 0;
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
  int fd = fileopen(kNdxCopyFile, kOpenCreate | kOpenNoFollow);
  if (fd < 0) dbfatal("limitview", 1);
  if (filewrite(fd, ndx, kNdxCopyEntryBytes) != kNdxCopyEntryBytes) dbfatal("limitview", 2);
  if (filewrite(fd, tags, kNdxCopyTagBytes) != kNdxCopyTagBytes) dbfatal("limitview", 3);
  fileclose(fd);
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
  int fd = fileopen(kNdxCopyFile, kOpenRead | kOpenNoFollow);
  if (fd < 0) dbfatal("unlimitview", 1);
  if (fileread(fd, ndx, kNdxCopyEntryBytes) != kNdxCopyEntryBytes) dbfatal("unlimitview", 2);
  if (fileread(fd, tags, kNdxCopyTagBytes) != kNdxCopyTagBytes) dbfatal("unlimitview", 3);
  fileclose(fd);
  savedcount = 0;
  viewsuspended = 0;
  tagcount = counttags();
  fileremove(kNdxCopyFile);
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
