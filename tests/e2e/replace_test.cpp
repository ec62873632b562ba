// An import that replaces a database keeps what the user gave its data
// file: the permission bits, and the owner and group where the program may
// (never more open where it may not); a data file the user cannot write
// is read-only and stays; a data file that is a link is replaced through
// the link's target, as a pack replaces it, and a link of another user's
// is not followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"
#include "tests/support/nobody.h"
#include "tests/support/smalldisk.h"

namespace kimo::testing {
namespace {

const Fields kNames = {"Name", "Phone"};
constexpr const char* kCsv = "\"Key\",\"Value\"\n\"one\",\"1\"\n";
constexpr const char* kTotals = "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n";

struct Owned {
  unsigned mode;
  long owner;
  long group;
  bool operator==(const Owned&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Owned& o) {
  return os << std::oct << "0" << o.mode << std::dec << " " << o.owner << ":" << o.group;
}

Owned ownedof(const std::string& name) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) return {0, -1, -1};
  return {st.st_mode & 07777u, static_cast<long>(st.st_uid), static_cast<long>(st.st_gid)};
}

std::vector<std::string> listing(const std::string& folder = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void old() { writedatabase("T", kNames, {{"Baker", "1"}, {"Adams", "2"}}); }

TEST(ReplacingImport, TheNewDataFileKeepsTheOldOnesModeAndWhereItMayItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user and to run as nobody";
  struct Case {
    const char* what;
    bool asnobody;
    Owned before;
    Owned data;    // the data file after
    Owned index;   // its index file
  };
  const Case cases[] = {
      {"root replaces its own closed database", false, {0600, 0, 0}, {0600, 0, 0}, {0600, 0, 0}},
      {"root replaces nobody's database", false, {0640, kNobody, kNobody}, {0640, kNobody, kNobody},
       {0640, kNobody, kNobody}},
      {"nobody replaces its database of group root", true, {0660, kNobody, 0}, {0600, kNobody, kNobody},
       {0600, kNobody, kNobody}},
      {"nobody replaces its database of group root, open to others", true, {0664, kNobody, 0},
       {0644, kNobody, kNobody}, {0644, kNobody, kNobody}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(chown(".", kNobody, kNobody), 0);
    old();
    writefile("in.csv", kCsv);
    ASSERT_EQ(chown("T.db", static_cast<uid_t>(c.before.owner), static_cast<gid_t>(c.before.group)), 0);
    ASSERT_EQ(chmod("T.db", c.before.mode), 0);
    ChildRun r = runcommand({"import", "T", "in.csv", "--replace"}, {}, {}, c.asnobody ? asnobody : nullptr);
    ASSERT_NE(r.status, 126) << "cannot run as nobody: " << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ownedof("T.db"), c.data);
    EXPECT_EQ(ownedof("T.x"), c.index);
    EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"one", "1"}}));
  }
}

// The data file or its folder cannot be written by the user (nobody): the
// database is read-only, and nothing is built or changed.
TEST(ReplacingImport, ADatabaseTheUserCannotWriteIsReadOnlyAndStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  struct Case {
    const char* what;
    long owner;       // of the data file
    unsigned mode;
    long folder;      // the owner of the folder (mode 0755)
  };
  const Case cases[] = {
      {"root's data file, 0644", 0, 0644, kNobody},
      {"nobody's data file without write permission", kNobody, 0444, kNobody},
      {"nobody's data file in root's folder", kNobody, 0644, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    old();
    writefile("in.csv", kCsv);
    ASSERT_EQ(chown("T.db", static_cast<uid_t>(c.owner), static_cast<gid_t>(c.owner)), 0);
    ASSERT_EQ(chmod("T.db", c.mode), 0);
    ASSERT_EQ(chown(".", static_cast<uid_t>(c.folder), static_cast<gid_t>(c.folder)), 0);
    ASSERT_EQ(chmod(".", 0755), 0);
    const std::string before = readfile("T.db");
    ChildRun r = runcommand({"import", "T", "in.csv", "--replace"}, {}, {}, asnobody);
    ASSERT_NE(r.status, 126) << "cannot run as nobody: " << r.err;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kimo: T.db: The database is read-only\n");
    EXPECT_EQ(readfile("T.db"), before);
    EXPECT_EQ(ownedof("T.db"), (Owned{c.mode, c.owner, c.owner}));
    EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "in.csv"}));
  }
}

TEST(ReplacingImport, ALinkedDataFileIsReplacedThroughItsTarget) {
  TempDir dir;
  old();
  ASSERT_EQ(mkdir("store", 0755), 0);
  ASSERT_EQ(std::rename("T.db", "store/T.db"), 0);
  ASSERT_EQ(chmod("store/T.db", 0600), 0);
  ASSERT_EQ(symlink("store/T.db", "T.db"), 0);
  writefile("in.csv", kCsv);
  ChildRun r = runcommand({"import", "T", "in.csv", "--replace"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kTotals);
  char link[64] = {};
  ASSERT_GT(readlink("T.db", link, sizeof link - 1), 0) << "the link is gone";
  EXPECT_STREQ(link, "store/T.db");
  EXPECT_EQ(liverecords("store/T.db", 2), (std::vector<Fields>{{"one", "1"}}));
  EXPECT_EQ(ownedof("store/T.db").mode, 0600u);
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "T.x", "in.csv", "store"}));
  EXPECT_EQ(listing("store"), std::vector<std::string>{"T.db"});
  EXPECT_EQ(runcommand({"check", "T"}).status, 0);
}

// The link leads to another file system, where the scratch folder's file
// cannot be renamed: it is copied beside the target first, and renamed
// there.
TEST(ReplacingImport, ALinkToAnotherFileSystemIsReplacedThroughACopyBesideItsTarget) {
  TempDir dir;
  SmallDisk disk(1024 * 1024);
  if (!disk.ready()) GTEST_SKIP() << "no small tmpfs (" << disk.why() << "); needs root";
  old();
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_EQ(symlink((disk.path() + "/T.db").c_str(), "T.db"), 0);
  writefile("in.csv", kCsv);
  ChildRun r = runcommand({"import", "T", "in.csv", "--replace"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(liverecords(disk.path() + "/T.db", 2), (std::vector<Fields>{{"one", "1"}}));
  EXPECT_EQ(listing(disk.path()), std::vector<std::string>{"T.db"}) << "no copy left";
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "T.x", "in.csv"}));
  EXPECT_EQ(runcommand({"check", "T"}).status, 0);
  ASSERT_EQ(chdir(disk.path().c_str()), 0);
}

TEST(ReplacingImport, ALinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir dir;
  old();
  ASSERT_EQ(mkdir("store", 0755), 0);
  ASSERT_EQ(std::rename("T.db", "store/T.db"), 0);
  ASSERT_EQ(symlink("store/T.db", "T.db"), 0);
  ASSERT_EQ(lchown("T.db", kNobody, kNobody), 0);
  writefile("in.csv", kCsv);
  const std::string before = readfile("store/T.db");
  const char* refused = "kimo: T.db: Could not open file: a symbolic link that belongs to another user, not followed\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"import", "T", "in.csv", "--replace"},
                                        std::vector<std::string>{"merge", "T", "in.csv"},
                                        std::vector<std::string>{"export", "T"}}) {
    ChildRun r = runcommand(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, refused) << args[0];
  }
  EXPECT_EQ(readfile("store/T.db"), before);
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "in.csv", "store"}));
}

}  // namespace
}  // namespace kimo::testing
