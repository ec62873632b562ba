// Checking a database's files without changing them: every block of the
// data file and every entry of the index file, against the layouts of
// db/dbfile.h, db/records.h and db/keyindex.h. Works on the database opened
// by dbopenreading (whose header checks it has passed); reads, never
// writes. Keeps no state.
//
// What counts as a problem: a block that is not whole; header counts that
// disagree with the blocks; a record block with a zero byte in its text,
// fewer line feeds than fields, or a status byte neither live nor deleted;
// an index file whose entries are too few or too many for the header's
// record count, or not whole; an entry naming a block that is deleted, not
// in the file, or named by an earlier entry, or holding another key than
// its block's; a live block that no entry names. An index in an older key
// order (or any order) is none: an opening sorts it. A missing index file
// is none either: an opening rebuilds it.
#pragma once
#include <string>
#include <vector>

namespace kimo {

struct DbProblem {
  bool index;        // of the index file (number: an entry) or the data file (a block)
  int number;        // block number (0 the header), or entry number from 1
  std::string text;  // what is wrong, in ASCII
};

// The problems of the open database's data file and, when withindex, of
// its index file (title + ".x"), in file order.
std::vector<DbProblem> dbcheck(bool withindex);

}  // namespace kimo
