// A database made, filled and changed through the real terminal, and what
// the user stored found again by the next run: after a normal end, and
// after the program was killed right after storing.
#include <signal.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/dbbytes.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using BrowserE2eTest = E2eTest;

// The browser of the 80 by 25 layout: list rows from row 5, the status
// line on row 23 with the title from column 11 (the counts from column 52
// are the fixture's waitforcounts).
constexpr int kListTop = 5, kStatusRow = 23;
// The palette's colours on a 256-colour terminal: the bar (currentattr,
// bright white on brown), a tagged row's letters (taggedattr, bright cyan)
// and the status line's letters (fieldattr, black).
constexpr int kBarBg = 3, kTaggedFg = 14, kStatusFg = 0;

// Two fields: columns of 38, the name from column 2, the city from 40,
// the tag marks in columns 1 and 76.
std::string tworow(const std::string& name, const std::string& city) {
  std::string r = "  " + name;
  r.resize(40, ' ');
  r += city;
  r.resize(76, ' ');
  return r;
}

// Columns 0 to 75 of list row k.
std::string listrow(TmuxSession& s, int k) { return s.text(0, kListTop + k, 76); }

TEST_F(BrowserE2eTest, CreateFillChangeTagLimitDeleteThenFindTheRestInKeyOrder) {
  {
    auto s = start();
    ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
    s->keys("n");
    ASSERT_TRUE(s->waitfortext(12, 12, "Title")) << s->dump();
    s->type("PEOPLE");
    s->keys("Enter");
    ASSERT_TRUE(s->waitfortext(22, 4, "#01 : ")) << s->dump();
    s->type("Name");
    s->keys("Down");
    s->type("City");
    ASSERT_TRUE(s->waitfortext(28, 5, "City")) << s->dump();
    s->keys("Escape");

    // The new database is empty: its menu comes first, and Ins is its key.
    ASSERT_TRUE(s->waitforanywhere("Insert records    [INS]")) << s->dump();
    s->keys("IC");
    ASSERT_TRUE(s->waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s->dump();
    // The form: labels from column 12 of rows 11 and 12, values from 19.
    struct Entry {
      const char* name;
      const char* city;
    };
    // PgDn stores a record and asks for the next; Esc stores the last one.
    const Entry entries[] = {{"Smith", "Oslo"}, {"Adams", "Rome"}, {"Miller", "Paris"}};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(entries[i].name);
      ASSERT_TRUE(s->waitfortext(12, 11, "Name : " + std::string(8, ' '))) << s->dump();
      s->type(entries[i].name);
      s->keys("Down");
      s->type(entries[i].city);
      ASSERT_TRUE(s->waitfortext(19, 12, entries[i].city)) << s->dump();
      s->keys(i < 2 ? "NPage" : "Escape");
    }

    // Key order, and the bar on the last record stored.
    ASSERT_TRUE(waitforcounts(*s, 2, 3, 0)) << s->dump();
    EXPECT_EQ(listrow(*s, 0), tworow("Adams", "Rome"));
    EXPECT_EQ(listrow(*s, 1), tworow("Miller", "Paris"));
    EXPECT_EQ(listrow(*s, 2), tworow("Smith", "Oslo"));
    EXPECT_EQ(s->cell(2, kListTop + 1).bg, kBarBg) << s->dump();
    EXPECT_NE(s->cell(2, kListTop).bg, kBarBg);
    EXPECT_EQ(s->text(11, kStatusRow, 6), "PEOPLE");

    // Miller becomes Young: the record moves to the end and the bar with it.
    s->keys("Enter");
    ASSERT_TRUE(s->waitfortext(19, 11, "Miller")) << s->dump();
    s->keys("C-u");
    s->type("Young");
    ASSERT_TRUE(s->waitfortext(19, 11, "Young ")) << s->dump();
    s->keys("Escape");
    ASSERT_TRUE(s->waitfortext(2, kListTop + 2, "Young")) << s->dump();
    ASSERT_TRUE(waitforcounts(*s, 3, 3, 0)) << s->dump();
    EXPECT_EQ(listrow(*s, 0), tworow("Adams", "Rome"));
    EXPECT_EQ(listrow(*s, 1), tworow("Smith", "Oslo"));
    EXPECT_EQ(listrow(*s, 2), tworow("Young", "Paris"));
    EXPECT_EQ(s->cell(2, kListTop + 2).bg, kBarBg) << s->dump();

    // Smith tagged: marks on both sides, the tagged colour, one tagged.
    s->keys("Up Space");
    ASSERT_TRUE(waitforcounts(*s, 3, 3, 1)) << s->dump();
    EXPECT_EQ(s->text(1, kListTop + 1, 1), ">");
    EXPECT_EQ(s->text(76, kListTop + 1, 1), "<");
    EXPECT_EQ(s->cell(2, kListTop + 1).fg, kTaggedFg) << s->dump();
    EXPECT_EQ(s->cell(2, kListTop + 2).bg, kBarBg) << "the bar moves on";

    // The limited view shows Smith alone, untagged, with the title coloured;
    // the full index waits in _NDXCOPY.
    s->keys("l");
    ASSERT_TRUE(waitforcounts(*s, 1, 1, 0)) << s->dump();
    EXPECT_EQ(listrow(*s, 0), tworow("Smith", "Oslo"));
    EXPECT_EQ(s->row(kListTop + 1), std::string(80, ' '));
    EXPECT_EQ(s->cell(11, kStatusRow).fg, kTaggedFg) << "limitedattr on the title";
    EXPECT_EQ(readfile("_NDXCOPY").size(), 16384u + 513u);
    // Off again: all three, Smith still tagged and current, the copy gone.
    s->keys("l");
    ASSERT_TRUE(waitforcounts(*s, 2, 3, 1)) << s->dump();
    EXPECT_EQ(listrow(*s, 0), tworow("Adams", "Rome"));
    EXPECT_EQ(s->text(1, kListTop + 1, 6), ">Smith");
    EXPECT_EQ(listrow(*s, 2), tworow("Young", "Paris"));
    EXPECT_EQ(s->cell(11, kStatusRow).fg, kStatusFg);
    EXPECT_FALSE(exists("_NDXCOPY"));

    // Del with one record tagged deletes the tagged one.
    s->keys("DC");
    ASSERT_TRUE(s->waitforanywhere("About to delete 001 tagged records.")) << s->dump();
    s->keys("Enter");
    ASSERT_TRUE(waitforcounts(*s, 2, 2, 0)) << s->dump();
    EXPECT_EQ(listrow(*s, 0), tworow("Adams", "Rome"));
    EXPECT_EQ(listrow(*s, 1), tworow("Young", "Paris"));
    EXPECT_EQ(s->row(kListTop + 2), std::string(80, ' '));

    ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
    EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  }

  // On disk: header, Smith's block marked deleted, Adams, and Miller's block
  // rewritten as Young; the index file written back.
  std::string db = readfile("PEOPLE.db");
  ASSERT_EQ(db.size(), 4u * 1024u);
  EXPECT_EQ(db.substr(0, 1024), headerblock("PEOPLE", {"Name", "City"}, 2, 4));
  EXPECT_EQ(db.substr(1024, 1024), recordblock({"Smith", "Oslo"}, true));
  EXPECT_EQ(db.substr(2048, 1024), recordblock({"Adams", "Rome"}));
  EXPECT_EQ(db.substr(3072, 1024), recordblock({"Young", "Paris"}));
  EXPECT_TRUE(exists("PEOPLE.x"));
  EXPECT_FALSE(exists("_NDXCOPY"));

  auto again = start();
  ASSERT_TRUE(toopeningmenu(*again)) << again->dump();
  ASSERT_TRUE(askopen(*again, "PEOPLE")) << again->dump();
  ASSERT_TRUE(waitforcounts(*again, 1, 2, 0)) << again->dump();
  EXPECT_EQ(listrow(*again, 0), tworow("Adams", "Rome"));
  EXPECT_EQ(listrow(*again, 1), tworow("Young", "Paris"));
  EXPECT_EQ(again->row(kListTop + 2), std::string(80, ' '));
  EXPECT_EQ(again->cell(2, kListTop).bg, kBarBg) << again->dump();
  ASSERT_TRUE(quitfrombrowser(*again)) << again->dump();
  EXPECT_EQ(again->exitstatus(), 0) << again->dump();
}

