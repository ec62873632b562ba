// Adding a record at the end of the data file and removing one from the index.
#include "db/update.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"

namespace kimo {

namespace {

int refused(int position, AddRefusal code, const char* message, Refusal* why) {
  if (why) *why = Refusal(static_cast<int>(code), message);
  return position > 0 ? -position : -1;
}

}  // namespace

int dbaddrec(int position, Refusal* why) {
  if (dbstate.reccount >= kMaxRecords || dbstate.blockcount >= kMaxBlocks)
    return refused(position, AddRefusal::limit, kTooManyRecords, why);
  if (dbfindkey(recordbuffer, KeyMatch::record) >= 0) return refused(position, AddRefusal::collision, kRecordCollision, why);
  // The entry goes in before the block is written: should the write fail,
  // the program ends without an index file and the next opening rebuilds
  // the index from the blocks that did reach the file.
  int place = dbinsndx(recordbuffer, dbstate.blockcount, dbstate.reccount + 1);
  dbappendraw(static_cast<unsigned>(dbstate.blockcount), recordbuffer);
  ++dbstate.reccount;
  ++dbstate.blockcount;
  // In a run of additions the counts follow the gathered blocks once.
  if (!dbinrun()) dbflushhdr();
  return place + 1;
}

int dbdelrec(int position, int mark) {
  if (position < 1 || position > dbstate.reccount) return 0;
  if (mark) {
    dbreadrec(position, recordbuffer);
    recordbuffer[kStatusOffset] = kDeletedMark;
    dbwriterec(position, recordbuffer);
  }
  if (dbstate.tags[position]) --dbstate.tagcount;
  std::memmove(&dbstate.tags[position], &dbstate.tags[position + 1], static_cast<size_t>(dbstate.reccount - position));
  dbstate.tags[kMaxRecords] = 0;
  std::memmove(&dbstate.ndx[position - 1], &dbstate.ndx[position],
               sizeof(NdxEntry) * static_cast<size_t>(dbstate.reccount - position));
  --dbstate.reccount;
  dbchanged();
  return 0;
}

int dbrekey(int position, const char* oldkey, bool* moved) {
  *moved = !dbiskeyof(oldkey, recordbuffer);
  if (!*moved) return position;
  int block = dbblockof(position);
  dbdelrec(position, 0);   // drops the tag and, with it, dbstate.tagcount
  position = dbinsndx(recordbuffer, block, dbstate.reccount + 1) + 1;
  ++dbstate.reccount;
  return position;
}

}  // namespace kimo
