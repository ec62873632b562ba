// Cutting the open database back to a mark.
#include "db/undo.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/tags.h"
#include "terminal/osfiles.h"

namespace kimo {

DbMark dbmark() {
  DbMark mark;
  mark.size = filesize(dbstate.dbfile);
  mark.records = dbstate.reccount;
  mark.blocks = dbstate.blockcount;
  mark.entries.assign(dbstate.ndx, dbstate.ndx + dbstate.reccount);
  return mark;
}

void dbrollback(const DbMark& mark) {
  // The header goes first: once it counts the old blocks again, any block
  // still behind them is one that an opening rebuilds the index over,
  // never one it trusts.
  dbstate.reccount = mark.records;
  dbstate.blockcount = mark.blocks;
  std::memcpy(dbstate.ndx, mark.entries.data(), sizeof(NdxEntry) * mark.entries.size());
  dbforgetorder();
  dbchanged();
  settags(0);
  dbflushhdr();
  imagerelease();   // no page of the image may map the bytes cut off
  if (mark.size >= 0 && filetruncate(dbstate.dbfile, mark.size) != 0) dbfatal("dbrollback", 1);
  if (filesync(dbstate.dbfile) != 0) dbfatal("dbrollback", 2);
  dbstate.imageblocks = -1;
}

void dbguard(const DbMark& mark) {
  dbstate.engine.guard = mark;
  dbstate.engine.guarded = true;
}

void dbunguard() {
  dbstate.engine.guarded = false;
  dbstate.engine.guard = DbMark{};
}

}  // namespace kimo
