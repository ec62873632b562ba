// The real binary in a real terminal: it comes up with its title and the
// opening menu, and gives the terminal back intact whichever way it ends,
// killed included.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// A process has ended (a zombie left to a parent that does not reap counts
// as ended).
bool ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

bool waitended(int pid, int timeoutms) {
  for (int waited = 0; waited < timeoutms; waited += 20) {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ended(pid);
}

// Started with SIGHUP ignored (nohup and the like), the program outlives the
// hang-up of its terminal. With nobody left to type, it must end instead of
// waiting, or spinning, for ever: from the opening menu, and from a browser
// that answers every Esc with its menu. The database opens again afterwards
// with all its records.
class HangUpTest : public E2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(HangUpTest, TheProgramEndsWhenItsTerminalIsGone) {
  bool inbrowser = GetParam();
  if (inbrowser) copyexamples();
  TmuxOptions o;
  o.launcher = {"sh", "-c", "trap '' HUP; exec \"$@\"", "sh"};
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  if (inbrowser) {
    ASSERT_TRUE(askopen(*s, "Addresses"));
    ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  }
  int pid = s->pid();
  ASSERT_GT(pid, 0);
  s.reset();   // the terminal emulator goes away
  bool gone = waitended(pid, 10000);
  if (!gone) kill(pid, SIGKILL);
  ASSERT_TRUE(gone) << "the program is still running without its terminal";

  auto again = start();
  ASSERT_TRUE(toopeningmenu(*again)) << again->dump();
  if (inbrowser) {
    ASSERT_TRUE(askopen(*again, "Addresses"));
    ASSERT_TRUE(waitforcounts(*again, 1, 25, 0)) << again->dump();
    ASSERT_TRUE(quitfrombrowser(*again)) << again->dump();
  } else {
    again->keys("q");
    ASSERT_TRUE(again->waitexit()) << again->dump();
  }
  EXPECT_EQ(again->exitstatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Places, HangUpTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Browser" : "OpeningMenu");
});

}  // namespace
}  // namespace kimo::testing
