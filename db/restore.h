// Deleted records taken back: the blocks that the data file still holds
// marked deleted (status byte "D", not packed out yet), and making one of
// them a live record again in its own block. The engine operation of the
// browser's deleted-records view, and of any command that undeletes; it
// keeps the data file, the index, the tags and the header counts together
// as the other changes of db/update.h do. Keeps no state.
#pragma once
#include <vector>

#include "db/refusal.h"

namespace kimo {

constexpr const char* kRestoreCollision = "Key collision! Record not restored";
constexpr const char* kNotDeleted = "Not a deleted record";
// Why dbrestore refused (the Refusal's code).
enum class RestoreRefusal { limit = 1, collision = 2, notdeleted = 3, readonly = 4 };

// The block numbers of the deleted records, in the order the view would
// show them (db/vieworder.h): key order, ties by block number, or by the
// view's field, either way round.
std::vector<int> dbdeletedblocks();

// Makes the deleted record in block live again: its status byte "-" in its
// own block, its entry in the index (untagged), the header's counts
// rewritten; synced, as every change, before the next key read. The full
// view must be in effect (the browser leaves the limited view first).
// Returns the record's position; a refusal returns -1, changes nothing and
// names why (when given): kTooManyRecords (db/update.h) when the database
// holds kMaxRecords records, kRestoreCollision when the record collides
// with a live one as an addition would (dbfindkey, KeyMatch::record),
// kNotDeleted for a block that holds no deleted record, kReadOnly for a
// database opened for reading. recordbuffer is overwritten.
int dbrestore(int block, Refusal* why = nullptr);

}  // namespace kimo
