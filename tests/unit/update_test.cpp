// Adding and removing records: data file bytes, index, tags, limits, collisions, durability.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/layout.h"
#include "support/opendatabase.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Puts a record made of the values into recordbuffer, as the form leaves it.
void putrecord(const Fields& values) {
  // dbaddrec takes the new record from recordbuffer and, once it has added it, leaves the header
  // block there, so the buffer has to be filled again before another addition.
  std::string block = recordblock(values);
  std::memcpy(recordbuffer, block.data(), kBlockSize);
}

TEST(AddRecord, AppendsABlockAndRewritesTheHeaderCounts) {
  TempDir dir;
  writedatabase("t", {"Name", "City"}, {{"miller", "x"}, {"adams", "y"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    putrecord({"Jones", "Leeds"});
    EXPECT_EQ(dbaddrec(1), 2);  // between adams and miller
    EXPECT_EQ(db.reccount, 3);
    EXPECT_EQ(db.blockcount, 4);
    // Positions follow the sorted keys, blocks the order of writing: the header is block 0, miller
    // block 1 and adams block 2, so Jones gets block 3 at position 2.
    EXPECT_EQ(dbblockof(2), 3);
    // ndx counts from 0, so position 2 is ndx[1]. The key is folded to lower case and filled with
    // dashes to 29 bytes: "jones\nleeds\n" has 12, leaving 17.
    EXPECT_EQ(std::string(db.ndx[1].key, 29), std::string("jones\nleeds\n") + std::string(17, '-'));
    EXPECT_EQ(ndxcheck(), nullptr);
    // recordbuffer now holds the header block.
    EXPECT_EQ(std::string(recordbuffer, 15), "KIM00\n02003004\n");
  });
  std::string bytes = readfile("t.db");
  ASSERT_EQ(bytes.size(), 4u * 1024);
  EXPECT_EQ(bytes.substr(0, 1024), headerblock("t", {"Name", "City"}, 3, 4));
  EXPECT_EQ(bytes.substr(3072), recordblock({"Jones", "Leeds"}));
}

TEST(AddRecord, CollisionsAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    Fields names;
    std::vector<Fields> existing;
    Fields added;
    bool accepted;
  };
  // The comparison is one-sided: "smith" is refused because the existing key goes on from it,
  // while "smithers2" goes on from the existing key and is accepted. Both long company names share
  // their first 29 bytes, "International Widget Makers o", so Ltd and Inc lie beyond the
  // comparison.
  const Case cases[] = {
      {"the existing text continues the new one", {"Name"}, {{"smithers"}}, {"smith"}, false},
      {"the new text continues the existing one", {"Name"}, {{"smithers"}}, {"smithers2"}, true},
      {"case is folded", {"Name", "First"}, {{"Smith", "John"}}, {"smith", "john"}, false},
      {"another first name", {"Name", "First"}, {{"Smith", "John"}}, {"Smith", "Jane"}, true},
      {"only 29 bytes count",
       {"Company"},
       {{"International Widget Makers of Leeds Ltd"}},
       {"International Widget Makers of Leeds Inc"},
       false},
      {"accented letters are not folded", {"Name"}, {{"\x90mile"}}, {"\x82mile"}, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", c.names, c.existing);
    std::string before = readfile("t.db");
    int result = 0;
    runwith("Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      putrecord(c.added);
      Refusal why;
      result = dbaddrec(1, &why);
      if (!c.accepted) {
        EXPECT_EQ(why.text, kRecordCollision) << c.name;
      }
      EXPECT_EQ(db.reccount, c.accepted ? 2 : 1) << c.name;
      EXPECT_EQ(db.blockcount, c.accepted ? 3 : 2) << c.name;
    });
    if (c.accepted) {
      EXPECT_GE(result, 1) << c.name;
      EXPECT_EQ(readfile("t.db").size(), 3u * 1024) << c.name;
    } else {
      // A refusal returns the position passed in, negated: 1 gives -1 here, as 5 gives -5 in the
      // test of the limits.
      EXPECT_EQ(result, -1) << c.name;
      EXPECT_EQ(readfile("t.db"), before) << c.name << ": nothing written";
    }
  }
}

