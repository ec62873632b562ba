// Structure editing the way a user meets it: from the browser through the
// database menu, the browser's headings and files afterwards, the refusals,
// expert mode, and the tags and limited view kept across a change.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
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
const Fields kNames = {"Name", "City", "Phone"};
const std::vector<Fields> kRecords = {
    {"smith", "Rome", "1"}, {"Adams", "Oslo", "22"}, {"jones", "Riga", "333"},
    {"Brown", "Kiel", "4"},
};
const std::vector<int> kDeleted = {2};

void expert() { settings.expertmode = kOn; expertmode = true; }

std::string datafile() { return readfile(std::string(kTitle) + ".db"); }

std::string database(const Fields& names, const std::vector<Fields>& records) {
  std::string bytes = headerblock(kTitle, names, 3, 5);
  for (size_t i = 0; i < records.size(); ++i)
    bytes += recordblock(records[i], i == 2);
  return bytes;
}

std::vector<Fields> changed(const std::function<void(Fields&)>& change) {
  std::vector<Fields> out = kRecords;
  for (Fields& r : out) change(r);
  return out;
}

// The words of the browser's heading row.
std::vector<std::string> headings() {
  std::istringstream in(row(3));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

TEST(StructureScenario, InsertingAFieldShowsInTheBrowser) {
  struct Case {
    const char* keys;
    int at;
  };
  const Case cases[] = {
      {"Esc d e i Down Enter \"Fax\" Enter Esc", 1},
      {"Esc d e i Down*3 Enter \"Fax\" Enter Esc", 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase(kTitle, kNames, kRecords, kDeleted);
    Browsed b = browsedb(kTitle, c.keys);
    ASSERT_TRUE(b.run.scriptdone) << "back in the browser";
    Fields names = kNames;
    names.insert(names.begin() + c.at, "Fax");
    EXPECT_EQ(headings(), names) << dump();
    b = browsedb(kTitle, "Esc c");
    EXPECT_TRUE(b.returned);
    EXPECT_EQ(datafile(), database(names, changed([&](Fields& r) {
                                     r.insert(r.begin() + c.at, "");
                                   })))
        << c.keys;
  }
}

TEST(StructureScenario, RemovingAFieldAsksUnlessExpert) {
  struct Case {
    const char* keys;
    bool expertmode;
    bool removes;
  };
  const Case cases[] = {
      {"Esc d e r Down Enter r Esc Esc c", false, true},
      {"Esc d e r Down Enter Enter Esc Esc c", false, false},   // Enter on "Cancel"
      {"Esc d e r Down Enter Esc Esc c", true, true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase(kTitle, kNames, kRecords, kDeleted);
    std::string before = datafile();
    Browsed b = browsedb(kTitle, c.keys, [&] {
      settings.expertmode = c.expertmode ? kOn : kOff;
      expertmode = c.expertmode;
    });
    EXPECT_TRUE(b.returned) << c.keys;
    EXPECT_EQ(b.run.keysleft, 0u) << c.keys;
    if (c.removes)
      EXPECT_EQ(datafile(), database({"Name", "Phone"}, changed([](Fields& r) {
                                       r.erase(r.begin() + 1);
                                     })))
          << c.keys;
    else
      EXPECT_EQ(datafile(), before) << c.keys;
  }
}

TEST(StructureScenario, RenamingTheKeyField) {
  TempDir dir;
  writedatabase(kTitle, kNames, kRecords, kDeleted);
  std::string before = datafile();
  Browsed b = browsedb(kTitle, "Esc d e n Enter ^U \"Surname\" Enter Esc");
  ASSERT_TRUE(b.run.scriptdone);
  EXPECT_EQ(headings(), (Fields{"Surname", "City", "Phone"}));
  EXPECT_EQ(datafile().substr(0, 1024), headerblock(kTitle, {"Surname", "City", "Phone"}, 3, 5));
  EXPECT_EQ(datafile().substr(1024), before.substr(1024));
}

TEST(StructureScenario, TheKeyFieldStays) {
  for (const char* keys : {"Esc d e i Enter Esc Esc Esc c", "Esc d e r Enter Esc Esc Esc c"}) {
    TempDir dir;
    writedatabase(kTitle, kNames, kRecords, kDeleted);
    std::string before = datafile();
    Browsed b = browsedb(kTitle, keys);
    EXPECT_TRUE(b.returned) << keys;
    EXPECT_EQ(b.run.keysleft, 0u) << keys;
    EXPECT_EQ(datafile(), before) << keys;
  }
}

TEST(StructureScenario, TagsAndTheLimitedViewStayAcrossAChange) {
  TempDir dir;
  writedatabase(kTitle, kNames, kRecords, kDeleted);
  // Adams and Brown tagged, the limited view on, then a field inserted.
  Browsed b = browsedb(kTitle, "Space Space l Esc d e i Down*2 Enter \"Fax\" Enter Esc", expert);
  ASSERT_TRUE(b.run.scriptdone);
  EXPECT_EQ(db.reccount, 2) << "the limited view came back\n" << dump();
  EXPECT_NE(db.savedcount, 0);
  EXPECT_EQ(text(2, 5, 5), "Adams");
  EXPECT_EQ(text(2, 6, 5), "Brown");
  EXPECT_EQ(headings(), (Fields{"Name", "City", "Fax", "Phone"}));
}

}  // namespace
}  // namespace kimo

namespace kimo {
namespace {

using namespace kimo::testing;

// Field names come from the header as they were made (a CSL import takes
// them as the file has them): control bytes show as blanks and a long name
// stays inside the frame of the field list.
TEST(StructureScenario, TheFieldListKeepsOddNamesInsideItsFrame) {
  TempDir dir;
  const std::string longname(40, 'L');
  writedatabase(kTitle, {"Na\rme", longname, "Ci\tty"}, {{"smith", "x", "Rome"}});
  browsedb(kTitle, "Esc d e");
  // The list frame runs from column 5 to column 38; the names start at 7.
  EXPECT_EQ(text(7, 4, 5), "Na me") << dump();
  EXPECT_EQ(text(7, 5, 31), std::string(31, 'L')) << dump();
  EXPECT_NE(text(38, 5, 1), "L") << dump();
  EXPECT_EQ(text(0, 6, 12), "       Ci ty") << "no wrap into the next row\n" << dump();
}

}  // namespace
}  // namespace kimo
