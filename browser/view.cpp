// The view menu, the orders it sets and find.
#include "browser/view.h"

#include <iterator>

#include "browser/deleted.h"
#include "db/dbfile.h"
#include "db/forrecords.h"
#include "db/records.h"
#include "db/vieworder.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

// The view menu, one entry per row of the three tables. The hints, of one
// length so that their legend keeps its column, name the browser's own
// keys that the key help does not list.
enum ViewEntry { kViewSort, kViewReverse, kViewKeyOrder, kViewFind, kViewDeleted };
constexpr const char* kViewLabels[] = {
    "Sort by field ...   [S]", "Reverse order       [R]", "Key order           [K]",
    "Find ...            [F]", "Deleted records ... [D]",
};
constexpr Key kViewKeys[] = {'s', 'r', 'k', 'f', 'd'};
constexpr const char* kViewHints[] = {
    "Order the records by a field   [F]=find [N]=next [Q]=close",
    "Turn the order around          [F]=find [N]=next [Q]=close",
    "Back to key order              [F]=find [N]=next [Q]=close",
    "Find a text in any field       [F]=find [N]=next [Q]=close",
    "Restore deleted records        [F]=find [N]=next [Q]=close",
};
static_assert(std::size(kViewLabels) == std::size(kViewKeys));
static_assert(std::size(kViewLabels) == std::size(kViewHints));

constexpr const char* kSortHint = "Order the records by this field";

// Sets the order, keeping the bar on the record it stands on.
void setorder(int& current, const Order& order) {
  int position = viewposition(current);
  dbsetorder(order);
  current = viewrow(position);
}

// The rows of the records that hold text: the first one, and the first one
// behind current (0 for none).
struct Holders {
  int first = 0;
  int next = 0;
};

Holders holders(const std::string& text, int current) {
  Holders h;
  forrecords(Selection::holding(text), db.vieworder, [&](int position, const char*) {
    int row = viewrow(position);
    if (h.first == 0) h.first = row;
    if (row <= current) return true;
    h.next = row;
    return false;
  });
  return h;
}

// The text typed into the find prompt; false when none was.
bool askfind(Finding& finding) {
  if (!prompt(kFindLabel, kFindHint, recordbuffer, nullptr)) return false;
  char answer[kBlockSize + 1];
  if (getfield(recordbuffer, 0, kBlockSize, answer) == 0) return false;
  finding.text = answer;
  return true;
}

}  // namespace

void sortbyfield(int& current) {
  const char* labels[kMaxFields];
  const char* hints[kMaxFields];
  int n = 0;
  for (; n < db.fieldcount && db.fieldnames[n]; ++n) {
    labels[n] = db.fieldnames[n];
    hints[n] = kSortHint;
  }
  if (n == 0) return;
  int initial = db.vieworder.field >= 0 && db.vieworder.field < n ? db.vieworder.field : 0;
  int choice = menu(-1, -1, initial, Lines(labels, static_cast<size_t>(n)), nullptr,
                    Lines(hints, static_cast<size_t>(n)), listattr);
  if (choice >= 0) setorder(current, Order{.field = choice, .reverse = false});
}

void findrecord(int& current, Finding& finding, bool again) {
  if ((!again || finding.text.empty()) && !askfind(finding)) return;
  Holders h = holders(finding.text, current);
  if (h.next > 0) {
    current = h.next;
  } else if (h.first > 0) {
    current = h.first;
    finding.hint = kContinuedFromTop;
  } else {
    errorbox(kTextNotFound);
  }
}

void viewmenu(int& current, Finding& finding) {
  int choice = menu(-1, -1, 0, Lines(kViewLabels), kViewKeys, Lines(kViewHints), listattr);
  switch (choice) {
    case kViewSort: sortbyfield(current); break;
    case kViewReverse:
      setorder(current, Order{.field = db.vieworder.field, .reverse = !db.vieworder.reverse});
      break;
    case kViewKeyOrder: setorder(current, Order{}); break;
    case kViewFind: findrecord(current, finding, false); break;
    case kViewDeleted:
      if (int position = deletedrecords(); position > 0) current = viewrow(position);
      break;
    default: break;
  }
}

}  // namespace kimo
