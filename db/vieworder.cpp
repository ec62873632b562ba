// The view's order and the permutation between its rows and the positions.
#include "db/vieworder.h"

#include <cstring>

#include "db/dbstate_private.h"
#include "db/forrecords.h"
#include "db/records.h"

namespace kimo {

namespace {

unsigned char fold(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

// Makes the permutation when the index, a block or the order has changed
// since it was made (or the view has another size, which only a change
// gives).
void makeview() {
  Database::Engine& e = dbstate.engine;
  if (e.viewmade == e.changes && static_cast<int>(e.viewpositions.size()) == dbstate.reccount) return;
  e.viewpositions = orderpositions(dbstate.vieworder);
  e.viewrows.assign(e.viewpositions.size() + 1, 0);
  for (size_t r = 0; r < e.viewpositions.size(); ++r)
    e.viewrows[static_cast<size_t>(e.viewpositions[r])] = static_cast<int>(r + 1);
  e.viewmade = e.changes;
}

bool inview(int n) { return n >= 1 && n <= dbstate.reccount; }

}  // namespace

void dbsetorder(const Order& order) {
  dbstate.vieworder = order;
  if (order.field >= dbstate.fieldcount) dbstate.vieworder.field = -1;
  dbstate.engine.viewmade = -1;
}

const std::vector<int>& viewpositions() {
  makeview();
  return dbstate.engine.viewpositions;
}

int viewposition(int row) {
  if (dbstate.vieworder.keyorder() || !inview(row)) return row;
  return viewpositions()[static_cast<size_t>(row - 1)];
}

int viewrow(int position) {
  if (dbstate.vieworder.keyorder() || !inview(position)) return position;
  makeview();
  return dbstate.engine.viewrows[static_cast<size_t>(position)];
}

int viewsortfield() {
  if (dbstate.vieworder.field >= 0) return dbstate.vieworder.field;
  return dbstate.vieworder.reverse ? 0 : -1;
}

int viewlocate(std::string_view text) {
  int field = viewsortfield();
  if (field < 0 || dbstate.reccount < 1) return 0;
  int blocks = dbreadrecords();
  const std::vector<int>& rows = viewpositions();
  for (size_t r = 0; r < rows.size(); ++r) {
    const char* block = dbimageblock(rows[r], blocks);
    int at = fieldoffset(block, field);
    size_t i = 0;
    while (i < text.size() && at + static_cast<int>(i) < kBlockSize && block[at + i] != '\n' &&
           fold(block[at + i]) == fold(text[i]))
      ++i;
    if (i == text.size()) return static_cast<int>(r + 1);
  }
  return 0;
}

}  // namespace kimo
