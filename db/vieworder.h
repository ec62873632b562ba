// The view's order: the order in which the browser shows the records of the
// current view (its rows), and in which the report writer and the export
// take them. It belongs to the open database (db.vieworder), is key order
// from every opening and closing, and changes only through dbsetorder. The
// index is never sorted by it: the view maps its rows to index positions
// through a permutation (orderpositions, db/forrecords.h) that is made
// again only after the index, a record's bytes or the order have changed,
// not for every row that is drawn.
//
// Rows and positions both count from 1 to reccount; in key order the row
// of a record is its position. Tags belong to positions (db/tags.h), so a
// new order moves no tag.
#pragma once
#include <string_view>
#include <vector>

#include "db/order.h"

namespace kimo {

// Shows the current view in the order from now on. A field beyond the
// database's last field counts as key order.
void dbsetorder(const Order& order);

// The position of the record on row (1..reccount), and the row of the
// record at position; outside 1..reccount each gives its argument back.
int viewposition(int row);
int viewrow(int position);

// The positions 1..reccount in the view's order: row r shows the record at
// viewpositions()[r - 1].
const std::vector<int>& viewpositions();

// The sort field of the view (0 the first) when it is ordered by one, else
// -1; reversed key order is ordered by the key field (0).
int viewsortfield();

// The first row, in the view's order, whose sort field begins with text
// (A to Z folded, as quick locate compares keys), or 0 when none does.
// For a view ordered by a field; text is taken up to its end.
int viewlocate(std::string_view text);

}  // namespace kimo
