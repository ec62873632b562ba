// Scratch never outlives its command. An interrupt, a termination or a
// hang-up at any file operation of a batch command removes its scratch
// folder and files and ends it with 128 plus the signal; a scratch folder
// that a killed command (kill -9) left is removed by the next command that
// makes one beside it, but only when it is plainly such a folder and no one
// holds its lock: anything else there is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"
#include "tests/support/nobody.h"

namespace kimo::testing {
namespace {

const Fields kNames = {"Name", "Phone"};
constexpr const char* kCsv = "\"Name\",\"Phone\"\n\"Clark\",\"3\"\n\"Dunn\",\"4\"\n";

std::vector<std::string> listing(const std::string& folder = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> scratchfolders() {
  std::vector<std::string> found;
  for (const std::string& n : listing())
    if (n.rfind("kimo-import.", 0) == 0) found.push_back(n);
  return found;
}

// At the nth file operation the command gets the signal.
CommandFaults signalat(long nth, int signal, long* seen) {
  return [=](FileOp, long seq, const char*) {
    *seen = seq;
    if (seq == nth) raise(signal);
    return Fault::none;
  };
}

struct SignalCase {
  const char* what;
  std::vector<std::string> args;
  std::function<void()> setup;
  // Whether the folder afterwards is one the command may leave: as it was,
  // or with its whole change.
  std::function<bool()> whole;
};

TEST(EndSignals, AtEveryFileOperationRemoveTheScratchAndEndWith128PlusTheSignal) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  auto imported = [] {
    if (!exists("T.db")) return !exists("T.x");
    return liverecords("T.db", 2) == std::vector<Fields>{{"Clark", "3"}, {"Dunn", "4"}};
  };
  const SignalCase cases[] = {
      {"an import", {"import", "T", "in.csv"}, [] { writefile("in.csv", kCsv); }, imported},
      {"an import from standard input", {"import", "T", "-"}, [] { writefile("in.csv", kCsv); }, imported},
      {"an import that replaces",
       {"import", "T", "in.csv", "--replace"},
       [] {
         writedatabase("T", kNames, {{"old", "0"}});
         writefile("in.csv", kCsv);
       },
       [] {
         auto r = liverecords("T.db", 2);
         return r == std::vector<Fields>{{"old", "0"}} || r == std::vector<Fields>{{"Clark", "3"}, {"Dunn", "4"}};
       }},
      {"an export to a file",
       {"export", "T", "-o", "out.csv", "--no-header"},
       [] {
         writedatabase("T", kNames, {{"Baker", "1"}});
         writefile("out.csv", "old\n");
       },
       [] {
         std::string out = readfile("out.csv");
         return out == "old\n" || out == "\"Baker\",\"1\"\n";
       }},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    bool done = false;
    for (long nth = 1; nth < 400 && !done; ++nth) {
      SCOPED_TRACE("at operation " + std::to_string(nth));
      TempDir dir;
      c.setup();
      int signal = signals[nth % 3];
      long seen = 0;
      std::string input = c.args.back() == "-" ? kCsv : "";
      ChildRun r = runcommand(c.args, signalat(nth, signal, &seen), input);
      done = r.status == 0;
      if (!done) {
        EXPECT_EQ(r.status, 128 + signal) << r.err;
      }
      EXPECT_EQ(scratchfolders(), std::vector<std::string>{});
      for (const std::string& n : listing())
        EXPECT_NE(n.rfind(".out.csv.", 0), 0u) << "the output's scratch is left: " << n;
      EXPECT_TRUE(c.whole()) << r.err;
      if (exists("T.db")) {
        ChildRun check = runcommand({"check", "T"});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
      }
    }
    EXPECT_TRUE(done) << "the command never ran to its end";
  }
}

// A scratch folder as a command killed with SIGKILL leaves it: its lock
// file marked, the built data file and index file, no lock held.
void leftbehind() {
  writefile("old.csv", kCsv);
  ChildRun killed = runcommand({"import", "Old", "old.csv"}, [](FileOp op, long, const char* name) {
    if (op == FileOp::rename && name && std::strstr(name, "kimo-import.")) raise(SIGKILL);
    return Fault::none;
  });
  ASSERT_EQ(killed.status, 128 + SIGKILL);
  ASSERT_EQ(scratchfolders().size(), 1u);
  std::filesystem::remove("old.csv");
}

TEST(LeftScratchFolders, OneAKilledCommandLeftGoesWithTheNextImport) {
  TempDir dir;
  leftbehind();
  std::string left = scratchfolders()[0];
  EXPECT_EQ(listing(left), (std::vector<std::string>{"Old.db", "Old.x", "kimo-import.lock"}));
  // A command that makes no scratch folder leaves it.
  writedatabase("T", kNames, {{"Baker", "1"}});
  writefile("in.csv", "\"Adams\",\"2\"\n");
  ASSERT_EQ(runcommand({"merge", "T", "in.csv"}).status, 0);
  EXPECT_EQ(scratchfolders(), std::vector<std::string>{left});
  writefile("new.csv", kCsv);
  ChildRun r = runcommand({"import", "New", "new.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(scratchfolders(), std::vector<std::string>{});
  EXPECT_FALSE(exists("Old.db"));
}

// Whatever is not plainly a killed command's scratch folder stays as it is.
TEST(LeftScratchFolders, AnythingElseThereIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& left)> change;
  };
  const Case cases[] = {
      {"a folder of another user",
       [](const std::string& left) {
         if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
         ASSERT_EQ(chown(left.c_str(), kNobody, kNobody), 0);
       }},
      {"a folder with an entry of someone else's",
       [](const std::string& left) { writefile(left + "/notes.txt", "mine\n"); }},
      {"a folder with a subfolder", [](const std::string& left) { ASSERT_EQ(mkdir((left + "/sub").c_str(), 0700), 0); }},
      {"a folder with a link among its entries",
       [](const std::string& left) { ASSERT_EQ(symlink("/etc/passwd", (left + "/Other.db").c_str()), 0); }},
      {"a folder without its lock file",
       [](const std::string& left) { std::filesystem::remove(left + "/kimo-import.lock"); }},
      {"a folder whose lock file was never marked",
       [](const std::string& left) { writefile(left + "/kimo-import.lock", ""); }},
      {"a link to such a folder",
       [](const std::string& left) {
         ASSERT_EQ(std::rename(left.c_str(), "elsewhere"), 0);
         ASSERT_EQ(symlink("elsewhere", left.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    leftbehind();
    std::string left = scratchfolders()[0];
    c.change(left);
    if (::testing::Test::IsSkipped()) return;
    auto before = listing();
    auto inside = listing(left);
    writefile("new.csv", kCsv);
    ChildRun r = runcommand({"import", "New", "new.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto after = listing();
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& n) { return n == "New.db" || n == "New.x" || n == "new.csv"; }),
                after.end());
    before.erase(std::remove(before.begin(), before.end(), "new.csv"), before.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(listing(left), inside);
  }
}

// The lock of a command that runs keeps its folder, however long it waits.
TEST(LeftScratchFolders, ARunningCommandsFolderIsLeftAlone) {
  TempDir dir;
  Gate gate;
  writefile("first.csv", kCsv);
  StartedCommand first({"import", "First", "first.csv"}, [&gate](FileOp op, long, const char* name) {
    if (op == FileOp::rename && name && std::strstr(name, "kimo-import.")) gate.stop();
    return Fault::none;
  });
  ASSERT_TRUE(gate.waitarrived());
  auto running = scratchfolders();
  ASSERT_EQ(running.size(), 1u);
  writefile("second.csv", kCsv);
  EXPECT_EQ(runcommand({"import", "Second", "second.csv"}).status, 0);
  EXPECT_EQ(scratchfolders(), running);
  gate.open();
  ChildRun r = first.wait();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(scratchfolders(), std::vector<std::string>{});
  EXPECT_EQ(liverecords("First.db", 2), (std::vector<Fields>{{"Clark", "3"}, {"Dunn", "4"}}));
}

}  // namespace
}  // namespace kimo::testing
