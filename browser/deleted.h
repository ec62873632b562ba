// The deleted records: the records of the data file marked deleted and not
// packed out yet, shown read-only in a table like the browser's (its
// columns and headings, in the view's order), to be restored one by one or
// as the tagged ones. Restoring is the engine's (db/restore.h: dbrestore);
// the tags here are the table's own, not the database's. Keeps no state
// between calls.
#pragma once

namespace kimo {

// The title row and the question read "N deleted records" and "Restore N
// tagged records?", N the count in decimal.
constexpr const char* kDeletedTitle = " deleted records";
constexpr const char* kRestoreQuestion = "Restore ";
constexpr const char* kRestoreTagged = " tagged records?";
constexpr const char* kRestoreButton = "Restore";
constexpr const char* kCancelRestore = "Cancel";
constexpr const char* kDeletedHint = "[SPACE] = tag, [ENTER] = restore, [ESC] = back";

// The table until Esc: Space tags, Enter restores the current record, or
// the tagged ones after a question. Leaves the limited view first (it comes
// back at the browser's next pass, without the restored records, which are
// untagged). Returns the position of the record restored last, for the
// browser's bar; 0 when nothing was restored, or when the limited view
// comes back (which does not hold it). Leaves the screen cleared.
int deletedrecords();

// Whether the open database holds deleted records not packed out yet.
bool hasdeletedrecords();

}  // namespace kimo
