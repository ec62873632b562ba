// Deleted records listed and restored: the blocks found, their order, the
// data file and index file bytes a restore leaves, and every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/restore.h"
#include "db/tags.h"
#include "db/update.h"
#include "db/vieworder.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/opendatabase.h"

namespace kimo {
namespace {

using namespace kimo::testing;

const Fields kNames = {"Name", "City"};

// Blocks 1 Smith, 2 Adams (deleted), 3 Clark, 4 Baker (deleted), 5 Adams
// again (deleted too: the same text, added and deleted once more), 6 Young.
const std::vector<Fields> kRecords = {{"Smith", "York"},  {"Adams", "Leeds"}, {"Clark", "Bath"},
                                      {"Baker", "Hull"},  {"Adams", "Leeds"}, {"Young", "Ayr"}};
void writecards() { writedatabase("t", kNames, kRecords, {1, 3, 4}); }

// Index file bytes for the blocks of the data file, in the order given.
std::string indexof(const std::string& data, const std::vector<int>& blocks) {
  std::string x;
  for (int b : blocks) {
    std::string key = data.substr(static_cast<size_t>(b) * kBlockSize, kKeyLength);
    lowerkey(key.data());
    x += key + '\0' + static_cast<char>(b & 0xFF) + static_cast<char>(b >> 8);
  }
  return x;
}

TEST(DeletedRecords, AreListedInTheViewsOrderEqualKeysByBlock) {
  struct Case {
    const char* name;
    Order order;
    std::vector<int> blocks;
  };
  const Case cases[] = {
      {"key order", {}, {2, 5, 4}},
      {"by town", {.field = 1}, {4, 2, 5}},
      {"by town, descending", {.field = 1, .reverse = true}, {5, 2, 4}},
      {"key order backwards", {.reverse = true}, {4, 5, 2}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writecards();
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0);
      dbsetorder(c.order);
      EXPECT_EQ(dbdeletedblocks(), c.blocks) << c.name;
      dbclose();
    });
  }
}

TEST(DeletedRecords, NoneInADatabaseWithoutDeletedBlocks) {
  TempDir dir;
  writedatabase("t", kNames, {{"Smith", "York"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_TRUE(dbdeletedblocks().empty());
    dbclose();
  });
}

TEST(Restore, MakesTheBlockLiveInItsPlaceWithTheIndexTagsAndCountsKept) {
  TempDir dir;
  writecards();
  std::string before = readfile("t.db");
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    settag(1, true);   // Clark, who moves to position 2
    Refusal why;
    EXPECT_EQ(dbrestore(4, &why), 1) << why.text;   // Baker: first in key order
    EXPECT_FALSE(why);
    EXPECT_EQ(indexedkeys(), (std::vector<std::string>{"Baker", "Clark", "Smith", "Young"}));
    EXPECT_EQ(indexedblocks(), (std::vector<int>{4, 3, 1, 6}));
    EXPECT_FALSE(istagged(1)) << "the restored record comes back untagged";
    EXPECT_TRUE(istagged(2));
    EXPECT_EQ(db.tagcount, 1);
    EXPECT_EQ(tagcheck(), nullptr);
    EXPECT_EQ(db.reccount, 4);
    EXPECT_EQ(db.blockcount, 7);
    EXPECT_EQ(dbdeletedblocks(), (std::vector<int>{2, 5}));
    dbclose();
  });
  std::string after = readfile("t.db");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, kBlockSize), headerblock("t", kNames, 4, 7));
  EXPECT_EQ(after.substr(4 * kBlockSize, kBlockSize), recordblock({"Baker", "Hull"}));
  // Every other block as it was: the deleted ones still marked.
  for (int b : {1, 2, 3, 5, 6})
    EXPECT_EQ(after.substr(static_cast<size_t>(b) * kBlockSize, kBlockSize),
              before.substr(static_cast<size_t>(b) * kBlockSize, kBlockSize))
        << "block " << b;
  EXPECT_EQ(readfile("t.x"), indexof(after, {4, 3, 1, 6}));
}

TEST(Restore, OfOneOfTwoEqualTextsLeavesTheOtherToCollide) {
  TempDir dir;
  writedatabase("t", kNames, {{"Adams", "Leeds"}, {"Adams", "Leeds"}, {"Clark", "Bath"}}, {0, 1});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(dbrestore(2), 1);
    Refusal why;
    EXPECT_EQ(dbrestore(1, &why), -1);
    EXPECT_EQ(why.code, static_cast<int>(RestoreRefusal::collision));
    EXPECT_EQ(why.text, "Key collision! Record not restored");
    EXPECT_EQ(dbdeletedblocks(), std::vector<int>{1});
    dbclose();
  });
}

TEST(Restore, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<Fields> records;
    std::vector<int> deleted;
    int block;
    bool reading;      // opened for reading only
    bool full;         // the record count planted at the limit
    RestoreRefusal code;
    const char* text;
  };
  const Case cases[] = {
      {"a live record of the same text", {{"Adams", "Leeds"}, {"Adams", "Leeds"}}, {1}, 2, false,
       false, RestoreRefusal::collision, kRestoreCollision},
      {"a live record that begins with the text", {{"Adams", "Leeds"}, {"Adams", "Leedsham"}}, {0},
       1, false, false, RestoreRefusal::collision, kRestoreCollision},
      {"the record limit", {{"Adams", "Leeds"}, {"Baker", "Hull"}}, {1}, 2, false, true,
       RestoreRefusal::limit, kTooManyRecords},
      {"a live block", {{"Adams", "Leeds"}, {"Baker", "Hull"}}, {1}, 1, false, false,
       RestoreRefusal::notdeleted, kNotDeleted},
      {"the header block", {{"Adams", "Leeds"}, {"Baker", "Hull"}}, {1}, 0, false, false,
       RestoreRefusal::notdeleted, kNotDeleted},
      {"a block behind the file", {{"Adams", "Leeds"}, {"Baker", "Hull"}}, {1}, 3, false, false,
       RestoreRefusal::notdeleted, kNotDeleted},
      {"a database opened for reading", {{"Adams", "Leeds"}, {"Baker", "Hull"}}, {1}, 2, true,
       false, RestoreRefusal::readonly, kReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("t", kNames, c.records, c.deleted);
    std::string before = readfile("t.db");
    runwith("", [&] {
      ASSERT_GE(c.reading ? dbopenreading("t") : dbopen("t"), 0);
      int records = db.reccount;
      // 512 records cannot stand beside a deleted one in a data file of
      // at most 513 blocks; the count alone is what the limit looks at.
      if (c.full) dbstate.reccount = kMaxRecords;
      Refusal why;
      EXPECT_EQ(dbrestore(c.block, &why), -1);
      EXPECT_EQ(why.code, static_cast<int>(c.code));
      EXPECT_EQ(why.text, c.text);
      dbstate.reccount = records;
      EXPECT_EQ(ndxcheck(), nullptr);
      dbclose();
    });
    EXPECT_EQ(readfile("t.db"), before);
  }
}

}  // namespace
}  // namespace kimo
