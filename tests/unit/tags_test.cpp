// Tags, the operations on all tags, counting, and the limited view with its
// saved index copy "_NDXCOPY".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/select.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// An index of one-field records in memory; no data file is needed for the
// tag operations, which work on the index and the tags alone.
class TagsTest : public ::testing::Test {
 protected:
  TempDir dir;

  void SetUp() override {
    resetdatabase();
    dbstate.fieldcount = 1;
    dbstate.reccount = 0;
    dbstate.blockcount = kMaxBlocks;
  }
  void TearDown() override { resetfilehooks(); }

  // Inserts the texts at blocks 1, 2, ... in key order.
  void insert(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      std::string block = t;
      block += '\n';
      block.resize(kBlockSize, '-');
      dbinsndx(block.data(), db.reccount + 1, db.reccount + 1);
      ++dbstate.reccount;
    }
  }
  void tag(std::initializer_list<int> positions) {
    for (int p : positions) dbstate.tags[p] = kTagged;
    dbstate.tagcount = counttags();
  }
  // The key text at a position, up to its line feed.
  std::string keyat(int position) {
    const char* k = db.ndx[position - 1].key;
    return std::string(k, static_cast<size_t>(std::strchr(k, '\n') - k));
  }
  // recordbuffer as the text of a record.
  void current(const char* text) {
    std::memset(recordbuffer, '-', kBlockSize);
    std::string t = std::string(text) + "\n";
    std::memcpy(recordbuffer, t.data(), t.size());
  }
  std::string memory(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
};

// Ten records, ant to jay in key order.
const std::vector<std::string> kTen = {"jay", "bee", "ice", "dee", "ant",
                                       "fig", "eel", "hen", "cat", "gnu"};

TEST_F(TagsTest, SetTagsClearsTagsAllAndInverts) {
  insert(kTen);
  dbstate.tags[0] = 7;
  dbstate.tags[11] = 9;   // behind the last record
  dbstate.viewsuspended = 10;
  EXPECT_EQ(settags(1), 0);
  EXPECT_EQ(db.tagcount, 10);
  EXPECT_EQ(db.viewsuspended, 0);
  for (int p = 1; p <= 10; ++p) EXPECT_EQ(db.tags[p], kTagged) << p;
  EXPECT_EQ(db.tags[0], 7) << "byte 0 belongs to no record";
  EXPECT_EQ(db.tags[11], 9);

  dbstate.tags[3] = 1;   // any non-zero value is a tag
  dbstate.tags[4] = 0;
  dbstate.tagcount = counttags();
  dbstate.viewsuspended = 10;
  settags(2);
  EXPECT_EQ(db.tagcount, 1);
  EXPECT_EQ(db.tags[4], kTagged);
  EXPECT_EQ(db.tags[3], 0);
  EXPECT_EQ(db.tags[11], 9) << "only records are inverted";
  EXPECT_EQ(db.viewsuspended, 0);

  settags(0);
  EXPECT_EQ(db.tagcount, 0);
  for (int p = 0; p <= kMaxRecords; ++p) ASSERT_EQ(db.tags[p], 0) << p;
}

TEST_F(TagsTest, InvertingTwiceGivesBackTheTags) {
  insert(kTen);
  tag({2, 5, 9});
  uint8_t before[sizeof db.tags];
  std::memcpy(before, db.tags, sizeof db.tags);
  settags(2);
  EXPECT_EQ(db.tagcount, 7);
  settags(2);
  EXPECT_EQ(db.tagcount, 3);
  EXPECT_EQ(memory(db.tags, sizeof db.tags), memory(before, sizeof before));
}

TEST_F(TagsTest, ClearingUntagsThe512thRecord) {
  dbstate.reccount = kMaxRecords;
  settags(1);
  EXPECT_EQ(db.tagcount, 512);
  EXPECT_EQ(db.tags[512], kTagged);
  settags(0);
  EXPECT_EQ(db.tags[512], 0);
  EXPECT_EQ(counttags(), 0);
}

TEST_F(TagsTest, CountTagsCountsOnlyTheRecordsOfTheView) {
  insert({"a", "b", "c"});
  dbstate.tags[0] = kTagged;
  dbstate.tags[2] = 5;
  dbstate.tags[4] = kTagged;
  EXPECT_EQ(counttags(), 1);
}