std::vector<Fields> numbered(int n) {
  std::vector<Fields> records;
  // Starting at 1000 keeps the names at four digits, so the sorted order is the numeric one: 512
  // records run from r1000 to r1511.
  for (int i = 0; i < n; ++i) records.push_back({"r" + std::to_string(1000 + i)});
  return records;
}

TEST(AddRecord, TheRecordAndBlockLimitsRefuseWithTheirMessage) {
  struct Case {
    const char* name;
    int blocks;
    std::vector<int> deleted;
  };
  // Both files have 513 blocks with the header. The second has 511 live records, yet it is refused
  // too: the deleted block still counts and is not reused for the new record.
  const Case cases[] = {
      {"512 records", 512, {}},
      {"513 blocks with one deleted", 512, {7}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name"}, numbered(c.blocks), c.deleted);
    std::string before = readfile("t.db");
    runwith("Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      ASSERT_EQ(db.blockcount, 513) << c.name;
      putrecord({"new"});
      Refusal why;
      EXPECT_EQ(dbaddrec(5, &why), -5) << c.name;
      EXPECT_EQ(why.text, kTooManyRecords) << c.name;
      EXPECT_EQ(db.reccount, 512 - static_cast<int>(c.deleted.size())) << c.name;
    });
    EXPECT_EQ(readfile("t.db"), before) << c.name;
  }
}

TEST(AddRecord, The512thRecordIsStillAccepted) {
  TempDir dir;
  writedatabase("t", {"Name"}, numbered(511));
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    putrecord({"zz"});
    EXPECT_EQ(dbaddrec(1), 512);
    EXPECT_EQ(db.reccount, 512);
    EXPECT_EQ(db.blockcount, 513);
    EXPECT_EQ(ndxcheck(), nullptr);
  });
  EXPECT_EQ(fileblock("t.db", 0), headerblock("t", {"Name"}, 512, 513));
}

TEST(AddRecord, ARecordFillingTheBlockIsStoredWhole) {
  TempDir dir;
  writedatabase("t", {"Name", "Notes"}, {});
  // "k\n" fills offsets 0 and 1, the 1019 bytes of notes 2 to 1020, and their LF stands at 1021.
  // The closing "-\n" then takes the last two of the 1024 bytes.
  std::string notes(1022 - 2 - 1, '\xFE');  // the text ends at offset 1021
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    putrecord({"k", notes});
    ASSERT_EQ(recordbuffer[1021], '\n');
    EXPECT_EQ(dbaddrec(0), 1);
  });
  EXPECT_TRUE(fileblock("t.db", 1) == "k\n" + notes + "\n-\n");
}

TEST(DeleteRecord, MarksTheBlockAndShiftsIndexAndTags) {
  TempDir dir;
  writedatabase("t", {"Name", "City"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    settag(2, true);
    settag(4, true);
    // The second argument 1 has the block marked in the file. The block stays where it is, so
    // blockcount remains 5 while reccount falls to 3.
    EXPECT_EQ(dbdelrec(2, 1), 0);
    EXPECT_EQ(db.reccount, 3);
    EXPECT_EQ(db.blockcount, 5);
    EXPECT_EQ(db.tagcount, 1);
    EXPECT_EQ(db.tagcount, counttags());
    EXPECT_EQ(db.tags[3], kTagged);  // d moved from 4 to 3 with its tag
    EXPECT_EQ(db.tags[2], 0);
    EXPECT_EQ(recordat(2), "c|3");
    EXPECT_EQ(recordat(3), "d|4");
    EXPECT_EQ(ndxcheck(), nullptr);
  });
  std::string bytes = readfile("t.db");
  EXPECT_EQ(bytes.substr(2048, 1024), recordblock({"b", "2"}, true));
  // The header is the caller's to rewrite.
  EXPECT_EQ(bytes.substr(0, 1024), headerblock("t", {"Name", "City"}, 4, 5));
}

