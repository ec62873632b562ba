// Crash tests: the program ends abruptly (nothing flushed, nothing closed)
// at the N-th file operation of a command, for every N, in a child process.
// Afterwards the database opens, rebuilding its index where needed, and
// holds every record the program had reported stored, none twice and none
// damaged; a pack or a structure change leaves the old or the new data
// file whole.
#include <gtest/gtest.h>

#include <string>

#include "support/driver.h"
#include "support/everyoperation.h"
#include "support/walk.h"
#include "support/walkcases.h"

namespace kimo {
namespace {

using namespace kimo::testing;

class Crash : public ::testing::TestWithParam<std::string> {};

TEST_P(Crash, AtEveryOperationOfTheCommand) {
  const WalkCase& c = walkcase(GetParam());
  TempDir dir;
  Baseline b = baseline(c);
  ASSERT_TRUE(b.run.ended && !b.run.tailused && !b.run.fatal) << c.name << ": " << describe(b.run);
  ASSERT_LE(b.run.commandfirst, b.run.commandlast) << c.name;
  RunTally tally(c.name);
  for (long n = b.run.commandfirst; n <= b.run.commandlast; ++n) {
    TempDir fresh;
    putfiles(b.start);
    CrashRun crash = crashrun(c.script, n, c.title);
    FileSet end = folderfiles();
    Reopened r = reopen(c.title);
    std::string what;
    if (!crash.crashed)
      what = "the child did not end at the operation (status " + std::to_string(crash.status) +
             ", signal " + std::to_string(crash.signal) + "); ";
    what += judgedatabase(c, b, crash.reported, end, r, false, nullptr);
    tally.add(what, "ended at operation " + std::to_string(n) + " after " +
                        std::to_string(crash.keysread) + " keys");
  }
  tally.finish("crashes", b.run.commandfirst, b.run.commandlast);
}

INSTANTIATE_TEST_SUITE_P(Commands, Crash, ::testing::ValuesIn(walkcasenames()), walktestname);

}  // namespace
}  // namespace kimo