TEST_F(TagsTest, LimitedViewOnAndOffAroundTheSavedCopy) {
  insert(kTen);
  tag({2, 5, 9});   // bee, eel, ice
  uint8_t savedtags[sizeof db.tags];
  std::memcpy(savedtags, db.tags, sizeof db.tags);
  std::string savedndx = memory(db.ndx, sizeof db.ndx);

  ASSERT_EQ(limitview(), 0);
  EXPECT_EQ(readfile(kNdxCopyFile), savedndx + memory(savedtags, sizeof savedtags));
  EXPECT_EQ(readfile(kNdxCopyFile).size(), 16384u + 513u);
  EXPECT_EQ(db.reccount, 3);
  EXPECT_EQ(db.savedcount, 10);
  EXPECT_EQ(db.tagcount, 0);
  EXPECT_EQ(counttags(), 0);
  EXPECT_EQ(keyat(1), "bee");
  EXPECT_EQ(keyat(2), "eel");
  EXPECT_EQ(keyat(3), "ice");
  EXPECT_EQ(tagcheck(), nullptr);
  EXPECT_EQ(ndxcheck(), nullptr);

  EXPECT_EQ(unlimitview(), 10);
  EXPECT_EQ(db.reccount, 10);
  EXPECT_EQ(db.savedcount, 0);
  EXPECT_EQ(db.tagcount, 3);
  EXPECT_EQ(memory(db.ndx, sizeof db.ndx), savedndx);
  EXPECT_EQ(memory(db.tags, sizeof db.tags), memory(savedtags, sizeof savedtags));
  EXPECT_FALSE(exists(kNdxCopyFile));
  EXPECT_EQ(tagcheck(), nullptr);
}

TEST_F(TagsTest, LimitViewOverwritesALeftOverCopy) {
  insert({"a", "b"});
  tag({2});
  writefile(kNdxCopyFile, std::string(20000, 'x'));
  ASSERT_EQ(limitview(), 0);
  EXPECT_EQ(readfile(kNdxCopyFile).size(), 16384u + 513u);
  EXPECT_EQ(readfile(kNdxCopyFile).substr(0, 1), "a");
}

TEST_F(TagsTest, LeavingAndEnteringClearTheSuspendedRequest) {
  insert({"a", "b"});
  tag({1});
  dbstate.viewsuspended = 2;
  limitview();
  EXPECT_EQ(db.viewsuspended, 0);
  dbstate.viewsuspended = 2;
  unlimitview();
  EXPECT_EQ(db.viewsuspended, 0);
}

TEST_F(TagsTest, UnlimitViewInTheFullViewDoesNothing) {
  insert({"a", "b"});
  tag({2});
  writefile(kNdxCopyFile, "stale");
  EXPECT_EQ(unlimitview(), 0);
  EXPECT_EQ(db.reccount, 2);
  EXPECT_EQ(db.tagcount, 1);
  EXPECT_TRUE(exists(kNdxCopyFile));
}

TEST_F(TagsTest, NothingTaggedRefusesTheLimitedView) {
  RunResult r = runwith("Enter", [&] {
    dbstate.fieldcount = 1;
    dbstate.reccount = 0;
    insert({"a", "b"});
    EXPECT_EQ(limitview(), -1);
    EXPECT_EQ(dump().find("No records tagged"), std::string::npos) << "the engine shows nothing";
    bool refused = false;
    EXPECT_EQ(toggleview(&refused), 1);
    EXPECT_TRUE(refused);
    EXPECT_EQ(dump().find("No records tagged"), std::string::npos);
    EXPECT_EQ(db.reccount, 2);
    EXPECT_EQ(db.savedcount, 0);
    EXPECT_EQ(togglelimited(), 1) << "the browser's command shows the refusal";
    EXPECT_EQ(db.reccount, 2);
    EXPECT_EQ(db.savedcount, 0);
  });
  EXPECT_EQ(r.keysleft, 0u) << "the message waits for a key";
  EXPECT_NE(dump().find("No records tagged -- limited view would be empty"), std::string::npos)
      << dump();
  EXPECT_FALSE(exists(kNdxCopyFile));
}

TEST_F(TagsTest, ToggleFindsTheCurrentRecordInTheNewView) {
  insert(kTen);
  tag({2, 5, 9});
  current("eel");
  EXPECT_EQ(toggleview(), 2) << "eel is the second tagged record";
  EXPECT_NE(db.savedcount, 0);
  EXPECT_EQ(toggleview(), 5);
  EXPECT_EQ(db.savedcount, 0);
  EXPECT_EQ(db.tagcount, 3);

  current("dee");   // untagged: the limited view starts at its first record
  EXPECT_EQ(toggleview(), 1);
  EXPECT_EQ(db.reccount, 3);
}

