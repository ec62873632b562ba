// Imports that cross other programs on one title, real processes all: the
// first import stops at the rename that puts its database in place, until
// the test lets it go. A new title's import puts its database there only
// where none appeared meanwhile; --replace holds the lock of the database
// it replaces from its start, so that nothing open elsewhere is ever
// replaced and nothing opens it while it is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

constexpr const char* kTaken = "kimo: T.db: A database with the given name already exists\n";
constexpr const char* kInUse = "The database is in use by another program";

ChildRun kimo(const std::vector<std::string>& args) { return runchild(KIMO_BINARY, args); }

std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool endswith(const char* name, const char* end) {
  size_t n = std::strlen(name), e = std::strlen(end);
  return n >= e && std::strcmp(name + n - e, end) == 0;
}

// Stops the import at the gate when it is about to rename its data file
// from the scratch folder into place.
CommandFaults stopatrename(const Gate& gate) {
  return [&gate](FileOp op, long, const char* name) {
    if (op == FileOp::rename && name && std::strstr(name, "kimo-import.") && endswith(name, "/T.db"))
      gate.stop();
    return Fault::none;
  };
}

void csvfiles() {
  writefile("first.csv", "\"Name\",\"Phone\"\n\"a1\",\"1\"\n\"a2\",\"2\"\n");
  writefile("second.csv", "\"Name\",\"Phone\"\n\"b1\",\"1\"\n\"b2\",\"2\"\n\"b3\",\"3\"\n");
}

const std::vector<Fields> kSecond = {{"b1", "1"}, {"b2", "2"}, {"b3", "3"}};

TEST(CrossingImports, ANewTitlesDatabaseNeverReplacesOneThatAppearedMeanwhile) {
  // Without --replace, and with it on a title that had no database at the
  // start: either way the other import's database, made meanwhile, stays.
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--replace" : "a new title");
    TempDir dir;
    csvfiles();
    Gate gate;
    std::vector<std::string> args = {"import", "T", "first.csv"};
    if (replace) args.push_back("--replace");
    StartedCommand first(args, stopatrename(gate));
    ASSERT_TRUE(gate.waitarrived()) << "the first import did not reach its rename";
    ChildRun second = kimo({"import", "T", "second.csv"});
    EXPECT_EQ(second.status, 0) << second.err;
    gate.open();
    ChildRun r = first.wait();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kTaken) << "no totals of records that were not put in place";
    EXPECT_EQ(liverecords("T.db", 2), kSecond);
    EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "T.x", "first.csv", "second.csv"}))
        << "no scratch folder left";
    ChildRun check = kimo({"check", "T"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

// Where the file system has no RENAME_NOREPLACE (renameat2 refuses the
// flag), the database goes in place as a hard link and the scratch name
// goes: a name that is taken refuses that just as surely.
TEST(CrossingImports, WithoutRenameNoReplaceAHardLinkPutsTheDatabaseInPlace) {
  TempDir dir;
  csvfiles();
  ChildRun alone = runcommand({"import", "T", "second.csv"}, {}, {}, withoutrenamenoreplace);
  ASSERT_NE(alone.status, 126) << alone.err;
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(liverecords("T.db", 2), kSecond);
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "T.x", "first.csv", "second.csv"}));
  std::filesystem::remove("T.db");
  std::filesystem::remove("T.x");
  Gate gate;
  StartedCommand first({"import", "T", "first.csv"}, stopatrename(gate), withoutrenamenoreplace);
  ASSERT_TRUE(gate.waitarrived());
  EXPECT_EQ(kimo({"import", "T", "second.csv"}).status, 0);
  gate.open();
  ChildRun r = first.wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kTaken);
  EXPECT_EQ(liverecords("T.db", 2), kSecond);
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "T.x", "first.csv", "second.csv"}));
}

TEST(CrossingImports, AReplacingImportHoldsTheLockFromItsStartToItsRename) {
  TempDir dir;
  csvfiles();
  writedatabase("T", {"Name", "Phone"}, {{"old", "0"}});
  Gate gate;
  StartedCommand first({"import", "T", "second.csv", "--replace"}, stopatrename(gate));
  ASSERT_TRUE(gate.waitarrived());
  // Meanwhile no other program has the database for changes.
  ChildRun merge = kimo({"merge", "T", "first.csv"});
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(merge.err, std::string("kimo: T.db: ") + kInUse + "\n");
  ChildRun other = kimo({"import", "T", "first.csv", "--replace"});
  EXPECT_EQ(other.status, 1);
  EXPECT_EQ(other.err, std::string("kimo: T.db: ") + kInUse + "\n");
  EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"old", "0"}}));
  gate.open();
  ChildRun r = first.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(liverecords("T.db", 2), kSecond);
  EXPECT_EQ(kimo({"check", "T"}).status, 0);
}

using CrossingFullScreen = E2eTest;

// The full-screen program opens the database that the second import made
// while the first one waited, and adds records to it; the first import's
// rename comes after and must not put a new file under the open one.
TEST_F(CrossingFullScreen, AnImportNeverPutsANewFileUnderTheOpenDatabase) {
  csvfiles();
  Gate gate;
  StartedCommand first({"import", "T", "first.csv"}, stopatrename(gate));
  ASSERT_TRUE(gate.waitarrived());
  ASSERT_EQ(kimo({"import", "T", "second.csv"}).status, 0);
  TmuxOptions o;
  o.args = {"T"};
  auto s = start(o);
  ASSERT_TRUE(waitforcounts(*s, 1, 3, 0)) << s->dump();
  auto add = [&](const char* key, int count) {
    s->keys("IC");
    ASSERT_TRUE(s->waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s->dump();
    s->type(key);
    ASSERT_TRUE(s->waitforanywhere(key)) << s->dump();
    s->keys("Escape");
    // The record count, whichever record the new one left current.
    ASSERT_TRUE(s->waitforanywhere(" / __" + std::to_string(count) + " (")) << s->dump();
  };
  add("Aaron", 4);
  gate.open();
  ChildRun r = first.wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kTaken);
  add("Zed", 5);
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
  EXPECT_EQ(liverecords("T.db", 2),
            (std::vector<Fields>{{"b1", "1"}, {"b2", "2"}, {"b3", "3"}, {"Aaron", ""}, {"Zed", ""}}));
  ChildRun check = kimo({"check", "T"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// While a replacing import runs, the full-screen program is refused the
// database; once it is replaced, the program opens the new one.
TEST_F(CrossingFullScreen, TheDatabaseAReplacingImportHoldsIsRefusedToTheProgram) {
  csvfiles();
  writedatabase("T", {"Name", "Phone"}, {{"old", "0"}});
  Gate gate;
  StartedCommand first({"import", "T", "second.csv", "--replace"}, stopatrename(gate));
  ASSERT_TRUE(gate.waitarrived());
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "T")) << s->dump();
  ASSERT_TRUE(s->waitforanywhere(kInUse)) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  gate.open();
  ChildRun r = first.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(askopen(*s, "T")) << s->dump();
  ASSERT_TRUE(waitforcounts(*s, 1, 3, 0)) << s->dump();
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(liverecords("T.db", 2), kSecond);
}

}  // namespace
}  // namespace kimo::testing
