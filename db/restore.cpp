// Listing the deleted records and making one live again.
#include "db/restore.h"

#include <algorithm>
#include <cstring>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/forrecords.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/update.h"

namespace kimo {

namespace {

const char* imageblockat(int block) { return imagedata() + static_cast<size_t>(block) * kBlockSize; }

int refused(RestoreRefusal code, const char* message, Refusal* why) {
  if (why) *why = Refusal(static_cast<int>(code), message);
  return -1;
}

}  // namespace

std::vector<int> dbdeletedblocks() {
  std::vector<int> blocks;
  if (dbstate.dbfile < 0) return blocks;
  int whole = std::min(dbreadrecords(), dbstate.blockcount);
  for (int b = 1; b < whole; ++b)
    if (imageblockat(b)[kStatusOffset] == kDeletedMark) blocks.push_back(b);
  // Key order as the index orders its entries: by their keys, equal keys
  // in the order they were inserted (here, by block number).
  std::vector<std::pair<NdxEntry, int>> keyed;
  keyed.reserve(blocks.size());
  for (int b : blocks) {
    NdxEntry e{};
    dbmakekey(e.key, imageblockat(b));
    keyed.emplace_back(e, b);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return dbkeycmp(x.first.key, y.first.key) < 0; });
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = keyed[i].second;
  applyorder(blocks, dbstate.vieworder, imageblockat);
  return blocks;
}

int dbrestore(int block, Refusal* why) {
  if (dbstate.dbreading) return refused(RestoreRefusal::readonly, kReadOnly, why);
  if (block < 1 || block >= dbstate.blockcount) return refused(RestoreRefusal::notdeleted, kNotDeleted, why);
  dbreadraw(static_cast<unsigned>(block), recordbuffer, 1);
  if (recordbuffer[kStatusOffset] != kDeletedMark) return refused(RestoreRefusal::notdeleted, kNotDeleted, why);
  if (dbstate.reccount >= kMaxRecords) return refused(RestoreRefusal::limit, kTooManyRecords, why);
  if (dbfindkey(recordbuffer, KeyMatch::record) >= 0)
    return refused(RestoreRefusal::collision, kRestoreCollision, why);
  recordbuffer[kStatusOffset] = kLiveMark;
  // As an addition: the entry goes in before the block is written, so that
  // a failing write ends the program without an index file, and the next
  // opening rebuilds the index from what reached the blocks.
  int place = dbinsndx(recordbuffer, block, dbstate.reccount + 1);
  ++dbstate.reccount;
  dbwriteraw(static_cast<unsigned>(block), recordbuffer);
  dbflushhdr();
  return place + 1;
}

}  // namespace kimo