TEST_F(TagsTest, ToggleLeavesASuspendedView) {
  insert(kTen);
  tag({2, 5, 9});
  limitview();
  dbstate.viewsuspended = unlimitview();   // the browser left it for a command
  ASSERT_EQ(db.viewsuspended, 10);
  current("ice");
  EXPECT_EQ(toggleview(), 9);
  EXPECT_EQ(db.viewsuspended, 0);
  EXPECT_EQ(db.savedcount, 0);
  EXPECT_EQ(db.reccount, 10);
}

TEST_F(TagsTest, TagsFollowTheirRecordsWhenOneIsInserted) {
  insert({"bee", "dee"});
  tag({2});
  insert({"ant"});
  EXPECT_EQ(db.tags[3], kTagged);
  EXPECT_EQ(db.tags[1], 0);
  EXPECT_EQ(db.tags[2], 0);
  EXPECT_EQ(keyat(3), "dee");
  EXPECT_EQ(tagcheck(), nullptr);
}

TEST_F(TagsTest, CheckFindsAWrongCount) {
  insert({"a", "b"});
  dbstate.tags[1] = kTagged;
  dbstate.tagcount = 2;
  EXPECT_NE(tagcheck(), nullptr);
}

// Every failure to write or read the saved copy ends the program on the
// fatal screen with the routine and its code; nothing is switched half-way,
// and a copy written in part is gone before the screen shows. (A copy that
// cannot be made at all is kept in memory: see the next test.)
TEST_F(TagsTest, CopyFailuresEndTheProgram) {
  struct Case {
    bool entering;
    FileOp op;
    Fault fault;
    int nth;   // which operation of that kind fails
    const char* code;
  };
  const Case cases[] = {
      {true, FileOp::write, Fault::shortio, 1, "limitview(2)"},
      {true, FileOp::write, Fault::fail, 2, "limitview(3)"},
      {false, FileOp::read, Fault::shortio, 1, "unlimitview(2)"},
      {false, FileOp::read, Fault::fail, 2, "unlimitview(3)"},
  };
  for (const Case& c : cases) {
    RunResult r = runwith("Esc", [&] {
      dbstate.fieldcount = 1;
      dbstate.reccount = 0;
      insert({"a", "b", "c"});
      tag({1, 3});
      if (!c.entering) {
        ASSERT_EQ(limitview(), 0);
      }
      int seen = 0;
      filefault = [&](FileOp op, long, const char*) {
        if (op != c.op || ++seen != c.nth) return Fault::none;
        return c.fault;
      };
      if (c.entering)
        limitview();
      else
        unlimitview();
    });
    resetfilehooks();
    EXPECT_TRUE(r.ended) << c.code;
    EXPECT_EQ(r.status, 1) << c.code << ": the fatal screen ends with status 1";
    EXPECT_NE(dump().find(c.code), std::string::npos) << c.code << "\n" << dump();
    if (c.entering) {
      EXPECT_FALSE(exists(kNdxCopyFile)) << c.code;
    }
  }
}

// _NDXCOPY is read back through the handle it was written with: another
// program's limited view that replaces the file under the name changes
// nothing here, and its file is not removed when this view ends. Where the
// copy cannot be made (a directory at the name), it is kept in memory.
TEST_F(TagsTest, TheSavedCopyIsThisProgramsOwn) {
  struct Case {
    const char* what;
    std::function<void()> meanwhile;   // after the view is on
    std::function<void()> before;      // before it is switched on
    std::string leftbehind;            // what the name holds afterwards
  };
  const Case cases[] = {
      {"another program's copy replaces it",
       [] {
         std::remove(kNdxCopyFile);
         writefile(kNdxCopyFile, "another view");
       },
       [] {}, "another view"},
      {"a directory stands at the name", [] {}, [] { mkdir(kNdxCopyFile, 0755); }, ""},
      {"a symbolic link stands at the name", [] {},
       [] { symlink("target", kNdxCopyFile); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    writefile("target", "not to be written");
    c.before();
    runwith("", [&] {
      dbstate.fieldcount = 1;
      dbstate.reccount = 0;
      insert({"a", "b", "c"});
      tag({1, 3});
      ASSERT_EQ(limitview(), 0);
      EXPECT_EQ(db.reccount, 2);
      c.meanwhile();
      EXPECT_EQ(unlimitview(), 3);
      EXPECT_EQ(db.tagcount, 2);
      EXPECT_NE(db.tags[1], 0);
      EXPECT_NE(db.tags[3], 0);
    });
    EXPECT_EQ(readfile("target"), "not to be written");
    if (!c.leftbehind.empty()) {
      EXPECT_EQ(readfile(kNdxCopyFile), c.leftbehind);
    }
  }
}

}  // namespace
}  // namespace kimo
