// Mending a data file whose header can be read but whose counts are
// wrong, or whose last block is torn: the counts rebuilt from the blocks
// (the field count from the field names, never guessed), a torn tail moved
// aside to TITLE.db-torn as an opening moves it, the index rebuilt, and the
// original data file kept whole as TITLE.db-orig before anything changes.
// Takes the database's lock as an opening for changes does. Keeps no state;
// the database is closed afterwards.
#pragma once
#include <string>
#include <vector>

#include "db/refusal.h"

namespace kimo {

struct RepairChange {
  bool index;         // of the index file, else of the data file
  std::string text;   // what changed, in ASCII
};

struct RepairResult {
  Refusal refusal;                     // set when refused: nothing changed
  std::vector<RepairChange> changes;   // what it changed, in order
};

// Repairs the database of the title in the current folder. Refused, with
// nothing changed, when the data file cannot be opened for changes (in use
// elsewhere, read-only), when its magic, title line or field names cannot
// be read, when it holds more than kMaxBlocks blocks (a repair cuts none),
// or when TITLE.db-orig (or, for a torn tail, TITLE.db-torn) exists already.
RepairResult dbrepair(const char* title);

}  // namespace kimo
