// The fault walk: every file operation of every command made to fail, and
// to come up short, one at a time, from fresh files. The program must not
// break, must end normally or on the fatal I/O error screen with a routine
// and code of its own, or show the command's message, and the database must
// open afterwards with every record it held and at most the ones the
// command stored, none twice and none damaged. A fault the program does not
// report must leave the outcome of a clean run.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/dbfile.h"
#include "support/driver.h"
#include "support/everyoperation.h"
#include "support/walk.h"
#include "support/walkcases.h"

namespace kimo {
namespace {

using namespace kimo::testing;

class FaultWalk : public ::testing::TestWithParam<std::string> {};

std::vector<Fields> sorted(std::vector<Fields> records) {
  std::sort(records.begin(), records.end());
  return records;
}

// The clean run must be a faithful run of the script, or the walk would
// fault a dialogue other than the one meant.
void expectclean(const WalkCase& c, const Baseline& b) {
  EXPECT_TRUE(b.run.ended) << c.name << "\n" << (b.run.screens.empty() ? "" : b.run.screens.back());
  EXPECT_EQ(b.run.status, 0) << c.name;
  EXPECT_FALSE(b.run.tailused) << c.name << " needs more keys\n"
                               << (b.run.screens.empty() ? "" : b.run.screens.back());
  EXPECT_FALSE(b.run.fatal) << c.name << ": " << describe(b.run);
  EXPECT_EQ(judgescreens(c, b.run), "") << c.name;
  for (const std::string& m : failuremessages()) EXPECT_FALSE(b.run.shown(m)) << c.name << ": " << m;
  EXPECT_GE(b.after.code, 0) << c.name;
  EXPECT_EQ(b.after.diskcheck, "") << c.name;
  EXPECT_LE(b.run.commandfirst, b.run.commandlast) << c.name << " has no file operation";
  // The command does what its case says it does.
  size_t before = c.newdatabase ? 0 : b.before.size();
  size_t after = b.after.records.size();
  switch (c.change) {
    case Change::grow: EXPECT_GT(after, before) << c.name; break;
    case Change::shrink: EXPECT_LT(after, before) << c.name; break;
    case Change::either: EXPECT_NE(sorted(b.after.records), sorted(b.before)) << c.name; break;
    case Change::same: EXPECT_EQ(sorted(b.after.records), sorted(b.before)) << c.name; break;
  }
}

TEST_P(FaultWalk, EveryOperationFailsAndComesUpShort) {
  const WalkCase& c = walkcase(GetParam());
  TempDir dir;
  Baseline b = baseline(c);
  expectclean(c, b);
  if (::testing::Test::HasFailure()) return;
  RunTally tally(c.name);
  for (long n = b.run.commandfirst; n <= b.run.commandlast; ++n) {
    for (Fault fault : {Fault::fail, Fault::shortio}) {
      TempDir fresh;
      putfiles(b.start);
      WalkRun run = walk(c.script, faultat(n, fault), c.title);
      FileSet end = folderfiles();
      Reopened r = reopen(c.title);
      std::string what = run.faulted ? "" : "the operation did not come; ";
      what += judgescreens(c, run);
      // A write that came up short may leave part of a block behind it.
      bool torn = fault == Fault::shortio && run.faultop == FileOp::write;
      what += judgedatabase(c, b, run.reported, end, r, torn, &run);
      what += judgesilence(c, b, run, end, r);
      tally.add(what, (fault == Fault::fail ? "failing " : "short ") + describe(run));
    }
  }
  tally.finish("faulted runs", b.run.commandfirst, b.run.commandlast);
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultWalk, ::testing::ValuesIn(walkcasenames()),
                         walktestname);

// ---- what a fault leaves for the runs after it ----------------------------

constexpr const char* kOpen = "Enter o \"T\" Enter";
constexpr const char* kClose = "Esc c q";
constexpr const char* kAddDunn = "Ins \"Dunn\" Down \"4\" Esc";

// Faults the first operation of kind op from operation from on, or, with
// after set, the operation that follows it.
FaultPlan firstof(FileOp op, long from, Fault fault, bool after = false) {
  auto armed = std::make_shared<long>(0);
  return [=](FileOp o, long seq, const char*) {
    if (*armed == 0 && seq >= from && o == op) *armed = after ? seq + 1 : seq;
    return seq == *armed ? fault : Fault::none;
  };
}

// The first file operation of the script's command, on the database of
// three records.
long commandstart(const WalkScript& script) {
  TempDir probe;
  walkcase("adding a record").setup();
  return walk(script, {}, "T").commandfirst;
}

TEST(FaultAftermath, ABlockWrittenShortDoesNotStopTheNextPackOrStructureChange) {
  // A full disk lets part of a new block reach the data file before the
  // program ends on the fatal screen. The next pack or structure change
  // must still go through and leave whole blocks.
  struct Case {
    const char* command;
    std::vector<Fields> records;
  };
  const Case cases[] = {
      {"Esc d p p Enter", {{"Adams", "2"}, {"Baker", "1"}, {"Clark", "3"}}},
      {"Esc d e i Down Down Enter \"City\" Enter Esc",
       {{"Adams", "2", ""}, {"Baker", "1", ""}, {"Clark", "3", ""}}},
  };
  WalkScript add{kOpen, kAddDunn, kClose};
  long first = commandstart(add);
  for (const Case& c : cases) {
    TempDir dir;
    walkcase("adding a record").setup();
    WalkRun broken = walk(add, firstof(FileOp::write, first, Fault::shortio), "T");
    ASSERT_TRUE(broken.fatal) << describe(broken);
    ASSERT_EQ(broken.fatalroutine, "dbwriteraw");
    // The opening keeps the torn bytes aside and says so; Enter goes on.
    WalkRun next = walk({std::string(kOpen) + " Enter", c.command, kClose}, {}, "T");
    EXPECT_TRUE(next.shown("The last record was incomplete")) << c.command;
    EXPECT_TRUE(exists("T.db-torn")) << c.command;
    EXPECT_FALSE(next.fatal) << c.command << ": " << describe(next);
    EXPECT_TRUE(next.ended) << c.command;
    Reopened r = reopen("T");
    EXPECT_EQ(r.tornbytes, 0) << c.command;
    EXPECT_EQ(r.broken, "") << c.command;
    EXPECT_EQ(r.diskcheck, "") << c.command;
    EXPECT_EQ(r.records, c.records) << c.command;
  }
}

TEST(FaultAftermath, TheFirstRecordOutlivesAnEndBeforeTheHeaderCountsIt) {
  // The new block is written, then the header's counts cannot be written:
  // the program ends on the fatal screen with a header that says 0
  // records. The next opening must find the record, and the next addition
  // must not take its block.
  WalkScript add{kOpen, kAddDunn, kClose};
  long first = 0;
  {
    TempDir probe;
    walkcase("adding the first record").setup();
    first = walk(add, {}, "T").commandfirst;
  }
  TempDir dir;
  walkcase("adding the first record").setup();
  WalkRun broken = walk(add, firstof(FileOp::write, first, Fault::fail, true), "T");
  ASSERT_TRUE(broken.fatal) << describe(broken);
  EXPECT_EQ(broken.fatalroutine, "dbwriteraw");
  WalkRun next = walk({kOpen, "Esc c", "q"}, {}, "T");
  EXPECT_TRUE(next.ended);
  WalkRun more = walk({kOpen, "Ins \"Eve\" Down \"5\" Esc", kClose}, {}, "T");
  EXPECT_TRUE(more.ended) << describe(more);
  Reopened r = reopen("T");
  EXPECT_EQ(r.broken, "");
  EXPECT_EQ(r.diskcheck, "");
  EXPECT_EQ(r.records, (std::vector<Fields>{{"Dunn", "4"}, {"Eve", "5"}}));
}

TEST(FaultAftermath, AnIndexFileThatOpeningCouldNotRemoveIsNotTakenAfterACrash) {
  // The index file stays when opening cannot remove it (as in a folder
  // that may not be changed); a record is added and the program then ends
  // abruptly. The index file left is that of before the addition: the next
  // opening must neither refuse the database with "Corrupt index" nor lose
  // a record the program reported stored.
  WalkScript script{std::string(kOpen) + " " + kAddDunn, "Esc c", "q"};
  long closing = commandstart(script);
  TempDir dir;
  walkcase("adding a record").setup();
  FaultPlan keepindex = [](FileOp op, long, const char* name) {
    return op == FileOp::remove && name && std::string(name) == "T.x" ? Fault::fail : Fault::none;
  };
  CrashRun crash = crashrun(script, closing, "T", keepindex);
  ASSERT_TRUE(crash.crashed) << crash.status;
  Reopened r = reopen("T");
  ASSERT_GE(r.code, 0) << "the database does not open";
  EXPECT_EQ(r.broken, "");
  std::vector<Fields> all = {{"Adams", "2"}, {"Baker", "1"}, {"Clark", "3"}, {"Dunn", "4"}};
  for (const Fields& f : crash.reported)
    EXPECT_NE(std::find(r.records.begin(), r.records.end(), f), r.records.end())
        << "lost " << f[0] << "; now " << showrecords(r.records);
  for (const Fields& f : r.records) EXPECT_NE(std::find(all.begin(), all.end(), f), all.end());
}

TEST(FaultAftermath, AFileThatCannotBeReadIsNotReplacedWithoutTheQuestion) {
  // The export asks before it empties an existing file. A file that is
  // there but cannot be opened for reading is there all the same.
  TempDir dir;
  walkcase("adding a record").setup();
  writefile("out.csl", "keep me\n");
  auto once = std::make_shared<bool>(false);
  FaultPlan unreadable = [once](FileOp op, long, const char* name) {
    if (op == FileOp::open && name && std::string(name) == "out.csl" && !*once) {
      *once = true;
      return Fault::fail;
    }
    return Fault::none;
  };
  WalkRun run = walk({std::string(kOpen) + " Space", "Esc d x \"out.csl\" Enter Esc", kClose},
                     unreadable, "T");
  ASSERT_TRUE(run.faulted);
  EXPECT_TRUE(run.shown("A file with the given name already exists") || readfile("out.csl") == "keep me\n")
      << "out.csl now holds: " << readfile("out.csl");
}

}  // namespace
}  // namespace kimo
