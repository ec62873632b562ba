// What the files that replace a data file, or stand beside it, are given:
// the copy of a pack or a field change takes the data file's permission
// bits and, where the program may, its owner and group; the salvage file,
// the index file, the limited view's copy, a torn tail and an index put
// aside are never more open than the data file. Where an owner or a group
// cannot be kept, the bits that would give the file to others are cleared.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/tags.h"
#include "support/childrun.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/walk.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr int kSeconds = 60;
constexpr const char* kPrelude = "Enter o \"T\" Enter";
constexpr const char* kFinish = "Esc c q";
constexpr const char* kPack = "Esc d p p Enter";
constexpr const char* kInsertField = "Esc d e i Down Down Enter \"City\" Enter Esc";
const Fields kNames = {"Name", "Phone"};

struct Owned {
  unsigned mode;
  long owner;
  long group;
  bool operator==(const Owned&) const = default;
};

Owned ownedof(const std::string& name) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) return {0, -1, -1};
  return {st.st_mode & 07777u, static_cast<long>(st.st_uid), static_cast<long>(st.st_gid)};
}

std::ostream& operator<<(std::ostream& os, const Owned& o) {
  return os << std::oct << "0" << o.mode << std::dec << " " << o.owner << ":" << o.group;
}

// Baker, a deleted Old, Adams and Clark, with the mode given.
void database(unsigned mode) {
  writedatabase("T", kNames, {{"Baker", "1"}, {"Old", "9"}, {"Adams", "2"}, {"Clark", "3"}}, {1});
  ASSERT_EQ(chmod("T.db", mode), 0);
}

TEST(FileModes, APackAndAFieldChangeKeepTheDataFilesModeAndNoFileIsMoreOpen) {
  for (unsigned mode : {0600u, 0640u, 0660u, 0604u, 0755u}) {
    SCOPED_TRACE(std::to_string(mode));
    TempDir dir;
    database(mode);
    WalkRun run = walk({kPrelude, kPack, kFinish}, {}, "T");
    ASSERT_TRUE(run.ended && run.status == 0 && !run.fatal) << describe(run);
    EXPECT_EQ(ownedof("T.db").mode, mode);
    EXPECT_EQ(ownedof("_DELETED").mode, mode & 0666u) << "the salvage file";
    EXPECT_EQ(ownedof("T.x").mode, mode & 0666u) << "the index file";
    run = walk({kPrelude, kInsertField, kFinish}, {}, "T");
    ASSERT_TRUE(run.ended && run.status == 0 && !run.fatal) << describe(run);
    EXPECT_EQ(ownedof("T.db").mode, mode) << "a field inserted";
    EXPECT_EQ(liverecords("T.db", 3).size(), 3u);
  }
}

// The working files beside an open database: the limited view's copy, the
// bytes of a torn last block, an index file that did not match.
TEST(FileModes, TheWorkingFilesBesideTheDataFileAreNeverMoreOpenThanIt) {
  for (unsigned mode : {0600u, 0640u}) {
    SCOPED_TRACE(std::to_string(mode));
    TempDir dir;
    database(mode);
    // An index file of someone's, open to all, that does not match.
    writefile("T.x", std::string(96, 'x'));
    ASSERT_EQ(chmod("T.x", 0666), 0);
    writefile("T.db", readfile("T.db") + "torn bytes");
    ASSERT_EQ(chmod("T.db", mode), 0);
    runwith("", [&] {
      ASSERT_GE(dbopen("T"), 0);
      EXPECT_EQ(db.opennotices.size(), 1u) << "the torn tail: the index file is not looked at";
      settag(1, true);
      ASSERT_EQ(limitview(), 0);
      EXPECT_EQ(ownedof(kNdxCopyFile).mode, mode & 0666u) << "the limited view's copy";
      unlimitview();
      dbclose();
    });
    EXPECT_EQ(ownedof("T.db-torn").mode, mode & 0666u) << "the torn tail";
    writefile("T.x", std::string(96, 'x'));
    ASSERT_EQ(chmod("T.x", 0666), 0);
    runwith("", [&] {
      ASSERT_GE(dbopen("T"), 0);
      EXPECT_EQ(db.opennotices, std::vector<std::string>{kIndexMismatch});
      dbclose();
    });
    EXPECT_EQ(ownedof("T.x-bad").mode, mode & 0666u) << "the index put aside";
    EXPECT_EQ(ownedof("T.x").mode, mode & 0666u);
  }
}

// Root keeps another user's owner and group; a user who cannot keep the
// group (nobody, in no group but its own) gets the bits the group had
// cleared, so that no one gains access through the new group.
TEST(FileModes, OwnerAndGroupAreKeptWhereTheProgramMayAndNeverWidened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user and to run as nobody";
  struct Case {
    const char* what;
    bool asnobody;
    Owned data;       // the data file before
    Owned after;      // the data file after a pack
    Owned beside;     // the salvage file and the index file
  };
  const Case cases[] = {
      {"root packs nobody's database", false, {0640, kNobody, kNobody}, {0640, kNobody, kNobody},
       {0640, kNobody, kNobody}},
      {"nobody packs its database of group root", true, {0660, kNobody, 0}, {0600, kNobody, kNobody},
       {0600, kNobody, kNobody}},
      {"nobody packs its database of group root, closed to the group", true, {0606, kNobody, 0},
       {0600, kNobody, kNobody}, {0600, kNobody, kNobody}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(chown(".", kNobody, kNobody), 0);
    writefile("KIMO-OPTS", std::string("\xFF\x00\x00\xFF\x3B", 5));
    ASSERT_EQ(chown("KIMO-OPTS", kNobody, kNobody), 0);
    database(c.data.mode);
    ASSERT_EQ(chown("T.db", static_cast<uid_t>(c.data.owner), static_cast<gid_t>(c.data.group)), 0);
    ASSERT_EQ(chmod("T.db", c.data.mode), 0);
    WalkInChild run = walkinchild({kPrelude, kPack, kFinish}, kSeconds, c.asnobody ? asnobody : nullptr);
    if (!run.refused.empty()) GTEST_SKIP() << "cannot run as another user: " << run.refused;
    ASSERT_TRUE(run.finished) << run.describe();
    EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal) << run.describe();
    EXPECT_EQ(ownedof("T.db"), c.after);
    EXPECT_EQ(ownedof("_DELETED"), c.beside);
    EXPECT_EQ(ownedof("T.x"), c.beside);
    EXPECT_EQ(liverecords("T.db", 2).size(), 3u);
  }
}

}  // namespace
}  // namespace kimo
