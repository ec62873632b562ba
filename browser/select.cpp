// Tagging by per-field criteria, the Selections menu, and quick locate by key.
#include "browser/select.h"

#include <cstring>
#include <iterator>

#include "db/dbfile.h"
#include "db/forrecords.h"
#include "db/keyindex.h"
#include "db/match.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/vieworder.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

// Turns criteria typed into an empty record form into tags on records, and runs the menu that
// leads there. selectmenu maps the chosen row to a command and hands back the current record.
// selectrecords lets the form fill workbuffer, then gives that block to forrecords and tags or
// untags the matches during the pass, so workbuffer has to keep the criteria until the pass ends.
// quicklocate takes its answer in recordbuffer instead and leaves the tags alone.
constexpr int kFormWidth = 60;
constexpr Key kCriteriaExits[] = {kEsc, kKeyListEnd};

constexpr const char* kCriteriaHint = "Enter selection criteria. empty=anything. [ESC]=done";
constexpr const char* kNoCriteria = "No criteria have been specified";
constexpr const char* kSelectAll = "Select all";
constexpr const char* kUnselectAll = "Unselect all";
constexpr const char* kNeverMind = "Never mind";
constexpr const char* kInterruptHint = "Press [ESC] to interrupt";
constexpr const char* kSearching = "Searching: ___";
// "Searching: " is 11 characters long, so the counter lands on the first underscore; rewording
// kSearching means adapting this number. kMatches begins with its underscores and needs no offset.
constexpr int kSearchingCountAt = 11;
constexpr const char* kCompletedHint = "Search completed. Press [ENTER]";
constexpr const char* kMatches = "___ matches";
constexpr const char* kNoMatches = "No matches";

constexpr const char* kLocateLabel = "Locate";
constexpr const char* kLocateHint = "Enter key (first field) of desired record";
// While the view is ordered by a field.
constexpr const char* kLocateSortHint = "Enter the beginning of the sort field of the desired record";

// The Selections menu, one entry per row of the three tables.
enum SelectChoice { kSelectNew, kSelectAdd, kSelectRemove, kUnselect, kSwap, kLimited, kLocate };
// The row number is the SelectChoice value: row 4, "Swap selections", is kSwap and has the hot key
// 'w'. A new entry goes to the same place in the enum and all three tables.
constexpr const char* kSelectLabels[] = {
    "Select records        [S]", "Add selections        [A]", "Remove selections     [R]",
    "Unselect all          [U]", "Swap selections       [W]", "Limited view on/off   [L]",
    "Quick locate          [/]",
};
constexpr Key kSelectHotkeys[] = {'s', 'a', 'r', 'u', 'w', 'l', '/'};
constexpr const char* kSelectHints[] = {
    "Select records matching specific criteria",
    "Select additional records",
    "Unselect records matching specific criteria",
    "Cancel any active selections",
    "Tag untagged records and vice versa",
    "Enable or disable hiding of unselected record",
    "Locate a record by its key field entry",
};
// Only the lengths are compared; rows in a different order still compile.
static_assert(std::size(kSelectLabels) == std::size(kSelectHotkeys));
static_assert(std::size(kSelectLabels) == std::size(kSelectHints));

// Empty criteria: asks whether to select (or unselect) every record.
void askselectall(bool remove) {
  // Any answer but 1 leaves the tags as they were.
  if (choose(-1, -1, 1, kNoCriteria, remove ? kUnselectAll : kSelectAll, kNeverMind) != 1) return;
  settags(remove ? 0 : 1);
}

void showsummary(int matches) {
  showhint(hintrow(), kCompletedHint);
  if (matches > 0) {
    TextOrigin at = msgbox(-1, -1, {kMatches}, msgframeattr, msgtextattr);
    putcounter(at.x, at.y, matches);
  } else {
    msgbox(-1, -1, {kNoMatches}, msgframeattr, msgtextattr);
  }
  getkey();
}


}  // namespace

