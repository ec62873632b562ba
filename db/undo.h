// Taking back the records added to the open database since a mark: the
// data file cut back to its length at the mark, the header counts and the
// index as they were. For a command that must change nothing when it
// fails (a merge after a write error or a full disk). The mark is the
// caller's; the engine keeps a copy only while it guards one (dbguard).
#pragma once
#include "db/keyindex.h"

namespace kimo {

// The open database as it stands now.
DbMark dbmark();
// Puts the open database back to the mark: blocks added since are cut
// off, the header counts rewritten and synced, the index in memory as it
// was (tags cleared). Only for additions: blocks changed in place since the
// mark stay changed. Fails through dbfatal like every block write.
void dbrollback(const DbMark& mark);

// Until dbunguard, a fatal I/O error (a write error, a full disk) puts the
// open database back to the mark (dbrollback) before the fatal handler
// shows it, so that a run of additions that fails half way changes
// nothing: the data file is cut back and its header rewritten. Where that
// fails in turn, the handler shows the first failure all the same.
void dbguard(const DbMark& mark);
void dbunguard();

}  // namespace kimo
