// Cutting the open database back to a mark.
#include "db/undo.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/tags.h"
#include "terminal/osfiles.h"

namespace kimo {

DbMark dbmark() {
  DbMark mark;
  mark.size = filesize(dbfile);
  mark.records = reccount;
  mark.blocks = blockcount;
  mark.entries.assign(ndx, ndx + reccount);
  return mark;
}

void dbrollback(const DbMark& mark) {
  // The header goes first: once it counts the old blocks again, any block
  // still behind them is one that an opening rebuilds the index over,
  // never one it trusts.
  reccount = mark.records;
  blockcount = mark.blocks;
  std::memcpy(ndx, mark.entries.data(), sizeof(NdxEntry) * mark.entries.size());
  settags(0);
  dbflushhdr();
  if (mark.size >= 0 && filetruncate(dbfile, mark.size) != 0) dbfatal("dbrollback", 1);
  if (filesync(dbfile) != 0) dbfatal("dbrollback", 2);
  dbimageblocks = -1;
}

}  // namespace kimo