TEST(DeleteRecord, WithoutMarkTheFileIsUntouched) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}, {"c"}});
  std::string before = readfile("t.db");
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    settags(1);
    dbdelrec(3, 0);
    EXPECT_EQ(db.reccount, 2);
    EXPECT_EQ(db.tagcount, 2);
    dbdelrec(1, 0);
    EXPECT_EQ(db.tagcount, 1);
    EXPECT_EQ(db.tagcount, counttags());
    EXPECT_EQ(recordat(1), "b");
  });
  EXPECT_EQ(readfile("t.db"), before);
}

TEST(DeleteRecord, TheLastOf512ClearsTheTagOfPosition512) {
  TempDir dir;
  writedatabase("t", {"Name"}, numbered(512));
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    settags(1);
    dbdelrec(1, 1);
    EXPECT_EQ(db.reccount, 511);
    // The tags above the deleted position move down by one, and position 512 has no successor to
    // take a value from; unless it is cleared, a tag stays behind where there is no record.
    EXPECT_EQ(db.tags[512], 0);
    EXPECT_EQ(db.tagcount, 511);
    EXPECT_EQ(counttags(), 511);
  });
}

// The key read after an addition finds the data file synced, with one sync
// for the whole action and none for a key read without writes.
std::vector<FileOp> ops;
std::vector<size_t> opsatkey;
void (*previoushook)() = nullptr;
// The hook is a plain function pointer and can capture nothing, hence the variables at namespace
// scope. The previous hook runs first, so file operations it causes are in the count noted for
// this key.
void recordingkeyhook() {
  previoushook();
  opsatkey.push_back(ops.size());
}

TEST(Durability, TheDataFileIsSyncedOnceBeforeTheNextKey) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}});
  ops.clear();
  opsatkey.clear();
  runwith("x y", [] {
    ASSERT_GE(dbopen("t"), 0);
    previoushook = keyreadhook;
    keyreadhook = recordingkeyhook;
    filefault = [](FileOp op, long, const char*) {
      ops.push_back(op);
      return Fault::none;
    };
    putrecord({"b"});
    dbaddrec(1);
    size_t added = ops.size();
    readkey();
    readkey();
    // The hooks are put back before the ASSERTs, since a failing one leaves the lambda at once and
    // would let them act on later tests.
    keyreadhook = previoushook;
    resetfilehooks();
    ASSERT_EQ(opsatkey.size(), 2u);
    ASSERT_EQ(opsatkey[0], added + 1);
    EXPECT_EQ(ops[added], FileOp::sync);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), FileOp::sync), 1);
    EXPECT_EQ(opsatkey[1], opsatkey[0]) << "nothing written, nothing synced";
  });
}

TEST(Durability, AnEndBeforeTheHeaderIsWrittenKeepsTheRecord) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}, {"c"}});
  // The statement runs in a child process, so the hook and its counter end with it, while the
  // files it wrote remain for the checks below. If dbopen fails, the child ends without the crash
  // status and the test fails.
  EXPECT_EXIT(
      {
        runwith("", [] {
          if (dbopen("t") < 0) return;
          putrecord({"a"});
          // The block is the first write, the header the second.
          filefault = [](FileOp op, long, const char*) {
            static int writes = 0;
            return op == FileOp::write && ++writes == 2 ? Fault::crash : Fault::none;
          };
          dbaddrec(1);
        });
      },
      ::testing::ExitedWithCode(kCrashExitStatus), "");
  // The header still tells of 2 records in 3 blocks although the new block is in the file. On
  // reopening the counts become 3 and 4, so opening does not rely on the header's counts.
  EXPECT_EQ(fileblock("t.db", 0), headerblock("t", {"Name"}, 2, 3));
  EXPECT_FALSE(exists("t.x"));
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(db.reccount, 3);
    EXPECT_EQ(db.blockcount, 4);
    EXPECT_EQ(recordat(1), "a");
    EXPECT_EQ(recordat(2), "b");
  });
}

}  // namespace
}  // namespace kimo
