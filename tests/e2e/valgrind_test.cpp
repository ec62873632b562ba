// The release binary under valgrind's memcheck in a real terminal: a
// session over the sample database that browses, edits, adds, tags, uses
// the limited view and writes a report to a file ends with status 0, no
// memory error and no leak. (The sanitizer build cannot see what the
// optimised binary does; valgrind can.)
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dbbytes.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

// Everything is slower under valgrind: generous waits.
constexpr int kSlow = 30000;

class ValgrindTest : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    if (IsSkipped()) return;
    if (!std::filesystem::exists(KIMO_RELEASE_BINARY))
      GTEST_SKIP() << "no release binary at " << KIMO_RELEASE_BINARY
                   << " (make release builds it): valgrind test skipped";
    if (std::system("valgrind --version > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "valgrind is not installed: valgrind test skipped";
  }
};

// A template field cut or filled to n characters, as "%N:n" renders it.
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST_F(ValgrindTest, ReleaseBinaryRunsAScenarioWithoutErrorsOrLeaks) {
  copyexamples();
  std::vector<Fields> records = liverecords("Addresses.db", 6);
  ASSERT_EQ(records.size(), 25u);
  ASSERT_EQ(records[0][0], "Abbott, Grace");
  const std::string log = folder.path() + "/valgrind.log";

  TmuxOptions o;
  o.launcher = {"valgrind", "--error-exitcode=99", "--leak-check=full",
                "--errors-for-leak-kinds=definite,indirect", "--log-file=" + log};
  {
    TmuxSession s(KIMO_RELEASE_BINARY, folder.path(), o);
    ASSERT_TRUE(s.waitforanywhere("Press [ENTER]", kSlow)) << s.dump();
    s.keys("Enter");
    ASSERT_TRUE(s.waitforanywhere("Quit                 [Q]", kSlow)) << s.dump();
    s.keys("o");
    ASSERT_TRUE(s.waitfortext(12, 12, "Title", kSlow)) << s.dump();
    s.type("Addresses");
    s.keys("Enter");
    ASSERT_TRUE(waitforcounts(s, 1, 25, 0, kSlow)) << s.dump();

    // Browsing: the movement keys, the key help and quick locate.
    s.keys("Down NPage");
    ASSERT_TRUE(waitforcounts(s, 16, 25, 0, kSlow)) << s.dump();
    s.keys("End");
    ASSERT_TRUE(waitforcounts(s, 25, 25, 0, kSlow)) << s.dump();
    s.keys("Home");
    ASSERT_TRUE(waitforcounts(s, 1, 25, 0, kSlow)) << s.dump();
    s.keys("?");
    ASSERT_TRUE(s.waitforanywhere("Browser keys", kSlow)) << s.dump();
    s.keys("Space");
    ASSERT_TRUE(waitforcounts(s, 1, 25, 0, kSlow)) << s.dump();
    s.keys("/");
    ASSERT_TRUE(s.waitforanywhere("Enter key (first field) of desired record", kSlow)) << s.dump();
    s.type("ko");
    s.keys("Enter");
    ASSERT_TRUE(waitforcounts(s, 11, 25, 0, kSlow)) << s.dump();
    s.keys("Home");
    ASSERT_TRUE(waitforcounts(s, 1, 25, 0, kSlow)) << s.dump();

    // Editing: Abbott's phone number.
    s.keys("Enter");
    ASSERT_TRUE(s.waitfortext(12, 9, "Name   : Abbott, Grace", kSlow)) << s.dump();
    s.keys("Down C-u");
    s.type("555-9999");
    ASSERT_TRUE(s.waitfortext(21, 10, "555-9999", kSlow)) << s.dump();
    s.keys("Escape");
    ASSERT_TRUE(s.waitfortext(16, 5, "555-9999", kSlow)) << s.dump();

    // Adding a record in front of it.
    s.keys("IC");
    ASSERT_TRUE(s.waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done", kSlow)) << s.dump();
    s.type("Aaron, Zed");
    s.keys("Down");
    s.type("555-0001");
    ASSERT_TRUE(s.waitfortext(21, 10, "555-0001", kSlow)) << s.dump();
    s.keys("Escape");
    ASSERT_TRUE(waitforcounts(s, 1, 26, 0, kSlow)) << s.dump();

    // Tagging both, the limited view on and off.
    s.keys("Space Space");
    ASSERT_TRUE(waitforcounts(s, 3, 26, 2, kSlow)) << s.dump();
    s.keys("l");
    ASSERT_TRUE(waitforcounts(s, 1, 2, 0, kSlow)) << s.dump();
    s.keys("l");
    ASSERT_TRUE(waitforcounts(s, 1, 26, 2, kSlow)) << s.dump();

    // The report of the tagged records through phonelist.tp into a file.
    s.keys("Escape");
    ASSERT_TRUE(s.waitforanywhere("Report writer ...   [R]", kSlow)) << s.dump();
    s.keys("r");
    ASSERT_TRUE(s.waitforanywhere("Write report    [R]", kSlow)) << s.dump();
    s.keys("r");
    ASSERT_TRUE(s.waitforanywhere("Enter the name of the desired template", kSlow)) << s.dump();
    s.type("phonelist");
    s.keys("Enter");
    ASSERT_TRUE(s.waitforanywhere("Save   [S]", kSlow)) << s.dump();
    s.keys("s");
    ASSERT_TRUE(s.waitforanywhere("Enter the name of the report file", kSlow)) << s.dump();
    s.type("report.txt");
    s.keys("Enter");
    ASSERT_TRUE(waitforcounts(s, 1, 26, 2, kSlow)) << s.dump();

    ASSERT_TRUE(quitfrombrowser(s, kSlow)) << s.dump();
    EXPECT_EQ(s.exitstatus(), 0) << "99 is valgrind's: errors or leaks\n"
                                 << readfile(log) << s.dump();
  }

  std::string report = readfile("report.txt");
  EXPECT_EQ(report, padded("Aaron, Zed", 30) + " " + padded("555-0001", 16) + " \n" +
                        padded("Abbott, Grace", 30) + " " + padded("555-9999", 16) + " " +
                        records[0][5] + "\n");
  records[0][1] = "555-9999";
  Fields added(6);
  added[0] = "Aaron, Zed";
  added[1] = "555-0001";
  records.push_back(added);
  EXPECT_EQ(liverecords("Addresses.db", 6), records);

  // The log: no error at all, and nothing lost. What ncurses keeps on
  // purpose shows as "still reachable" and is not a leak.
  std::string text = readfile(log);
  ASSERT_FALSE(text.empty()) << "no valgrind log at " << log;
  EXPECT_NE(text.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << text;
  if (text.find("All heap blocks were freed") == std::string::npos) {
    EXPECT_NE(text.find("definitely lost: 0 bytes in 0 blocks"), std::string::npos) << text;
    EXPECT_NE(text.find("indirectly lost: 0 bytes in 0 blocks"), std::string::npos) << text;
  }
  EXPECT_EQ(text.find("Invalid "), std::string::npos) << text;
  EXPECT_EQ(text.find("uninitialised"), std::string::npos) << text;
}

}  // namespace
}  // namespace kimo::testing
