// Record blocks by position, and cutting record texts and header names into
// field strings in place.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"

namespace kimo {
namespace {

using namespace kimo::testing;

void hold(const std::string& block) {
  ASSERT_EQ(block.size(), 1024u);
  std::memcpy(recordbuffer, block.data(), 1024);
  recordbuffer[1024] = 0;
}

TEST(SplitRecord, CutsTheFieldsInPlace) {
  struct Case {
    const char* what;
    Fields values;
  };
  Fields sixteen;
  for (int i = 1; i <= 16; ++i) sixteen.push_back("v" + std::to_string(i));
  const Case cases[] = {
      {"three fields", {"Smith", "", "555"}},
      {"all fields empty", {"", "", "", ""}},
      {"sixteen fields", sixteen},
      {"one field", {"only"}},
  };
  for (const Case& c : cases) {
    hold(recordblock(c.values));
    int fields = static_cast<int>(c.values.size());
    dbstate.fieldcount = fields;
    char* table[kMaxFields] = {};
    int n = splitrecord(table, recordbuffer);
    ASSERT_GE(n, fields) << c.what;
    ASSERT_LE(n, kMaxFields) << c.what;
    for (int i = 0; i < fields; ++i) EXPECT_EQ(std::string(table[i]), c.values[i]) << c.what;
    if (fields < kMaxFields) {
      // The reference behind the last field points at the filler.
      EXPECT_EQ(table[fields][0], '-') << c.what;
    }
    EXPECT_EQ(recordbuffer[1022], '-') << c.what << ": the status byte stays";
  }
}

TEST(SplitRecord, TheSixteenthFieldEndsAtItsOwnLineFeed) {
  Fields sixteen;
  for (int i = 1; i <= 16; ++i) sixteen.push_back(std::string(static_cast<size_t>(i), 'a'));
  hold(recordblock(sixteen));
  dbstate.fieldcount = 16;
  char* table[kMaxFields] = {};
  EXPECT_EQ(splitrecord(table, recordbuffer), 16);
  EXPECT_EQ(std::string(table[15]), std::string(16, 'a')) << "without its line feed or the filler";
  // The scan stops there: the filler and the final line feed are untouched.
  int after = static_cast<int>(table[15] - recordbuffer) + 16;
  EXPECT_EQ(recordbuffer[after], 0);
  EXPECT_EQ(recordbuffer[after + 1], '-');
  EXPECT_EQ(recordbuffer[1023], '\n');
}

// The fields of the open database's records end at their own line feeds;
// what lies behind the fieldcount-th one is left as it is, however many
// line feeds it holds, and a block with too few is cut up to its end.
TEST(SplitRecord, StopsAfterTheLastFieldOfTheDatabase) {
  std::string block = recordblock({"Smith", "Leeds", "x", "y"});
  hold(block);
  dbstate.fieldcount = 2;
  char* table[kMaxFields] = {};
  EXPECT_EQ(splitrecord(table, recordbuffer), 3);
  EXPECT_STREQ(table[0], "Smith");
  EXPECT_STREQ(table[1], "Leeds");
  EXPECT_EQ(table[2], recordbuffer + 12) << "the reference behind the last field";
  EXPECT_EQ(std::string(recordbuffer + 12, 1012), block.substr(12)) << "untouched behind it";

  // A damaged block without line feeds in its text: only the last byte ends a field.
  std::string damaged(1024, 'a');
  damaged[1023] = '\n';
  hold(damaged);
  dbstate.fieldcount = 3;
  char* cut[kMaxFields] = {};
  EXPECT_EQ(splitrecord(cut, recordbuffer), 1);
  EXPECT_EQ(std::string(cut[0]), std::string(1023, 'a'));
}

TEST(SplitFields, TakesFieldcountNamesAndMarksTheEnd) {
  std::string header = headerblock("t", {"Name", "City", "Phone"}, 0, 1);
  std::memcpy(dbstate.dbheader, header.data(), 1024);
  dbstate.fieldcount = 2;
  EXPECT_EQ(splitfields(dbstate.dbheader, 17), 2);
  EXPECT_STREQ(db.fieldnames[0], "Name");
  EXPECT_STREQ(db.fieldnames[1], "City");
  EXPECT_EQ(db.fieldnames[2], nullptr);
  EXPECT_EQ(db.dbheader[17 + 10], 'P') << "the scan stops once db.fieldcount names are found";
  EXPECT_EQ(db.dbheader[17 + 15], '\n');
  // Fewer line feeds than names: the count says so.
  std::memcpy(dbstate.dbheader, header.data(), 1024);
  dbstate.fieldcount = 16;
  EXPECT_EQ(splitfields(dbstate.dbheader, 17), 4) << "three names and the filler up to byte 1023";
  EXPECT_EQ(db.fieldnames[4], nullptr);
}

TEST(RecordsByPosition, ReadAndWriteTheBlockOfTheIndexEntry) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"zed"}, {"adams"}, {"miller"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(dbblockof(1), 2);
    EXPECT_EQ(dbblockof(2), 3);
    EXPECT_EQ(dbblockof(3), 1);
    EXPECT_EQ(dbreadrec(3, recordbuffer), 0);
    EXPECT_EQ(std::string(recordbuffer, 1024), recordblock({"zed"}));
    std::string changed = recordblock({"Zoe"});
    EXPECT_EQ(dbwriterec(3, changed.data()), 0);
    EXPECT_EQ(dbblockof(3), 1) << "the block stays; only the index may move a record";
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  });
  std::string bytes = readfile("t.db");
  ASSERT_EQ(bytes.size(), 4u * 1024);
  EXPECT_EQ(bytes.substr(1024, 1024), recordblock({"Zoe"}));
  EXPECT_EQ(bytes.substr(2048, 1024), recordblock({"adams"}));
}

}  // namespace
}  // namespace kimo
