// The real binary in a real terminal: it comes up with its title and the
// opening menu, and gives the terminal back intact whichever way it ends,
// killed included.
#include <signal.h>

#include <string>

#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using StartTest = E2eTest;

constexpr const char* kOpeningLabels[] = {
    "Open database        [O]", "Hot list             [H]", "Create new Database  [N]",
    "Import CSL file      [I]", "Quit                 [Q]"};

// The terminal as the user had it before: main screen, cursor shown, cursor
// keys in normal mode, the same terminal modes.
void expectterminalrestored(TmuxSession& s) {
  EXPECT_TRUE(s.modesrestored());
  EXPECT_EQ(s.format("#{alternate_on}"), "0");
  EXPECT_EQ(s.format("#{cursor_flag}"), "1");
  EXPECT_EQ(s.format("#{keypad_cursor_flag}"), "0");
}

TEST_F(StartTest, TitleScreenThenOpeningMenuThenQuit) {
  auto s = start();
  ASSERT_TRUE(s->waitfortext(33, 23, "Press [ENTER]")) << s->dump();
  EXPECT_EQ(s->text(34, 13, 11), "Version 2.6");
  EXPECT_EQ(s->text(33, 17, 13), "PC/CX Version");
  EXPECT_EQ(s->cell(0, 0).bg, 4);   // screenattr 0x1F: bright white on blue
  EXPECT_EQ(s->cell(0, 0).fg, 15);
  // The banner is made of cells in bannerattr (0x30, black on cyan), all of
  // them within columns 17 to 60 of rows 5 to 11.
  int inside = 0, outside = 0;
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x)
      if (s->cell(x, y).bg == 6) ++(x >= 17 && x <= 60 && y >= 5 && y <= 11 ? inside : outside);
  EXPECT_GT(inside, 20) << s->dump();
  EXPECT_EQ(outside, 0) << s->dump();

  s->keys("Enter");
  ASSERT_TRUE(s->waitfortext(27, 10, kOpeningLabels[0])) << s->dump();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->text(27, 10 + i, 24), kOpeningLabels[i]) << i;
  EXPECT_NE(s->row(23).find("Open an existing database"), std::string::npos) << s->dump();

  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  expectterminalrestored(*s);
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\xFF\x00\x00\xFF\x3B", 5));
}

class QuitKeyTest : public E2eTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(QuitKeyTest, LeavesTheOpeningMenuWithStatusZero) {
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  s->keys(GetParam());
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  expectterminalrestored(*s);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitKeyTest, ::testing::Values("q", "Q", "Escape", "Left", ":"),
                         [](const auto& info) {
                           std::string n = info.param;
                           return n == ":" ? std::string("Colon") : n == "q" ? std::string("LowerQ") : n;
                         });

class KilledTest : public E2eTest, public ::testing::WithParamInterface<int> {};

TEST_P(KilledTest, LeavesTheTerminalSaneAndStartsAgain) {
  {
    auto s = start();
    ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
    ASSERT_GT(s->pid(), 0);
    ASSERT_EQ(kill(s->pid(), GetParam()), 0);
    ASSERT_TRUE(s->waitexit()) << s->dump();
    EXPECT_EQ(s->exitstatus(), 128 + GetParam()) << s->dump();
    expectterminalrestored(*s);
  }
  auto again = start();
  ASSERT_TRUE(toopeningmenu(*again)) << again->dump();
  again->keys("q");
  ASSERT_TRUE(again->waitexit()) << again->dump();
  EXPECT_EQ(again->exitstatus(), 0);
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\xFF\x00\x00\xFF\x3B", 5));
}

// SIGABRT stands for a crash: the program dies of it as it would have.
INSTANTIATE_TEST_SUITE_P(Signals, KilledTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGABRT),
                         [](const auto& info) {
                           switch (info.param) {
                             case SIGTERM: return std::string("Term");
                             case SIGHUP: return std::string("Hangup");
                             case SIGINT: return std::string("Interrupt");
                             default: return std::string("Abort");
                           }
                         });

}  // namespace
}  // namespace kimo::testing
