// Checking a database's files without changing them: every block of the
// data file and every entry of the index file, against the layouts of
// db/dbfile.h, db/records.h and db/keyindex.h. Works on the database opened
// by dbopenreading or dbopenheader (whose header checks it has passed);
// reads, never writes, and takes no lock. Keeps no state, and leaves the
// whole-file image as it was: the data file is read in pieces into a buffer
// of the check's own, each block checked as its piece comes.
//
// What counts as a problem: a block that is not whole; header counts that
// disagree with the blocks; a record block with a zero byte in its text,
// fewer line feeds than fields, or a status byte neither live nor deleted;
// a block past the limit of kMaxBlocks, which no opening shows; an index
// file whose entries are too few or too many for the header's record
// count, or not whole; an entry naming a block that is deleted, not in the
// file, or named by an earlier entry, or holding another key than its
// block's; a live block that no entry names. An index in an older key
// order (or any order) is none: an opening sorts it. A missing index file
// is none either: an opening rebuilds it.
//
// The header, the blocks and the index file are read as one snapshot: the
// data file from its start to its end, header included, and the index file right after,
// between two looks at the data file's lock and at both files' identity,
// size and change time. A snapshot taken while another program held the
// lock, or changed either file, may catch a correct writer between two of
// its writes (blocks written, their counts not yet): when it shows
// problems, the files are read again, at most kCheckReads times in all, and
// only then the problems are reported, marked as found in motion. The index
// file is checked only when no one held the lock: a program that has the
// database open for changes writes it when it closes it.
#pragma once
#include <string>
#include <vector>

namespace kimo {

struct DbProblem {
  bool index;        // of the index file (number: an entry) or the data file (a block)
  int number;        // block number (0 the header), or entry number from 1
  std::string text;  // what is wrong, in ASCII
};

struct DbCheck {
  std::vector<DbProblem> problems;   // in file order
  bool indexchecked = false;         // false: another program had the database open for changes
  bool inmotion = false;             // the problems stood in every read while the files were changing
};

constexpr int kCheckReads = 3;

// The problems of the open database's data file and index file (title +
// ".x"), from one snapshot, read again while a writer is seen changing them.
DbCheck dbcheck();

}  // namespace kimo
