// The fatal I/O error of the real program in a real terminal: a record
// stored on a full disk ends on the fatal screen as it is drawn, and once
// Esc has given the terminal back, the failure is said in words on
// standard error and the program ends with status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/dbbytes.h"
#include "tests/support/smalldisk.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using FatalE2eTest = E2eTest;

TEST_F(FatalE2eTest, AFullDiskEndsOnTheFatalScreenThenSaysWhyWithStatusOne) {
  SmallDisk disk(256 * 1024);
  if (!disk.ready()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << "); needs root";
  // Four blocks fill one page of the disk: the next block needs another.
  writedatabase("T", {"Name", "Phone"}, {{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}});
  writefile("KIMO-OPTS", std::string("\xFF\x00\x00\xFF\x3B", 5));
  ASSERT_TRUE(fill(0)) << "could not fill the disk";
  TmuxOptions o;
  o.args = {"T"};
  TmuxSession s(KIMO_BINARY, disk.path(), o);
  ASSERT_TRUE(waitforcounts(s, 1, 3, 0)) << s.dump();
  s.keys("IC");
  ASSERT_TRUE(s.waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s.dump();
  s.type("Aaron");
  ASSERT_TRUE(s.waitforanywhere("Aaron")) << s.dump();
  s.keys("Escape");
  ASSERT_TRUE(s.waitforanywhere("/// A fatal I/O error has occurred.  ///")) << s.dump();
  // The code is the last thing the screen draws (the terminal may show the
  // rest before it).
  EXPECT_TRUE(s.waitfortext(33, 16, "dbwriteraw(4)")) << s.dump();
  s.keys("Escape");
  ASSERT_TRUE(s.waitexit()) << s.dump();
  EXPECT_EQ(s.exitstatus(), 1);
  // On the terminal as the user has it again, not on the program's screen.
  EXPECT_TRUE(s.waitforanywhere("kimo: T.db: dbwriteraw(4): No space left on device")) << s.dump();
  EXPECT_EQ(s.format("#{alternate_on}"), "0");
  ASSERT_EQ(std::remove(kFillerFile), 0);
  EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}}));
}

}  // namespace
}  // namespace kimo::testing