// One action on the sample database (25 records of six fields, closed with
// its index file), after which the program is killed: what the user does,
// the counts the browser shows once the action is stored, and how the
// action changes the live records in block order.
struct KillCase {
  const char* name;
  void (*act)(TmuxSession& s);
  int current, count;
  void (*change)(std::vector<Fields>& live);
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

// The record form of the six fields: labels from column 12 of rows 9 to 14,
// values from column 21.
constexpr int kFormX = 21, kFormY = 9;

const KillCase kKillCases[] = {
    {"Added",
     [](TmuxSession& s) {
       s.keys("IC");
       ASSERT_TRUE(s.waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s.dump();
       s.type("Aaron, Zed");
       s.keys("Down");
       s.type("555-0001");
       ASSERT_TRUE(s.waitfortext(kFormX, kFormY + 1, "555-0001")) << s.dump();
       s.keys("Escape");
     },
     1, 26,
     [](std::vector<Fields>& live) {
       Fields f(6);
       f[0] = "Aaron, Zed";
       f[1] = "555-0001";
       live.push_back(f);
     }},
    {"KeyChanged",
     [](TmuxSession& s) {
       s.keys("Enter");
       ASSERT_TRUE(s.waitfortext(kFormX, kFormY, "Abbott, Grace")) << s.dump();
       s.keys("C-u");
       s.type("Nobbott, Grace");
       ASSERT_TRUE(s.waitfortext(kFormX, kFormY, "Nobbott, Grace")) << s.dump();
       s.keys("Escape");
     },
     14, 25, [](std::vector<Fields>& live) { live[0][0] = "Nobbott, Grace"; }},
    {"Deleted",
     [](TmuxSession& s) {
       s.keys("DC");
       ASSERT_TRUE(s.waitforanywhere("Delete the selected record?")) << s.dump();
       s.keys("Enter");
     },
     1, 24, [](std::vector<Fields>& live) { live.erase(live.begin()); }},
};

// The first ten characters of the names in key order (A to Z folded).
std::vector<std::string> shownkeys(const std::vector<Fields>& live) {
  auto fold = [](std::string t) {
    for (char& ch : t)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return t;
  };
  std::vector<std::string> names;
  for (const Fields& f : live) names.push_back(f[0]);
  std::sort(names.begin(), names.end(),
            [&](const std::string& a, const std::string& b) { return fold(a) < fold(b); });
  for (std::string& n : names) n = n.substr(0, 10);
  return names;
}

class KilledAfterStoringTest : public E2eTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(KilledAfterStoringTest, TheNextRunRebuildsTheIndexAndShowsTheRecord) {
  const KillCase& c = GetParam();
  copyexamples();
  std::vector<Fields> want = liverecords("Addresses.db", 6);
  ASSERT_EQ(want.size(), 25u);
  c.change(want);
  {
    auto s = start();
    ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
    ASSERT_TRUE(askopen(*s, "Addresses")) << s->dump();
    ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
    c.act(*s);
    if (HasFatalFailure()) return;
    // Stored: the browser shows it and waits for the next key.
    ASSERT_TRUE(waitforcounts(*s, c.current, c.count, 0)) << s->dump();
    ASSERT_GT(s->pid(), 0);
    ASSERT_EQ(kill(s->pid(), SIGKILL), 0);
    ASSERT_TRUE(s->waitexit()) << s->dump();
    EXPECT_EQ(s->exitstatus(), 128 + SIGKILL);
  }
  // The index file went when the database was opened and was never
  // written back; the blocks hold the action.
  EXPECT_FALSE(exists("Addresses.x"));
  EXPECT_EQ(liverecords("Addresses.db", 6), want);

  // Opening rebuilds the index from the blocks: the whole list in key
  // order, the first page and, after End, the last.
  std::vector<std::string> keys = shownkeys(want);
  auto again = start();
  ASSERT_TRUE(toopeningmenu(*again)) << again->dump();
  ASSERT_TRUE(askopen(*again, "Addresses")) << again->dump();
  ASSERT_TRUE(waitforcounts(*again, 1, c.count, 0)) << again->dump();
  for (int k = 0; k < 16; ++k) EXPECT_EQ(again->text(4, kListTop + k, 10), keys[k]) << k;
  again->keys("End");
  ASSERT_TRUE(waitforcounts(*again, c.count, c.count, 0)) << again->dump();
  for (int k = 0; k < 16; ++k)
    EXPECT_EQ(again->text(4, kListTop + k, 10), keys[keys.size() - 16 + k]) << k;
  ASSERT_TRUE(quitfrombrowser(*again)) << again->dump();
  EXPECT_EQ(again->exitstatus(), 0) << again->dump();
  EXPECT_TRUE(exists("Addresses.x"));
  EXPECT_EQ(liverecords("Addresses.db", 6), want);
}

INSTANTIATE_TEST_SUITE_P(Actions, KilledAfterStoringTest, ::testing::ValuesIn(kKillCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kimo::testing
