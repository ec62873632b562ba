// Tags and the limited view. Tags belong to positions and move with their
// records when index entries are inserted or removed. They live in the open
// database (db.tags, db.tagcount, db.savedcount, db.viewsuspended) and change
// only through the operations here, which keep tagcount with them.
//
// Invariants (checked by tagcheck): tagcount equals the number of tagged
// positions 1..reccount; while the limited view is on (savedcount != 0) the
// index holds at most savedcount entries and no record is tagged.
//
// "_NDXCOPY", present while the limited view is on (and left behind by an
// abnormal end, to be replaced by the next limited view):
//   0      16384  all 512 index entries of the full view
//   16384  513    the tag bytes of positions 0..512
// It is made fresh, kept open while the view is on and read back through
// that handle; in a folder that cannot be written (or where the name cannot
// be made) the copy is kept in memory instead.
#pragma once
#include <cstdint>

#include "db/dbfile.h"

namespace kimo {

constexpr const char* kNdxCopyFile = "_NDXCOPY";
constexpr int kNdxCopyEntryBytes = 16384;   // 512 entries of 32 bytes
constexpr int kNdxCopyTagBytes = kMaxRecords + 1;
constexpr uint8_t kTagged = 0xFF;

// The refusal of a limited view with nothing tagged; the caller shows it.
constexpr const char* kEmptyView = "No records tagged -- limited view would be empty";

int settags(int operation);   // 0 clear, 1 tag all, 2 invert
int counttags();
// Tags or untags the record at position 1..reccount, keeping tagcount.
void settag(int position, bool tagged);
// Whether the record at position is tagged.
inline bool istagged(int position) { return db.tags[position] != 0; }
// 0, or -1 when no record is tagged (nothing changes).
int limitview();
int unlimitview();
// Switches the view and returns the position of the record in recordbuffer
// in the new view (1 when it is not there); *refused (when given) tells
// whether the limited view was refused for want of tags.
int toggleview(bool* refused = nullptr);

// The browser leaves the limited view for one command and wants it back
// afterwards: the full view, with the request kept in viewsuspended (unless
// the view was not limited).
void suspendview();
// At the browser's next pass: the limited view again when it was asked
// for. False when it was refused for want of tags (kEmptyView; the full
// view stays). The request is dropped either way.
bool resumeview();
// The browser is done: the full view, no request left.
void endview();

// Null when the invariants hold, else a description of the first breach.
const char* tagcheck();

}  // namespace kimo
