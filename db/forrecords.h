// One pass over the records of the open database: every walk that takes
// records one after the other (the selection, reports, exports, the command
// line's queries) goes through forrecords, with the records it takes (a
// Selection) and the order it takes them in (an Order) given as values.
// The index stays in key order; another order is a permutation of the
// positions, computed in one place (orderpositions). Keeps no state.
//
// To add a sort order: give Order (db/order.h) what tells it apart and make
// orderpositions compute its permutation; every pass then follows it, and
// so does the view (db/vieworder.h). The view menu (browser/view.cpp)
// offers the orders to the user.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "db/match.h"
#include "db/order.h"

namespace kimo {

// Which records a pass takes.
struct Selection {
  enum class Kind {
    all,        // every record of the current view
    tagged,     // the tagged ones
    text,       // those holding text in any field (or in field), A to Z folded
    criteria,   // those matching per-field criteria (the browser's selection)
    equal,      // those whose field is text, A to Z folded
  };
  Kind kind = Kind::all;
  std::string text;                  // Kind::text and equal, as typed (folded when the pass starts)
  int field = -1;                    // Kind::text: only this field (0 the first), -1 any;
                                     // Kind::equal: the field
  const char* criteria = nullptr;    // Kind::criteria: an LF-ended list, one a field

  static Selection everyrecord() { return {}; }
  static Selection taggedrecords() {
    Selection s;
    s.kind = Kind::tagged;
    return s;
  }
  static Selection holding(std::string text, int field = -1) {
    Selection s;
    s.kind = Kind::text;
    s.text = std::move(text);
    s.field = field;
    return s;
  }
  static Selection equalto(int field, std::string text) {
    Selection s;
    s.kind = Kind::equal;
    s.text = std::move(text);
    s.field = field;
    return s;
  }
  static Selection matching(const char* criteria) {
    Selection s;
    s.kind = Kind::criteria;
    s.criteria = criteria;
    return s;
  }
};

// The positions 1..reccount of the current view in the order: key order as
// the index holds it; by a field, the field texts compared as keys compare
// (A to Z folded, unsigned bytes) except that a run of digits compares by
// its value ("Item 9" before "Item 10"), ties kept in key order; reversed,
// the whole list backwards.
std::vector<int> orderpositions(const Order& order);

// Compares two field texts (length bytes each) as a field order does:
// negative, zero or positive.
int fieldordercmp(const char* a, int alength, const char* b, int blength);

// Puts items that stand in key order into the order, as orderpositions
// orders positions: by a field, the field texts of their blocks (block(item)
// gives an item's record block, asked for only then), ties kept; reversed,
// the whole list backwards. For lists of records that are not in the index
// (the deleted ones, db/restore.h).
void applyorder(std::vector<int>& items, const Order& order,
                const std::function<const char*(int item)>& block);

// What a pass tells of every record it looks at, taken or not, in the
// order: its number in the pass (from 1), before the record is looked at
// and after, for progress counters and an Esc poll. False from either
// stops the pass there.
struct PassHooks {
  std::function<bool(int seen)> before;
  std::function<bool(int seen)> after;
};

// Whether a record block (one not in the index: a deleted record, say) is
// one the selection takes, for the kinds that look at the block alone
// (every record, a text, an equal field, criteria); tagged takes none.
bool selectsblock(const Selection& selection, const char* block);

// Goes through the records the selection takes, in the order: fn gets each
// record's position and its block as it stands in the whole-file image
// (read once, unless the image holds the file already). Stops when fn or
// a hook gives false, and then gives false itself.
bool forrecords(const Selection& selection, const Order& order,
                const std::function<bool(int position, const char* block)>& fn,
                const PassHooks& hooks = {});

}  // namespace kimo
