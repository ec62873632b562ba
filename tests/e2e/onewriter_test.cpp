// Two real programs on one database: the one that has it open keeps it,
// through its packs and structure changes, until it closes it or is killed;
// the other is told so by the opening menu, and nothing changes, not even
// through creating or importing over the title.
#include <signal.h>

#include <string>
#include <vector>

#include "tests/support/dbbytes.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using OneWriterTest = E2eTest;

constexpr const char* kInUse = "The database is in use by another program";
constexpr const char* kMenuQuit = "Quit                 [Q]";
// The browser on the 80 by 25 layout: the list's rows from 5 on, the
// first field from column 2 with two fields, from column 3 with three.
constexpr int kListTop = 5;

bool onscreen(const TmuxSession& s, std::string_view text) {
  for (int y = 0; y < 25; ++y)
    if (s.row(y).find(text) != std::string::npos) return true;
  return false;
}

// The opening menu's open-error box says the database is in use; Esc
// leaves it for the menu.
bool refusedinuse(TmuxSession& s) {
  if (!s.waitforanywhere(kInUse)) return false;
  s.keys("Escape");
  return s.waituntil([&] { return !onscreen(s, kInUse) && onscreen(s, kMenuQuit); });
}

// From the opening menu: "Create new Database" over the existing title,
// "Delete the existing file", one field name.
bool createover(TmuxSession& s, std::string_view title) {
  s.keys("n");
  if (!s.waitforanywhere("Enter a title for the new database")) return false;
  s.type(title);
  s.keys("Enter");
  if (!s.waitforanywhere("A database with the given name already exists")) return false;
  s.keys("Down Enter");
  if (!s.waitforanywhere("Enter field names, [ESC] = done")) return false;
  s.type("Other");
  s.keys("Escape");
  return true;
}

// From the opening menu: "Import CSL file" into the existing title.
bool importover(TmuxSession& s, std::string_view csl, std::string_view title) {
  s.keys("i");
  if (!s.waitforanywhere("Enter name of CSL file to import")) return false;
  s.type(csl);
  s.keys("Enter");
  if (!s.waitforanywhere("Enter a title for the new database")) return false;
  s.type(title);
  s.keys("Enter");
  if (!s.waitforanywhere("A database with the given name already exists")) return false;
  s.keys("Down Enter");
  return true;
}

std::vector<std::string> keycolumn(const TmuxSession& s, int x, int rows) {
  std::vector<std::string> keys;
  for (int i = 0; i < rows; ++i) keys.push_back(s.text(x, kListTop + i, 5));
  return keys;
}

const Fields kNames = {"Name", "Phone"};

