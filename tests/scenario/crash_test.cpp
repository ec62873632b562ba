// Crash tests: the program ends abruptly (nothing flushed, nothing closed)
// at the N-th file operation of a command, for every N, in a child process.
// Afterwards the database opens, rebuilding its index where needed, and
// holds every record the program had reported stored, none twice and none
// damaged; a pack or a structure change leaves the old or the new data
// file whole.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "support/driver.h"
#include "support/walk.h"
#include "support/walkcases.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr int kShownFailures = 6;

class Crash : public ::testing::TestWithParam<std::string> {};

TEST_P(Crash, AtEveryOperationOfTheCommand) {
  const WalkCase& c = walkcase(GetParam());
  TempDir dir;
  Baseline b = baseline(c);
  ASSERT_TRUE(b.run.ended && !b.run.tailused && !b.run.fatal) << c.name << ": " << describe(b.run);
  ASSERT_LE(b.run.commandfirst, b.run.commandlast) << c.name;
  int failures = 0;
  int runs = 0;
  for (long n = b.run.commandfirst; n <= b.run.commandlast; ++n) {
    TempDir fresh;
    putfiles(b.start);
    CrashRun crash = crashrun(c.script, n, c.title);
    FileSet end = folderfiles();
    Reopened r = reopen(c.title);
    ++runs;
    std::string what;
    if (!crash.crashed)
      what = "the child did not end at the operation (status " + std::to_string(crash.status) +
             ", signal " + std::to_string(crash.signal) + "); ";
    what += judgedatabase(c, b, crash.reported, end, r, false, nullptr);
    if (what.empty()) continue;
    if (++failures <= kShownFailures)
      ADD_FAILURE() << c.name << ", ended at operation " << n << " after " << crash.keysread
                    << " keys:\n  " << what;
  }
  EXPECT_EQ(failures, 0) << c.name << ": " << failures << " of " << runs << " crashes went wrong";
  std::printf("%s: %d crashes over operations %ld to %ld\n", c.name, runs, b.run.commandfirst,
              b.run.commandlast);
}

std::vector<std::string> casenames() {
  std::vector<std::string> names;
  for (const WalkCase& c : walkcases()) names.push_back(c.name);
  return names;
}

std::string testname(const ::testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char ch : info.param) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, Crash, ::testing::ValuesIn(casenames()), testname);

}  // namespace
}  // namespace kimo
