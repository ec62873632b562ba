// Reading the open database back.
#include "support/opendatabase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "support/driver.h"
#include "terminal/osfiles.h"

namespace kimo::testing {

namespace {

// Reads block number b; expects it live and the index entry at position p
// to hold its key.
void readindexed(int p, int b, char (&block)[kBlockSize + 1]) {
  // Positions count from 1 while db.ndx counts from 0, hence p - 1 below.
  dbreadraw(static_cast<unsigned>(b), block, 1);
  EXPECT_EQ(block[kStatusOffset], kLiveMark) << "position " << p;
  std::string key(block, kKeyLength);
  // The index is expected to hold keys in lower case, so the block's bytes are lowered before the
  // comparison.
  lowerkey(key.data());
  EXPECT_EQ(std::string(db.ndx[p - 1].key, kKeyLength), key) << "position " << p;
}

}  // namespace

std::string recordat(int position) {
  dbreadrec(position, recordbuffer);
  std::string s;
  int lfs = 0;
  // A bar replaces each line feed but the last field's: "ab\ncd\n" with two fields gives "ab|cd".
  // Overwrites the shared recordbuffer.
  for (int i = 0; i < kBlockSize && lfs < db.fieldcount; ++i) {
    if (recordbuffer[i] == '\n') {
      if (++lfs < db.fieldcount) s += '|';
    } else {
      s += recordbuffer[i];
    }
  }
  return s;
}

std::vector<int> indexedblocks() {
  EXPECT_EQ(ndxcheck(), nullptr);
  std::vector<int> blocks;
  for (int p = 1; p <= db.reccount; ++p) {
    char block[kBlockSize + 1] = {};
    readindexed(p, dbblockof(p), block);
    blocks.push_back(dbblockof(p));
  }
  return blocks;
}

std::vector<std::string> indexedkeys() {
  EXPECT_EQ(ndxcheck(), nullptr);
  std::vector<std::string> keys;
  for (int p = 1; p <= db.reccount; ++p) {
    char block[kBlockSize + 1] = {};
    readindexed(p, dbblockof(p), block);
    // Unlike the index key, this is the whole first field, in the case it was stored in.
    keys.push_back(std::string(block, static_cast<size_t>(std::strchr(block, '\n') - block)));
  }
  return keys;
}

void closedatafile() {
  if (db.dbfile >= 0) fileclose(db.dbfile);
  dbstate.dbfile = -1;
}

std::string fileblock(const std::string& file, int n) {
  // A start beyond the end of the file makes substr throw; a start exactly at the end gives an
  // empty text.
  return readfile(file).substr(static_cast<size_t>(n) * kBlockSize, kBlockSize);
}

}  // namespace kimo::testing
