// Record insert and delete: the two engine operations that change the set of
// records of the open database and keep the data file, the key index, the
// tags and tagcount consistent. Callers: the browser's add and delete
// commands, the record editor (key changes) and merging.
//
// Rules: a record never moves on disk (adding appends a block, deleting only
// marks its status byte "D"); the index changes in memory only; the header
// counts are rewritten after every addition (dbaddrec does it) and after
// every batch of deletions (the caller does it with dbflushhdr).
#pragma once

namespace kimo {

constexpr const char* kTooManyRecords = "Implementation limit: too many records";
constexpr const char* kRecordCollision = "Key collision! Record discarded";

// Adds the record in recordbuffer. position: the caller's current record.
// Returns the new record's position (1 or more); a refusal (shown in an
// error box) returns -position, or -1 when position is 0, so that every
// refusal is below zero and the caller stays at its own position.
// Afterwards recordbuffer holds the header block.
int dbaddrec(int position);

// Removes the record at position from the index; with mark non-zero its
// block is also marked deleted in the data file (through recordbuffer).
// The tags behind it move down with their records, and tagcount drops when
// the removed position was tagged. Does not rewrite the header. Result 0.
int dbdelrec(int position, int mark);

}  // namespace kimo
