// Batch commands beside the full-screen program that has the database open
// in a real terminal: the changing ones are refused and change nothing, the
// reading ones see what it has just stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

ChildRun kimo(const std::vector<std::string>& args) { return runchild(KIMO_BINARY, args); }

using InUseTest = E2eTest;

TEST_F(InUseTest, ChangesAreRefusedAndReadingSeesTheRecordJustStored) {
  writedatabase("T", {"Name", "Phone"}, {{"Smith", "1"}, {"Adams", "2"}, {"Miller", "3"}});
  writefile("in.csv", "\"Name\",\"Phone\"\n\"Young\",\"4\"\n");
  TmuxOptions o;
  o.args = {"T"};
  auto s = start(o);
  ASSERT_TRUE(waitforcounts(*s, 1, 3, 0)) << s->dump();
  // Opened for changes, the index lives in the program: no index file.
  ASSERT_FALSE(exists("T.x"));
  const std::string before = readfile("T.db");

  const char* refused = "kimo: T.db: The database is in use by another program\n";
  ChildRun merge = kimo({"merge", "T", "in.csv"});
  EXPECT_EQ(merge.status, 1);
  EXPECT_EQ(merge.out, "");
  EXPECT_EQ(merge.err, refused);
  ChildRun import = kimo({"import", "T", "in.csv", "--replace"});
  EXPECT_EQ(import.status, 1);
  EXPECT_EQ(import.err, refused);
  EXPECT_EQ(readfile("T.db"), before) << "nothing changed";
  EXPECT_FALSE(exists("T.x"));

  // A record stored in the browser is seen at once by the reading commands.
  s->keys("IC");
  ASSERT_TRUE(s->waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s->dump();
  ASSERT_TRUE(s->waitfortext(12, 11, "Name  : ")) << s->dump();
  s->type("Baker");
  s->keys("Down");
  s->type("5");
  ASSERT_TRUE(s->waitfortext(20, 12, "5")) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(waitforcounts(*s, 2, 4, 0)) << s->dump();

  EXPECT_EQ(kimo({"export", "T", "--no-header"}).out,
            "\"Adams\",\"2\"\n\"Baker\",\"5\"\n\"Miller\",\"3\"\n\"Smith\",\"1\"\n");
  ChildRun query = kimo({"query", "T", "BAKER"});
  EXPECT_EQ(query.status, 0);
  EXPECT_EQ(query.out, "Baker\t5\n");
  // The data file is checked; the index, which the program holds, is not.
  ChildRun check = kimo({"check", "T"});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err,
            "kimo: T.x: not checked: the database is in use by another program, which writes its "
            "index file when it closes it\n");

  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
  // Closed, the database is the program's again: a merge goes ahead.
  ChildRun after = kimo({"merge", "T", "in.csv", "--skip-header"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(kimo({"query", "T", "young"}).out, "Young\t4\n");
}

}  // namespace
}  // namespace kimo::testing
