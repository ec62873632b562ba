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

}  // namespace kimo
