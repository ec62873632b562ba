// One meaning per exit status of the changing commands, the program in a
// process of its own with its file operations failed one at a time: 0, the
// whole change is on the disk; 1, the command failed and the database is
// as it was, the step that failed named; 3, a merge that the record limits
// stopped keeps what it added. The totals are said only once the records
// are durable; an index file that cannot be written after that fails
// nothing, since the next opening rebuilds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

const Fields kNames = {"Name", "Phone"};
constexpr const char* kTotals = "kimo: in.csv: 2 merged, 0 skipped, 0 discarded, 0 characters changed\n";

std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The nth operation of the kind (counted from the start of the command)
// fails; with a name, only operations on that name count.
CommandFaults failing(FileOp kind, int nth, std::string name = "") {
  auto seen = std::make_shared<int>(0);
  return [=](FileOp op, long, const char* at) {
    if (op != kind || (!name.empty() && (!at || name != at))) return Fault::none;
    return ++*seen == nth ? Fault::fail : Fault::none;
  };
}

// The first two syncs fail.
CommandFaults bothsyncs() {
  auto seen = std::make_shared<int>(0);
  return [=](FileOp op, long, const char*) {
    return op == FileOp::sync && ++*seen <= 2 ? Fault::fail : Fault::none;
  };
}

// The next write after the open of the name fails.
CommandFaults failingwriteafteropen(std::string name) {
  auto opened = std::make_shared<bool>(false);
  return [=](FileOp op, long, const char* at) {
    if (op == FileOp::open && at && name == at) *opened = true;
    if (op == FileOp::write && *opened) {
      *opened = false;
      return Fault::fail;
    }
    return Fault::none;
  };
}

// T with Baker and Adams and its index, as a close leaves it.
void cards() {
  writedatabase("T", kNames, {{"Baker", "1"}, {"Adams", "2"}});
  writefile("none.csv", "");
  ASSERT_EQ(runcommand({"merge", "T", "none.csv"}).status, 0);
  ASSERT_TRUE(exists("T.x"));
  std::filesystem::remove("none.csv");
  writefile("in.csv", "\"Clark\",\"3\"\n\"Dunn\",\"4\"\n");
}

TEST(MergeExitStatus, EachStatusSaysWhatHappened) {
  struct Case {
    const char* what;
    CommandFaults plan;
    int status;
    std::string err;
    bool merged;
    bool index;   // the index file is there afterwards
  };
  const Case cases[] = {
      {"nothing fails", {}, 0, kTotals, true, true},
      {"the data file's sync fails", failing(FileOp::sync, 1), 1,
       "kimo: T.db: cannot be synced: Input/output error; nothing merged\n", false, true},
      {"the index file cannot be made", failing(FileOp::open, 1, "T.x$"), 0,
       std::string(kTotals) + "kimo: T.x: cannot be written (Input/output error): the next opening rebuilds it\n",
       true, false},
      {"the index file cannot be written", failingwriteafteropen("T.x$"), 0,
       std::string(kTotals) + "kimo: T.x: cannot be written (Input/output error): the next opening rebuilds it\n",
       true, false},
      {"the index file cannot be put in place", failing(FileOp::rename, 1, "T.x$"), 0,
       std::string(kTotals) + "kimo: T.x: cannot be written (Input/output error): the next opening rebuilds it\n",
       true, false},
      {"a block write fails", failing(FileOp::write, 1), 1,
       "kimo: T.db: dbwriteraw(3): Input/output error\n", false, true},
      // The second sync, the cut back's, is no less a failure: said, with
      // the file cut back all the same.
      {"the data file's sync fails, and so does the cut back's", bothsyncs(), 1,
       "kimo: T.db: cannot be synced: Input/output error; nothing merged\n"
       "kimo: T.db: dbrollback(2): Input/output error\n",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    cards();
    const std::string before = readfile("T.db");
    ChildRun r = runcommand({"merge", "T", "in.csv"}, c.plan);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.merged) {
      EXPECT_EQ(liverecords("T.db", 2),
                (std::vector<Fields>{{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}, {"Dunn", "4"}}));
    } else {
      EXPECT_EQ(readfile("T.db"), before) << "as it was: cut back, the header rewritten";
    }
    EXPECT_EQ(exists("T.x"), c.index);
    EXPECT_EQ(listing(), c.index ? (std::vector<std::string>{"T.db", "T.x", "in.csv"})
                                 : (std::vector<std::string>{"T.db", "in.csv"}));
    // Whatever happened, the next opening finds an index that matches or none.
    ChildRun check = runcommand({"check", "T"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

TEST(ImportExitStatus, EachStatusSaysWhatHappenedAndAFailureCreatesNothing) {
  struct Case {
    const char* what;
    CommandFaults plan;
    int status;
    std::string err;
    bool index;
  };
  const std::string totals = "kimo: in.csv: 2 merged, 1 skipped, 0 discarded, 0 characters changed\n";
  const Case cases[] = {
      {"nothing fails", {}, 0, totals, true},
      // The scratch folder is not synced for the new data file's name (it is
      // renamed out of it): the data file's sync is the first, the folder's
      // after the renames the second.
      {"the data file's sync fails", failing(FileOp::sync, 1), 1,
       "kimo: T.db: cannot be synced: Input/output error; nothing imported\n", false},
      {"the folder's sync after the renames fails", failing(FileOp::sync, 2), 1,
       "kimo: T.db: its folder cannot be synced: Input/output error; nothing imported\n", false},
      {"the index file cannot be written", failingwriteafteropen("T.x$"), 0,
       "kimo: T.x: cannot be written (Input/output error): the next opening rebuilds it\n" + totals, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writefile("in.csv", "\"Name\",\"Phone\"\n\"Clark\",\"3\"\n\"Dunn\",\"4\"\n");
    ChildRun r = runcommand({"import", "T", "in.csv"}, c.plan);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    std::vector<std::string> files = {"in.csv"};
    if (c.status == 0) files.push_back("T.db");
    if (c.index) files.push_back("T.x");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(listing(), files) << "no scratch folder either";
    if (c.status == 0) {
      EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"Clark", "3"}, {"Dunn", "4"}}));
      EXPECT_EQ(runcommand({"check", "T"}).status, 0);
    }
  }
}

// A replacing import whose folder cannot be synced after the rename cannot
// take the rename back: it says so, and what it means.
TEST(ImportExitStatus, AReplacingImportWhoseFolderCannotBeSyncedSaysTheOldOneMayComeBack) {
  TempDir dir;
  cards();
  writefile("new.csv", "\"Name\",\"Phone\"\n\"Young\",\"5\"\n");
  ChildRun r = runcommand({"import", "T", "new.csv", "--replace"}, failing(FileOp::sync, 3));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: T.db: its folder cannot be synced: Input/output error; the new database is in "
                   "place, but a power cut may bring the old one back\n");
  EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"Young", "5"}}));
  EXPECT_EQ(runcommand({"check", "T"}).status, 0);
}

}  // namespace
}  // namespace kimo::testing
