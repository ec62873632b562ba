// Readers see a consistent database: every writer puts its index file in
// place before it gives up the lock, so the next opening after any run of
// changing commands never finds an index that does not match; and check
// reads the header and the blocks as one snapshot, reading again while a
// writer holds the lock rather than report a count that is in motion. Real
// processes: writers stopped at a gate between two of their writes, and a
// writer loop beside a checking loop.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

constexpr const char* kInUse = "kimo: T.db: The database is in use by another program\n";
const Fields kNames = {"Name", "Phone"};

ChildRun kimo(const std::vector<std::string>& args) { return runchild(KIMO_BINARY, args); }

void cards() {
  writedatabase("T", kNames, {{"Baker", "1"}, {"Adams", "2"}});
  writefile("none.csv", "");
  ASSERT_EQ(kimo({"merge", "T", "none.csv"}).status, 0);
  ASSERT_TRUE(exists("T.x"));
}

// The merge's writes to the data file: its gathered blocks first, then the
// counts; at the close the counts again, then the index file.
CommandFaults atwrite(int nth, std::function<void()> what) {
  auto seen = std::make_shared<int>(0);
  return [=](FileOp op, long, const char*) {
    if (op == FileOp::write && ++*seen == nth) what();
    return Fault::none;
  };
}

// The first merge stops as it makes its index file's scratch, the second
// comes meanwhile: the first still holds the lock, so the second is turned
// away, and the index the first puts in place matches its blocks. (Written
// after the lock was given up, that index could land after the second
// merge's and pair its blocks with an older state.)
TEST(WritersAndTheIndex, TheIndexIsInPlaceBeforeTheLockGoes) {
  TempDir dir;
  cards();
  writefile("a.csv", "\"Clark\",\"3\"\n");
  writefile("b.csv", "\"Dunn\",\"4\"\n");
  Gate gate;
  StartedCommand first({"merge", "T", "a.csv"}, [&gate](FileOp op, long, const char* name) {
    if (op == FileOp::open && name && std::strcmp(name, "T.x$") == 0) gate.stop();
    return Fault::none;
  });
  ASSERT_TRUE(gate.waitarrived());
  ChildRun second = kimo({"merge", "T", "b.csv"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, kInUse);
  gate.open();
  EXPECT_EQ(first.wait().status, 0);
  EXPECT_EQ(kimo({"merge", "T", "b.csv"}).status, 0);
  EXPECT_FALSE(exists("T.x-bad"));
  ChildRun check = kimo({"check", "T"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  // And the opening takes the index: the export's opening is for reading,
  // the next merge's for changes, which would say the index did not match.
  ChildRun again = kimo({"merge", "T", "none.csv"});
  EXPECT_EQ(again.err, "kimo: none.csv: 0 merged, 0 skipped, 0 discarded, 0 characters changed\n");
}

// A merge stopped between its blocks and their counts holds the lock over
// a file longer than its header: check reads again, and reports only after
// its last read, saying that the database was changing.
TEST(CheckBesideAWriter, ACountInMotionIsReadAgainAndReportedOnlyAfterTheLastRead) {
  TempDir dir;
  cards();
  writefile("a.csv", "\"Clark\",\"3\"\n");
  Gate gate;
  StartedCommand writer({"merge", "T", "a.csv"}, atwrite(2, [&gate] { gate.stop(); }));
  ASSERT_TRUE(gate.waitarrived());
  ChildRun check = kimo({"check", "T"});
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, "T.db: block 0: the header counts 3 blocks, the file holds 4\n"
                       "T.db: block 0: the header counts 2 records, 3 blocks are live\n");
  EXPECT_EQ(check.err, "kimo: T.db: read 3 times while another program was changing the database\n"
                       "kimo: T.x: not checked: the database is in use by another program, which writes "
                       "its index file when it closes it\n");
  gate.open();
  EXPECT_EQ(writer.wait().status, 0);
  check = kimo({"check", "T"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.err, "");
}

// The writer goes on once check has read the first time; the second read
// finds the counts written and reports nothing.
TEST(CheckBesideAWriter, AWriterThatMovesOnIsNoProblem) {
  TempDir dir;
  cards();
  writefile("a.csv", "\"Clark\",\"3\"\n");
  Gate stopped, counted;
  StartedCommand writer({"merge", "T", "a.csv"}, [&](FileOp op, long, const char*) {
    static int writes = 0;
    if (op != FileOp::write) return Fault::none;
    ++writes;
    if (writes == 2) stopped.stop();
    if (writes == 3) counted.stop();   // the close's counts: the merge's are on disk
    return Fault::none;
  });
  ASSERT_TRUE(stopped.waitarrived());
  auto opens = std::make_shared<int>(0);
  ChildRun check = runcommand({"check", "T"}, [&, opens](FileOp op, long, const char* name) {
    // Before its second read of the data file, the writer writes its counts.
    if (op == FileOp::open && name && std::strcmp(name, "T.db") == 0 && ++*opens == 3) {
      stopped.open();
      counted.waitarrived();
    }
    return Fault::none;
  });
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  counted.open();
  EXPECT_EQ(writer.wait().status, 0);
}

// Forked loops of real processes: each writer merges one record after
// another, trying again while the other has the database; the checker
// checks until the writers are done. No check reports a problem, and no
// opening after any of the merges finds an index that does not match.
TEST(CheckBesideAWriter, AWriterLoopBesideACheckingLoop) {
  constexpr int kWriters = 2;
  constexpr int kRounds = 120;
  TempDir dir;
  cards();
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kRounds; ++i)
      writefile("w" + std::to_string(w) + "-" + std::to_string(i) + ".csv",
                "\"w" + std::to_string(w) + "k" + std::to_string(1000 + i) + "\",\"" + std::to_string(i) + "\"\n");
  std::fflush(nullptr);
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    if (pid == 0) {
      std::string log;
      for (int i = 0; i < kRounds; ++i) {
        std::string csv = "w" + std::to_string(w) + "-" + std::to_string(i) + ".csv";
        for (;;) {
          ChildRun r = kimo({"merge", "T", csv});
          if (r.status == 0 && r.err.find("did not match") == std::string::npos) break;
          if (r.status != 1 || r.err != kInUse) {
            log += csv + ": status " + std::to_string(r.status) + ": " + r.err;
            break;
          }
        }
      }
      writefile("writer" + std::to_string(w) + ".log", log);
      _exit(0);
    }
    writers.push_back(pid);
  }
  std::string problems;
  int checks = 0;
  auto running = [&] {
    for (pid_t& pid : writers) {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = 0;
    }
    for (pid_t pid : writers)
      if (pid > 0) return true;
    return false;
  };
  while (running()) {
    ChildRun check = kimo({"check", "T"});
    ++checks;
    if (check.status != 0 || !check.out.empty() || check.err.find("changing") != std::string::npos)
      problems += "check " + std::to_string(checks) + ": status " + std::to_string(check.status) + "\n" +
                  check.out + check.err;
  }
  EXPECT_EQ(problems, "") << checks << " checks";
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(readfile("writer" + std::to_string(w) + ".log"), "") << "writer " << w;
  EXPECT_FALSE(exists("T.x-bad")) << "an opening found an index that did not match";
  EXPECT_EQ(liverecords("T.db", 2).size(), 2u + kWriters * kRounds);
  ChildRun check = kimo({"check", "T"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_GT(checks, 0);
}

}  // namespace
}  // namespace kimo::testing
