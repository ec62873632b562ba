// Taking back the records added to the open database since a mark: the
// data file cut back to its length at the mark, the header counts and the
// index as they were. For a command that must change nothing when it
// fails (the command line's merge after a write error or a full disk).
// The mark is the caller's; the engine keeps no state for it.
#pragma once
#include <vector>

#include "db/keyindex.h"

namespace kimo {

struct DbMark {
  long size = -1;          // data file length, bytes
  int records = 0;         // reccount
  int blocks = 0;          // blockcount
  std::vector<NdxEntry> entries;
};

// The open database as it stands now.
DbMark dbmark();
// Puts the open database back to the mark: blocks added since are cut
// off, the header counts rewritten and synced, the index in memory as it
// was (tags cleared). Only for additions: blocks changed in place since the
// mark stay changed. Fails through dbfatal like every block write.
void dbrollback(const DbMark& mark);

}  // namespace kimo
