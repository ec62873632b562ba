// The order a pass or a view takes the records in, as a value: key order
// (the index's own), or the texts of one field, either way round. The
// permutations it stands for are computed in db/forrecords.cpp
// (orderpositions); the open database keeps the view's one
// (db/vieworder.h). Plain data, no state.
#pragma once

namespace kimo {

struct Order {
  int field = -1;         // -1: key order; else the field (0 the first) whose texts order
  bool reverse = false;   // the whole list backwards
  bool keyorder() const { return field < 0 && !reverse; }
  bool operator==(const Order&) const = default;
};

}  // namespace kimo
