// Adding a record at the end of the data file and removing one from the index.
#include "db/update.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"

namespace kimo {

namespace {

int refused(int position, const char* message, const char** why) {
  if (why) *why = message;
  return position > 0 ? -position : -1;
}

}  // namespace

int dbaddrec(int position, const char** why) {
  if (reccount >= kMaxRecords || blockcount >= kMaxBlocks)
    return refused(position, kTooManyRecords, why);
  if (dbfindkey(1) >= 0) return refused(position, kRecordCollision, why);
  // The entry goes in before the block is written: should the write fail,
  // the program ends without an index file and the next opening rebuilds
  // the index from the blocks that did reach the file.
  int place = dbinsndx(recordbuffer, blockcount, reccount + 1);
  dbappendraw(static_cast<unsigned>(blockcount), recordbuffer);
  ++reccount;
  ++blockcount;
  // In a run of additions the counts follow the gathered blocks once.
  if (!dbinrun()) dbflushhdr();
  return place + 1;
}

int dbdelrec(int position, int mark) {
  if (position < 1 || position > reccount) return 0;
  if (mark) {
    dbreadrec(position, recordbuffer);
    recordbuffer[kStatusOffset] = kDeletedMark;
    dbwriterec(position, recordbuffer);
  }
  if (tags[position]) --tagcount;
  std::memmove(&tags[position], &tags[position + 1], static_cast<size_t>(reccount - position));
  tags[kMaxRecords] = 0;
  std::memmove(&ndx[position - 1], &ndx[position],
               sizeof(NdxEntry) * static_cast<size_t>(reccount - position));
  --reccount;
  return 0;
}

int dbrekey(int position, const char* oldkey, bool* moved) {
  *moved = !dbiskeyof(oldkey, recordbuffer);
  if (!*moved) return position;
  int block = dbblockof(position);
  dbdelrec(position, 0);   // drops the tag and, with it, tagcount
  position = dbinsndx(recordbuffer, block, reccount + 1) + 1;
  ++reccount;
  return position;
}

}  // namespace kimo
