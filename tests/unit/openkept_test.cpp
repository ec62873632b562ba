// Opening some of the records (dbopenkept): the records a pass then finds
// are exactly those the full opening finds and the predicate takes, in the
// same order and with the file's bytes, whatever the keys, the deleted
// blocks, a torn last block or blocks past the limit, and however the
// reads of the pieces come back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/dbfile.h"
#include "db/forrecords.h"
#include "db/records.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/noscreen.h"
#include "terminal/osfiles.h"

namespace kimo {
namespace {

using namespace kimo::testing;

using OpenKept = NoScreenTest;

// What a pass in key order finds: each record's block number and bytes.
struct Found {
  std::vector<int> blocks;
  std::vector<std::string> bytes;
  int reccount = 0;
  int blockcount = 0;
  int partial = 0;
  std::vector<std::string> notices;
  bool operator==(const Found&) const = default;
};

Found pass(const std::function<bool(const char*)>& take) {
  Found f;
  f.reccount = db.reccount;
  f.blockcount = db.blockcount;
  f.partial = db.dbpartialblock;
  f.notices = db.opennotices;
  forrecords(Selection::everyrecord(), Order{}, [&](int p, const char* block) {
    if (!take(block)) return true;
    f.blocks.push_back(dbblockof(p));
    f.bytes.emplace_back(block, kBlockSize);
    return true;
  });
  return f;
}

bool firstletterb(const char* block) { return block[0] == 'B' || block[0] == 'b'; }
bool holdsthree(const char* block) { return std::memchr(block, '3', 8) != nullptr; }

TEST_F(OpenKept, APassFindsWhatTheFullOpeningFindsAndTheSelectionTakes) {
  struct Case {
    const char* name;
    std::function<void()> write;
    std::function<bool(const char*)> keep;
  };
  const Case cases[] = {
      {"plain keys with deleted blocks between",
       [] {
         std::vector<Fields> records;
         std::vector<int> deleted;
         for (int i = 0; i < 200; ++i) {
           records.push_back({"n" + std::to_string((i * 37) % 200 + 1000), "p" + std::to_string(i)});
           if (i % 7 == 3) deleted.push_back(i);
         }
         writedatabase("t", {"Name", "Phone"}, records, deleted);
       },
       holdsthree},
      {"short keys, which equal longer ones (insertion order)",
       [] {
         writedatabase("t", {"Name"},
                       {{"Bobby"}, {"Al"}, {"Bob"}, {"bob"}, {"Alfred"}, {"Bo"}, {"Bobbie"}, {"Zed"}});
       },
       firstletterb},
      {"a torn last block",
       [] {
         std::vector<Fields> records;
         for (int i = 0; i < 70; ++i) records.push_back({"r" + std::to_string(1300 - i)});
         writedatabase("t", {"Name"}, records);
         writefile("t.db", readfile("t.db") + std::string(300, 'x'));
       },
       holdsthree},
      {"blocks past the limit",
       [] {
         std::vector<Fields> records;
         for (int i = 0; i < 512; ++i) records.push_back({"r" + std::to_string(2000 - i)});
         writedatabase("t", {"Name"}, records);
         writefile("t.db", readfile("t.db") + recordblock({"r3extra"}) + std::string(300, 'x'));
       },
       holdsthree},
      {"none taken", [] { writedatabase("t", {"Name"}, {{"a"}, {"b"}}); },
       [](const char*) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write();
    ASSERT_GE(dbopenreading("t"), 0);
    Found want = pass(c.keep);
    want.reccount = static_cast<int>(want.blocks.size());
    dbclose();
    for (bool halves : {false, true}) {
      SCOPED_TRACE(halves ? "every other read gives half" : "every read whole");
      // The header's read (the first) whole, then every other piece's in half.
      long reads = 0;
      if (halves)
        filefault = [&](FileOp op, long, const char*) {
          return op == FileOp::read && ++reads % 2 == 0 ? Fault::shortio : Fault::none;
        };
      ASSERT_GE(dbopenkept("t", c.keep), 0);
      filefault = nullptr;
      EXPECT_EQ(pass([](const char*) { return true; }), want);
      EXPECT_EQ(dbclose(), 0);
    }
  }
}

// A reading opening after one of some records holds every record again.
TEST_F(OpenKept, TheNextOpeningHoldsEveryRecord) {
  writedatabase("t", {"Name"}, {{"b1"}, {"a2"}, {"b3"}});
  ASSERT_GE(dbopenkept("t", firstletterb), 0);
  EXPECT_EQ(db.reccount, 2);
  dbclose();
  ASSERT_GE(dbopenreading("t"), 0);
  Found all = pass([](const char*) { return true; });
  EXPECT_EQ(all.blocks, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(all.bytes[0], recordblock({"a2"}));
  dbclose();
}

}  // namespace
}  // namespace kimo
