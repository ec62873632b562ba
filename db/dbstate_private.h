// The open database as the engine's own operations (db/*.cpp) change it.
// The include views of the layers above leave this header out, so code
// above db/ reads the database through `db` and changes it only through
// the operations; tests may include it to plant a state.
#pragma once

#include "db/database.h"

namespace kimo {

extern Database dbstate;

// The whole-file image: kMaxBlocks blocks and one more for the bytes of a
// torn last block. imagedata gives its bytes, made on first use.
constexpr long kImageBytes = static_cast<long>(kMaxBlocks) * kBlockSize + kBlockSize;
char* imagedata();

}  // namespace kimo