int selectrecords(bool add, bool remove) {
  bool fresh = !add && !remove;
  setattr(screenattr);
  clearscreen();
  emptyrecord(workbuffer, db.fieldcount);
  workbuffer[kBlockSize] = 0;   // may be left over from use as a 2048-byte buffer
  showhint(hintrow(), kCriteriaHint);
  editform({.labels = Lines(db.fieldnames, static_cast<size_t>(db.fieldcount)), .block = workbuffer,
            .exitkeys = kCriteriaExits, .width = kFormWidth});
  lowerkey(workbuffer);
  if (nocriteria(workbuffer)) {
    askselectall(remove);
    return 0;
  }
  showhint(hintrow(), kInterruptHint);
  TextOrigin at = msgbox(-1, -1, {kSearching}, msgframeattr, msgtextattr);
  // Cleared only now, after the empty-criteria exit, so that declining "Select all" keeps the old
  // tags.
  if (fresh) settags(0);
  int matches = 0;
  // The records are matched where they stand in the whole-file image; Esc
  // is looked for after each one.
  bool interrupted = false;
  // keywaiting comes first so that getkey never holds up the search; a key other than Esc is read
  // and dropped. The assignment inside .after both ends the pass and tells the code below why it
  // ended.
  forrecords(
      Selection::matching(workbuffer), db.vieworder,
      [&](int p, const char*) {
        settag(p, !remove);
        ++matches;
        return true;
      },
      {.before =
           [&](int seen) {
             setattr(msgtextattr);
             putcounter(at.x + kSearchingCountAt, at.y, seen);
             return true;
           },
       .after = [&](int) { return !(interrupted = keywaiting() && getkey() == kEsc); }});
  // An interrupted new selection ends with no tags at all. When adding or removing, the changes
  // made up to Esc stay.
  if (interrupted) {
    if (fresh) settags(0);
    return 0;
  }
  if (hintbars) showsummary(matches);
  return 0;
}

// The prompt overwrites recordbuffer, so the current record must be read again before
// showcurrentrow draws from it.
int quicklocate(int current) {
  // A view ordered by a field is searched by the beginning of that field,
  // in its order.
  bool byfield = db.vieworder.field >= 0;
  if (!prompt(kLocateLabel, byfield ? kLocateSortHint : kLocateHint, recordbuffer, nullptr))
    return current;
  // A newline ends each field, so one in the first byte means an empty answer.
  if (recordbuffer[0] == '\n') return current;
  int found;
  if (byfield) {
    char answer[kBlockSize + 1];
    int length = getfield(recordbuffer, 0, kBlockSize, answer);
    found = viewposition(viewlocate(std::string_view(answer, static_cast<size_t>(length)))) - 1;
  } else {
    found = dbfindkey(recordbuffer, KeyMatch::keyfield);
  }
  // Both branches count from 0 here, with a negative number for no match; the return adds 1, so 6
  // is returned as 7.
  if (found < 0) {
    errorbox(kNoMatches);
    return current;
  }
  return found + 1;
}

int togglelimited() {
  bool refused = false;
  int position = toggleview(&refused);
  if (refused) errorbox(kEmptyView);
  return position;
}

int selectmenu(int current) {
  int choice = menu(-1, -1, 0, Lines(kSelectLabels), kSelectHotkeys, Lines(kSelectHints), listattr);
  switch (choice) {
    // The 0 that selectrecords returns is dropped: returned from here, it would be taken for the
    // current record.
    case kSelectNew: selectrecords(false, false); break;
    case kSelectAdd: selectrecords(true, false); break;
    case kSelectRemove: selectrecords(false, true); break;
    case kUnselect: settags(0); break;
    case kSwap: settags(2); break;
    case kLimited: return togglelimited();
    case kLocate: return quicklocate(current);
    default: break;
  }
  return current;
}

}  // namespace kimo
