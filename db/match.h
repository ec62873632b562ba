// Records that hold a text: the substring rule of the selection, without a
// screen. Both texts are compared after A to Z are folded to lower case
// (lowerkey); every other byte, accented letters included, must be equal.
// Used by the browser's selection by criteria and by the command line's
// --match and query. Keeps no state.
#pragma once

#include "db/dbfile.h"

namespace kimo {

// Folds A to Z of a record block to lower case up to its fieldcount-th
// line feed (the filler is left alone); stops at a zero byte as lowerkey
// does.
void lowerrecord(char* block);

// The n bytes at from to to (the same place, or places that do not
// overlap), A to Z folded to lower case: eight bytes at a time, a byte
// getting the 0x20 bit when it lies in 0x41..0x5A.
void lowercopy(char* to, const char* from, int n);

// True when every one of the fieldcount criteria of the LF-ended list is
// empty.
bool nocriteria(const char* criteria);

// True when every field of record holds its criterion as a contiguous run
// of bytes (an empty criterion holds for any field); both texts are
// LF-ended field lists already in lower case.
bool matchrecord(const char* record, const char* criteria);

// matchrecord on a block as it is stored (not lowered): the same result as
// lowerrecord on a copy and then matchrecord, without the copy. For many
// blocks, prepare the criteria once and use matchprepared.
bool matchblock(const char* record, const char* criteria);

// The criteria of a selection taken apart once (the fields that have one,
// in field order): matchprepared(block, preparecriteria(criteria)) is
// matchblock(block, criteria). The texts point into criteria.
struct Criteria {
  int count = 0;
  int field[kMaxFields];
  const char* text[kMaxFields];
  int length[kMaxFields];
};
Criteria preparecriteria(const char* criteria);
bool matchprepared(const char* record, const Criteria& c);

// True when any of the fieldcount fields of record (LF-ended, in lower
// case) holds text (length bytes, in lower case). An empty text is held by
// every record.
bool recordholds(const char* record, const char* text, int length);

// The number (0 for the first) of the first of the open database's fields
// whose name holds part, A to Z in either case; -1 when none does.
int fieldnamed(const char* part);

}  // namespace kimo
