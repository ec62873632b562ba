// The open database as the engine's own operations (db/*.cpp) change it.
// The include views of the layers above leave this header out, so code
// above db/ reads the database through `db` and changes it only through
// the operations; tests may include it to plant a state.
#pragma once

#include "db/database.h"

namespace kimo {

extern Database dbstate;

// The index or a block's bytes have changed: the view's permutation
// (db/vieworder.h) is made again before it is next used. Every engine
// operation that changes either calls it.
inline void dbchanged() { ++dbstate.engine.changes; }

// The whole-file image: kMaxBlocks blocks and one more for the bytes of a
// torn last block. imagedata gives its bytes, made on first use.
constexpr long kImageBytes = static_cast<long>(kMaxBlocks) * kBlockSize + kBlockSize;
char* imagedata();
// The image's pages that map the data file (Database::imagemapped) made
// memory of its own, bytes kept: before the engine cuts the file.
void imageown();
// The image given back when some of it maps the data file: at closing, and
// where its bytes are no longer wanted; imagedata makes a fresh one.
void imagerelease();

// The parts of an opening that a repair shares (db/repair.cpp): the
// title's file names settled as an opening settles them (dbownfile), the
// data file opened for changes and locked (the handle, kErrInUse or
// kErrOpen), and the rest of an opening for changes on such a handle.
void dbnamefiles(const char* title);
int dbopenlocked(const char* name);
int dbopenon(int handle);

}  // namespace kimo
