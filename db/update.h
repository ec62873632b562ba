// Record insert, delete and re-key: the engine operations that change the set of
// records of the open database and keep the data file, the key index, the
// tags and tagcount consistent. Callers: the browser's add and delete
// commands, the record editor (key changes) and merging.
//
// Rules: a record never moves on disk (adding appends a block, deleting only
// marks its status byte "D"); the index changes in memory only; the header
// counts are rewritten after every addition (dbaddrec does it; in a run of
// additions, once at the run's end) and after every batch of deletions (the
// caller does it with dbflushhdr).
#pragma once

#include "db/refusal.h"

namespace kimo {

constexpr const char* kTooManyRecords = "Implementation limit: too many records";
constexpr const char* kRecordCollision = "Key collision! Record discarded";
// Why dbaddrec refused (the Refusal's code).
enum class AddRefusal { limit = 1, collision = 2 };

// Adds the record in recordbuffer. position: the caller's current record.
// Returns the new record's position (1 or more); a refusal returns
// -position, or -1 when position is 0, so that every refusal is below zero
// and the caller stays at its own position; *why (when given) then names
// it (kTooManyRecords or kRecordCollision) for the caller to show.
// Afterwards recordbuffer holds the header block; in a run of additions
// (dbbeginrun) the block and the counts reach the file with the run's end,
// and recordbuffer keeps the record.
int dbaddrec(int position, Refusal* why = nullptr);

// Removes the record at position from the index; with mark non-zero its
// block is also marked deleted in the data file (through recordbuffer).
// The tags behind it move down with their records, and tagcount drops when
// the removed position was tagged. Does not rewrite the header. Result 0.
int dbdelrec(int position, int mark);

// After the record at position has been written back with the text in
// recordbuffer: when its key (dbmakekey) differs from oldkey, the key it
// had before, in any of its bytes, its index entry moves to the place of
// the new key (losing its tag, as every entry inserted anew does). Returns
// the record's position afterwards; *moved tells whether the key changed.
// Any change counts, also one that only continues the last field within
// the key (smith to smithers): the entry must hold the record's own key,
// or collision tests and quick locate would compare against the old text.
int dbrekey(int position, const char* oldkey, bool* moved);

}  // namespace kimo
