// Packing the way a user meets it: from the browser through the database
// menu, with the question, the result box, the files afterwards, and the
// tags and limited view the pack leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/tags.h"
#include "maint/dbmenu.h"
#include "support/browsing.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr const char* kTitle = "PHONES";
const Fields kNames = {"Name", "Phone"};

// Thirteen records in block order, blocks 2, 6 and 11 deleted when asked.
std::vector<Fields> thirteen() {
  std::vector<Fields> recs;
  // Counting down makes the block order the reverse of the name order: p113 comes first and p101
  // last. Adding 100 keeps the names at three digits, so that they sort as text the way their
  // numbers do.
  for (int i = 13; i >= 1; --i) recs.push_back({"p" + std::to_string(100 + i), std::to_string(i)});
  return recs;
}
// These are indexes from 0 into thirteen(), and the header takes block 0, so index 1 is block 2.
// The records are p112, p108 and p103.
const std::vector<int> kDeleted = {1, 5, 10};

void expert() { settings.expertmode = kOn; expertmode = true; }

std::string packed(const std::vector<Fields>& recs, const std::vector<int>& deleted) {
  std::string body;
  int live = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    bool del = false;
    for (int d : deleted) del = del || d == static_cast<int>(i);
    if (del) continue;
    body += recordblock(recs[i]);
    ++live;
  }
  // The header stands first in the file but is built last, once the live records are counted.
  // Thirteen records less three give 10 records and 11 blocks, the header included.
  return headerblock(kTitle, kNames, live, live + 1) + body;
}

TEST(PackScenario, FromTheDatabaseMenuWithTheQuestion) {
  TempDir dir;
  writedatabase(kTitle, kNames, thirteen(), kDeleted);
  // Esc opens the main menu, d the database menu and p starts the pack; the second p answers the
  // question. The script ends there, which leaves the result box on the screen.
  Browsed b = browsedb(kTitle, "Esc d p p");
  ASSERT_TRUE(b.run.scriptdone);
  EXPECT_EQ(text(29, 15, 20), "__3 records salvaged") << dump();
  EXPECT_EQ(attr(29, 15), msgtextattr);
  EXPECT_NE(row(23).find(" Press [ENTER] to return to the browser"), std::string::npos);
}

TEST(PackScenario, TheFilesAfterAPack) {
  TempDir dir;
  writedatabase(kTitle, kNames, thirteen(), kDeleted);
  Browsed b = browsedb(kTitle, "Esc d p p Enter Esc c", {}, [] {
    EXPECT_EQ(db.reccount, 10);
    EXPECT_EQ(db.blockcount, 11);
  });
  EXPECT_TRUE(b.returned);
  EXPECT_EQ(b.run.keysleft, 0u);
  std::string salvage;
  for (int d : kDeleted) salvage += recordblock(thirteen()[static_cast<size_t>(d)], true);
  EXPECT_EQ(readfile("_DELETED"), salvage);
  EXPECT_EQ(readfile("_DELETED").size(), 3072u);
  EXPECT_EQ(readfile(std::string(kTitle) + ".db"), packed(thirteen(), kDeleted));
  EXPECT_EQ(readfile(std::string(kTitle) + ".db").size(), 11u * 1024);
  EXPECT_EQ(readfile(std::string(kTitle) + ".x").size(), 10u * 32);
}

TEST(PackScenario, NothingDeletedRemovesTheSalvageFile) {
  TempDir dir;
  writedatabase(kTitle, kNames, thirteen());
  // A salvage file from an earlier pack is planted here. It has to go although this pack finds
  // nothing to salvage, or its old records would pass for the result of this one.
  writefile("_DELETED", std::string(2048, 'x'));
  Browsed b = browsedb(kTitle, "Esc d p", expert);
  ASSERT_TRUE(b.run.scriptdone);
  EXPECT_EQ(text(29, 15, 20), "__0 records salvaged") << dump();
  EXPECT_FALSE(exists("_DELETED"));
}

TEST(PackScenario, CancelAndExpertMode) {
  struct Case {
    const char* keys;
    bool expertmode;
    bool packs;
  };
  const Case cases[] = {
      {"Esc d p Enter Esc c", false, false},   // Enter on "Cancel"
      {"Esc d p Esc Esc c", false, false},
      {"Esc d p Enter Esc c", true, true},     // straight to the result box
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase(kTitle, kNames, thirteen(), kDeleted);
    // The third case has the same keys as the first. In expert mode no question comes up, so its
    // Enter closes the result box instead of choosing "Cancel".
    std::string before = readfile(std::string(kTitle) + ".db");
    Browsed b = browsedb(kTitle, c.keys, [&] {
      settings.expertmode = c.expertmode ? kOn : kOff;
      expertmode = c.expertmode;
    });
    EXPECT_TRUE(b.returned) << c.keys;
    EXPECT_EQ(b.run.keysleft, 0u) << c.keys;
    EXPECT_EQ(exists("_DELETED"), c.packs) << c.keys;
    EXPECT_EQ(readfile(std::string(kTitle) + ".db") != before, c.packs) << c.keys;
  }
}

TEST(PackScenario, TagsAndTheLimitedViewAreGoneAfterAPack) {
  TempDir dir;
  writedatabase(kTitle, kNames, thirteen(), kDeleted);
  // Tag the first two rows, switch the limited view on, then pack.
  Browsed b = browsedb(kTitle, "Space Space l Esc d p Enter Esc c", expert, [] {
    EXPECT_EQ(db.savedcount, 0);
    EXPECT_EQ(db.viewsuspended, 0);
    EXPECT_EQ(db.tagcount, 0);
    EXPECT_EQ(db.reccount, 10);
  });
  EXPECT_TRUE(b.returned);
  EXPECT_FALSE(exists("_NDXCOPY"));
}

// A data file of more than 513 blocks keeps what it holds past the limit:
// it opens read-only with a notice, so a pack or a field change never
// runs (before, a pack kept the first 513 blocks and dropped the rest).
TEST(PackScenario, AnOversizedDataFileOpensReadOnlyAndIsNeverCut) {
  TempDir dir;
  std::vector<Fields> records;
  for (int i = 0; i < 512; ++i) records.push_back({"r" + std::to_string(1000 + i), ""});
  writedatabase(kTitle, kNames, records);
  std::string data = readfile(std::string(kTitle) + ".db");
  for (int i = 0; i < 88; ++i) data += recordblock({"x" + std::to_string(1000 + i), ""});
  writefile(std::string(kTitle) + ".db", data);
  // Its two notices, then the database menu's pack, then insert field.
  RunResult r = runprogram("Enter o \"PHONES\" Enter Enter Enter Esc d p Enter e i Enter Esc Esc c q");
  EXPECT_TRUE(r.ended) << dump();
  EXPECT_EQ(readfile(std::string(kTitle) + ".db"), data) << "nothing cut, nothing written";
  EXPECT_FALSE(exists("_DELETED"));
  EXPECT_FALSE(exists(std::string(kTitle) + ".x"));
  runwith("", [] {
    ASSERT_GE(dbopen(kTitle), 0);
    EXPECT_TRUE(db.dbreading);
    EXPECT_EQ(db.opennotices,
              (std::vector<std::string>{"The data file holds 601 blocks; blocks past 513 are not shown", kReadOnly}));
    dbclose();
  });
}

}  // namespace
}  // namespace kimo