TEST_F(OneWriterTest, ASecondProgramIsRefusedUntilTheFirstIsKilled) {
  writedatabase("T", kNames, {{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}});
  writefile("in.csl", "\"Name\",\"Phone\"\n\"Dunn\",\"4\"\n");
  auto first = start();
  ASSERT_TRUE(toopeningmenu(*first)) << first->dump();
  ASSERT_TRUE(askopen(*first, "T")) << first->dump();
  ASSERT_TRUE(waitforcounts(*first, 1, 3, 0)) << first->dump();
  const std::string opened = readfile("T.db");

  auto second = start();
  ASSERT_TRUE(toopeningmenu(*second)) << second->dump();
  ASSERT_TRUE(askopen(*second, "T")) << second->dump();
  ASSERT_TRUE(refusedinuse(*second)) << second->dump();
  EXPECT_EQ(readfile("T.db"), opened) << "opening";
  ASSERT_TRUE(createover(*second, "T")) << second->dump();
  ASSERT_TRUE(refusedinuse(*second)) << second->dump();
  EXPECT_EQ(readfile("T.db"), opened) << "creating over the title";
  ASSERT_TRUE(importover(*second, "in.csl", "T")) << second->dump();
  ASSERT_TRUE(refusedinuse(*second)) << second->dump();
  EXPECT_EQ(readfile("T.db"), opened) << "importing over the title";
  EXPECT_FALSE(exists("T.x"));

  // The first program still has the database: it stores a record.
  first->keys("IC");
  ASSERT_TRUE(first->waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << first->dump();
  first->type("Aaron");
  ASSERT_TRUE(first->waitforanywhere("Aaron")) << first->dump();
  first->keys("Escape");
  ASSERT_TRUE(waitforcounts(*first, 1, 4, 0)) << first->dump();

  ASSERT_GT(first->pid(), 0);
  ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
  ASSERT_TRUE(first->waitexit()) << first->dump();
  EXPECT_EQ(first->exitstatus(), 128 + SIGKILL);

  // Its lock went with it.
  ASSERT_TRUE(askopen(*second, "T")) << second->dump();
  ASSERT_TRUE(waitforcounts(*second, 1, 4, 0)) << second->dump();
  EXPECT_EQ(keycolumn(*second, 2, 4), (std::vector<std::string>{"Aaron", "Adams", "Baker", "Clark"}))
      << second->dump();
  ASSERT_TRUE(quitfrombrowser(*second)) << second->dump();
  EXPECT_EQ(second->exitstatus(), 0);
  EXPECT_EQ(liverecords("T.db", 2),
            (std::vector<Fields>{{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}, {"Aaron", ""}}));
}

// A pack and a field insertion each put a new file in the data file's
// place; the first program's lock is on that new file as well.
TEST_F(OneWriterTest, TheLockHoldsThroughAPackAndAFieldInsertion) {
  writedatabase("T", kNames, {{"Baker", "1"}, {"Old", "9"}, {"Adams", "2"}, {"Clark", "3"}}, {1});
  auto first = start();
  ASSERT_TRUE(toopeningmenu(*first)) << first->dump();
  ASSERT_TRUE(askopen(*first, "T")) << first->dump();
  ASSERT_TRUE(waitforcounts(*first, 1, 3, 0)) << first->dump();
  auto second = start();
  ASSERT_TRUE(toopeningmenu(*second)) << second->dump();
  ASSERT_TRUE(askopen(*second, "T")) << second->dump();
  ASSERT_TRUE(refusedinuse(*second)) << second->dump();

  first->keys("Escape");
  ASSERT_TRUE(first->waitforanywhere("Database ...        [D]")) << first->dump();
  first->keys("d");
  ASSERT_TRUE(first->waitforanywhere("Pack database      [P]")) << first->dump();
  first->keys("p");
  ASSERT_TRUE(first->waitforanywhere("Really pack the database now?")) << first->dump();
  first->keys("p");
  ASSERT_TRUE(first->waitforanywhere("__1 records salvaged")) << first->dump();
  first->keys("Enter");
  ASSERT_TRUE(waitforcounts(*first, 1, 3, 0)) << first->dump();
  const std::string packed = readfile("T.db");
  EXPECT_EQ(packed, headerblock("T", kNames, 3, 4) + recordblock({"Baker", "1"}) +
                        recordblock({"Adams", "2"}) + recordblock({"Clark", "3"}));
  ASSERT_TRUE(askopen(*second, "T")) << second->dump();
  ASSERT_TRUE(refusedinuse(*second)) << second->dump();
  EXPECT_EQ(readfile("T.db"), packed) << "after the pack";

  first->keys("Escape");
  ASSERT_TRUE(first->waitforanywhere("Database ...        [D]")) << first->dump();
  first->keys("d");
  ASSERT_TRUE(first->waitforanywhere("Edit structure     [E]")) << first->dump();
  first->keys("e");
  ASSERT_TRUE(first->waitforanywhere("Insert field   [I]")) << first->dump();
  first->keys("i");
  ASSERT_TRUE(first->waitforanywhere("Select the position of the new field")) << first->dump();
  first->keys("Down Down Enter");
  ASSERT_TRUE(first->waitforanywhere("Enter a name describing the new field")) << first->dump();
  first->type("City");
  first->keys("Enter");
  ASSERT_TRUE(first->waitforanywhere("Insert field   [I]")) << first->dump();
  ASSERT_TRUE(first->waituntil([&] { return readfile("T.db").size() == 4 * 1024; }));
  const std::string widened = readfile("T.db");
  EXPECT_EQ(widened, headerblock("T", {"Name", "Phone", "City"}, 3, 4) +
                         recordblock({"Baker", "1", ""}) + recordblock({"Adams", "2", ""}) +
                         recordblock({"Clark", "3", ""}));
  ASSERT_TRUE(askopen(*second, "T")) << second->dump();
  ASSERT_TRUE(refusedinuse(*second)) << second->dump();
  EXPECT_EQ(readfile("T.db"), widened) << "after the field insertion";

  // Closed by the first, the database opens in the second as it left it.
  first->keys("Escape");
  ASSERT_TRUE(waitforcounts(*first, 1, 3, 0)) << first->dump();
  first->keys("Escape");
  ASSERT_TRUE(first->waitforanywhere("Close database      [C]")) << first->dump();
  first->keys("c");
  ASSERT_TRUE(first->waitforanywhere(kMenuQuit)) << first->dump();
  ASSERT_TRUE(askopen(*second, "T")) << second->dump();
  ASSERT_TRUE(waitforcounts(*second, 1, 3, 0)) << second->dump();
  EXPECT_EQ(keycolumn(*second, 3, 3), (std::vector<std::string>{"Adams", "Baker", "Clark"}))
      << second->dump();
  EXPECT_NE(second->row(3).find("City"), std::string::npos) << second->dump();
  ASSERT_TRUE(quitfrombrowser(*second)) << second->dump();
  EXPECT_EQ(second->exitstatus(), 0);
  first->keys("q");
  ASSERT_TRUE(first->waitexit()) << first->dump();
  EXPECT_EQ(first->exitstatus(), 0);
  EXPECT_EQ(readfile("T.db"), widened);
  EXPECT_EQ(readfile("_DELETED"), recordblock({"Old", "9"}, true));
}

}  // namespace
}  // namespace kimo::testing
