// The real binary in a 132 by 43 terminal: the browser's table filling the
// window, a menu in its middle with the hint on the window's last rows, the
// column cursor reached with the bytes a terminal sends for Shift-Tab, and a
// resize back to 80 by 25.
#include <string>

#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using WindowE2eTest = E2eTest;

// The 80 by 25 area in a 132 by 43 window starts at column 26, row 9; the
// status line and the hint bar stand on row 41.
constexpr int kLeft = 26, kTop = 9, kHintRow = 41;
// The sample database's columns as wide as their values need: the table
// from column 17, the email addresses from column 89.
constexpr int kNameX = 17, kEmailX = 89;
// The palette's colours on a 256-colour terminal: the menu's bar and the
// hint bar (brown), the bar's letters (bright white).
constexpr int kBrown = 3, kBrightWhite = 15;

TEST_F(WindowE2eTest, TheTableFillsALargeWindowAndEveryOtherScreenStandsInItsMiddle) {
  copyexamples();
  TmuxOptions o;
  o.cols = 132;
  o.rows = 43;
  o.window = "";
  auto s = start(o);
  ASSERT_TRUE(s->waitfortext(kLeft + 34, kTop + 13, "Version 2.6")) << s->dump();
  s->keys("Enter");
  ASSERT_TRUE(s->waitfortext(kLeft + 27, kTop + 14, "Quit                 [Q]")) << s->dump();
  s->keys("o");
  ASSERT_TRUE(s->waitfortext(kLeft + 12, kTop + 12, "Title")) << s->dump();
  ASSERT_NE(s->row(kHintRow).find(" Enter title of database to open "), std::string::npos) << s->dump();
  s->type("Addresses");
  s->keys("Enter");

  // All 25 records on the list, every value whole; the status line's counts
  // on row 41, where they stand in the middle of the window. A screen reaches
  // the terminal in pieces, so each wait is for the last thing it draws.
  ASSERT_TRUE(s->waitfortext(kLeft + 52, kHintRow, "__1 / _25 (__0)")) << s->dump();
  ASSERT_TRUE(s->waitfortext(kNameX, 29, "Zhang, Wei")) << s->dump();
  EXPECT_EQ(s->text(kNameX, 3, 4), "Name") << s->dump();
  EXPECT_EQ(s->text(kNameX, 5, 13), "Abbott, Grace");
  EXPECT_EQ(s->text(kEmailX, 5, 24), "grace.abbott@example.com");
  EXPECT_EQ(s->text(kNameX, 29, 10), "Zhang, Wei");
  EXPECT_EQ(s->text(kEmailX, 16, 25), "claire.lambert@example.fr");
  EXPECT_EQ(s->row(30), std::string(132, ' '));
  EXPECT_EQ(s->cell(kNameX, 5).bg, kBrown) << "the bar";

  // The main menu in the middle, its hint on the window's row 41.
  s->keys("Escape");
  const std::string hint = " Add new records to the database ";
  ASSERT_TRUE(s->waitfortext(kLeft + 28, kTop + 16, "Close database      [C]")) << s->dump();
  ASSERT_TRUE(s->waitfortext(132 / 2 - 2 - 31 / 2, kHintRow, hint)) << s->dump();
  EXPECT_EQ(s->text(kLeft + 28, kTop + 8, 23), "Insert records    [INS]");
  EXPECT_EQ(s->cell(kLeft + 28, kTop + 8).bg, kBrown);
  EXPECT_EQ(s->cell(kLeft + 28, kTop + 8).fg, kBrightWhite);

  // Shift-Tab, as the terminal sends it: the column cursor on the last
  // field, its whole text on the hint row.
  s->keys("Escape");
  ASSERT_TRUE(s->waitfortext(kLeft + 52, kHintRow, "__1 / _25 (__0)")) << s->dump();
  s->bytes("\x1b[Z");
  ASSERT_TRUE(s->waituntil([&] {
    return s->row(kHintRow).find(" grace.abbott@example.com ") != std::string::npos;
  })) << s->dump();
  EXPECT_NE(s->cell(kEmailX, 5).bg, kBrown) << "the cell stands out of the bar";
  EXPECT_EQ(s->cell(kNameX, 5).bg, kBrown);
  s->keys("Escape");
  ASSERT_TRUE(s->waitfortext(kLeft + 52, kHintRow, "__1 / _25 (__0)")) << s->dump();

  // Back to 80 by 25: the layout of that screen, drawn anew.
  s->resize(80, 25);
  ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  ASSERT_TRUE(s->waitfortext(4, 5, "Abbott, Gr")) << s->dump();
  ASSERT_TRUE(s->waitfortext(64, 5, "grace.abbo")) << s->dump();
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  expectterminalgivenback(*s);
}

// Grown while the main menu is open: the menu goes on in the middle of the
// larger window, and once it is left the table fills the window.
TEST_F(WindowE2eTest, AWindowGrownUnderAMenuIsFilledOnceTheMenuEnds) {
  copyexamples();
  TmuxOptions o;
  o.window = "";
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "Addresses")) << s->dump();
  ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitfortext(28, 16, "Close database      [C]")) << s->dump();
  s->resize(132, 43);
  ASSERT_TRUE(s->waitfortext(kLeft + 28, kTop + 16, "Close database      [C]")) << s->dump();
  s->keys("Down");
  ASSERT_TRUE(s->waituntil([&] { return s->cell(kLeft + 28, kTop + 9).bg == kBrown; })) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitfortext(kLeft + 52, kHintRow, "__1 / _25 (__0)")) << s->dump();
  ASSERT_TRUE(s->waitfortext(kEmailX, 5, "grace.abbott@example.com")) << s->dump();
  EXPECT_EQ(s->text(kNameX, 29, 10), "Zhang, Wei");
}

}  // namespace
}  // namespace kimo::testing
