// The record editor and the browser's commands that add and delete records.
// They keep no state; they change records only through the engine
// (db/update.h, dbwriterec) and keep the browser's status line current
// while a record is edited (a call upward to browser/status.h).
#pragma once

namespace kimo {

constexpr const char* kChangeCollision = "Key collision! Changes discarded";
constexpr const char* kKeyChange = "Key change!";
constexpr const char* kInsertHint = "Enter new record, [PGDN] = next, [ESC] = done";
constexpr const char* kDeleteTagged = "About to delete ___ tagged records.";
constexpr const char* kDeleteCurrent = "Delete the selected record?";

// Shows the record at position in the form, lets the user edit it and page
// through the records in the view's order (only look at them when showonly
// is non-zero). Returns the position of the record shown last.
int editrecords(int position, int showonly);

// New records typed one after another into the form. Returns the position
// of the last record stored, or current when none was stored.
int insertrecords(int current);

// Deletes the tagged records, or the current one when none is tagged,
// after one question; then clears all tags and rewrites the header.
// Returns 0; the caller brings its current record back into range.
int deleterecords(int current);

}  // namespace kimo
