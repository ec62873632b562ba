// What the user sees on real terminals: frames, colours, the zoom layout,
// a window that is too small, and a suspended program coming back.
#include <signal.h>

#include <ostream>
#include <string>

#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using DisplayTest = E2eTest;

// The opening menu's frame on the 80 by 25 layout: columns 25 to 52, rows 9 to 15.
constexpr int kLeft = 25, kRight = 52, kTop = 9, kBottom = 15;

std::string repeat(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

class MonochromeFrameTest : public E2eTest, public ::testing::WithParamInterface<const char*> {};

// Monochrome mode draws frames with the single-line box characters; they
// must look like box drawing both in a UTF-8 locale (as Unicode) and in the
// C locale (through the terminal's line-drawing set).
TEST_P(MonochromeFrameTest, FramesShowAsBoxDrawing) {
  writefile("KIMO-OPTS", std::string("\xFF\x00\x00\x00\x3B", 5));
  TmuxOptions o;
  o.lang = GetParam();
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(s->settle());
  int inner = kRight - kLeft - 1;
  EXPECT_EQ(s->text(kLeft, kTop, inner + 2), "\u250C" + repeat("\u2500", inner) + "\u2510") << s->dump();
  EXPECT_EQ(s->text(kLeft, kBottom, inner + 2), "\u2514" + repeat("\u2500", inner) + "\u2518")
      << s->dump();
  for (int y = kTop + 1; y < kBottom; ++y) {
    EXPECT_EQ(s->text(kLeft, y, 1), "\u2502") << y;
    EXPECT_EQ(s->text(kRight, y, 1), "\u2502") << y;
  }
  // menuframeattr 0x70 (black on grey) and menubarattr 0x07 (grey on black).
  EXPECT_EQ(s->cell(kLeft, kTop).fg, 0);
  EXPECT_EQ(s->cell(kLeft, kTop).bg, 7);
  EXPECT_EQ(s->cell(27, 10).fg, 7);
  EXPECT_EQ(s->cell(27, 10).bg, 0);
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, MonochromeFrameTest, ::testing::Values("C.UTF-8", "C"),
                         [](const auto& info) {
                           return std::string(info.param) == "C" ? std::string("CLocale")
                                                                 : std::string("Utf8");
                         });

// How the colour scheme's opening menu comes out on a kind of terminal:
// the blank cells of the screen (0x1F) and of the menu frame (0x30) by
// their background, the letters of an entry (0x3F) and of the bar (0x6F)
// in full. (A blank shows no foreground, and curses leaves bold off it.)
struct Blank {
  int bg;
  bool reverse;
};
using Letter = CellLook;
struct ColourCase {
  const char* name;
  const char* term;
  bool nocolour;
  Blank screen, frame;
  Letter entry, bar;
};

constexpr ColourCase kColourCases[] = {
    // PC colours: blue 1, cyan 3 and brown 6 are the terminal's 4, 6 and 3;
    // bright white is colour 15 where there are 16 colours...
    {"Colours256", "tmux-256color", false, {4, false}, {6, false}, {15, 6, false, false},
     {15, 3, false, false}},
    // ...and grey in bold where there are only 8.
    {"Colours8", "screen", false, {4, false}, {6, false}, {7, 6, true, false}, {7, 3, true, false}},
    // Without colours: light backgrounds in reverse video, bright in bold.
    {"NoColorSet", "tmux-256color", true, {-1, false}, {-1, true}, {-1, -1, true, true},
     {-1, -1, true, false}},
    {"TerminalWithoutColours", "vt100", false, {-1, false}, {-1, true}, {-1, -1, true, true},
     {-1, -1, true, false}},
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ColourSchemeTest : public E2eTest, public ::testing::WithParamInterface<ColourCase> {};

void expectblank(const TmuxSession& s, int x, int y, const Blank& want, const char* what) {
  const TermCell& c = s.cell(x, y);
  EXPECT_EQ(c.ch, " ") << what;
  EXPECT_EQ(c.bg, want.bg) << what;
  EXPECT_EQ(c.reverse, want.reverse) << what;
}


TEST_P(ColourSchemeTest, ShowsThePalette) {
  const ColourCase& c = GetParam();
  TmuxOptions o;
  o.term = c.term;
  o.nocolour = c.nocolour;
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(s->settle());
  expectblank(*s, 0, 0, c.screen, "screen");
  expectblank(*s, 79, 24, c.screen, "screen");
  expectblank(*s, kLeft, kTop, c.frame, "menu frame");   // colour frames are blank cells
  expectlook(*s, 27, 11, c.entry, "menu entry");
  expectlook(*s, 27, 10, c.bar, "menu bar");
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ColourSchemeTest, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, ZoomLayoutFitsSixtyFourByEighteen) {
  writefile("KIMO-OPTS", std::string("\xFF\x00\xFF\xFF\x3B", 5));
  TmuxOptions o;
  o.cols = 64;
  o.rows = 18;
  auto s = start(o);
  ASSERT_TRUE(s->waitfortext(25, 16, "Press [ENTER]")) << s->dump();
  EXPECT_EQ(s->text(26, 10, 11), "Version 2.6");
  EXPECT_EQ(s->text(25, 14, 13), "PC/CX Version");
  int inside = 0, outside = 0;
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 64; ++x)
      if (s->cell(x, y).bg == 6) ++(x >= 9 && x <= 52 && y >= 2 && y <= 8 ? inside : outside);
  EXPECT_GT(inside, 20) << s->dump();
  EXPECT_EQ(outside, 0) << s->dump();

  s->keys("Enter");
  // The menu centred in 64 by 18: frame from column 17, row 6; hints on row 16.
  ASSERT_TRUE(s->waitfortext(19, 7, "Open database        [O]")) << s->dump();
  EXPECT_EQ(s->text(19, 11, 24), "Quit                 [Q]");
  EXPECT_EQ(s->cell(17, 6).bg, 6);
  EXPECT_EQ(s->cell(16, 6).bg, 4);
  EXPECT_NE(s->row(16).find("Open an existing database"), std::string::npos) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

TEST_F(DisplayTest, TooSmallWindowShowsNoticeUntilEnlarged) {
  auto s = start();
  ASSERT_TRUE(s->waitfortext(33, 23, "Press [ENTER]")) << s->dump();
  s->resize(70, 20);
  ASSERT_TRUE(s->waitforanywhere("Kimo needs a window of at least 80 x 25 -- please enlarge it"))
      << s->dump();
  EXPECT_EQ(s->row(13).find("Version 2.6"), std::string::npos) << s->dump();
  // A narrow window gets the notice wrapped; keys typed meanwhile do nothing.
  s->resize(30, 30);
  ASSERT_TRUE(s->waitforanywhere("enlarge it")) << s->dump();
  s->keys("Enter");
  s->resize(80, 25);
  ASSERT_TRUE(s->waitfortext(33, 23, "Press [ENTER]")) << s->dump();
  EXPECT_EQ(s->text(34, 13, 11), "Version 2.6");
  // The whole grid again, to the last cell (a repaint reaches the terminal
  // in several writes: wait for its end).
  EXPECT_TRUE(s->waituntil([&] { return s->cell(79, 24).bg == 4; })) << s->dump();
  s->keys("Enter");
  ASSERT_TRUE(s->waitfortext(27, 14, "Quit                 [Q]")) << s->dump();
  // Larger than the layout: the layout stays in the top left corner.
  s->resize(100, 30);
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->text(27, 14, 24), "Quit                 [Q]") << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

// Started in a window that is too small, the program shows the notice, and
// what it drew meanwhile (the title screen) appears once the window is large
// enough, without a key.
TEST_F(DisplayTest, StartedInASmallWindowShowsTheScreenOnceEnlarged) {
  TmuxOptions o;
  o.cols = 70;
  o.rows = 20;
  auto s = start(o);
  ASSERT_TRUE(s->waitforanywhere("please enlarge it")) << s->dump();
  s->resize(80, 25);
  ASSERT_TRUE(s->waitfortext(33, 23, "Press [ENTER]")) << s->dump();
  EXPECT_EQ(s->text(34, 13, 11), "Version 2.6");
  // A repaint reaches the terminal in several writes: wait for its end.
  EXPECT_TRUE(s->waituntil([&] { return s->cell(79, 24).bg == 4; })) << s->dump();
  EXPECT_EQ(s->cell(0, 0).bg, 4);
  s->keys("Enter");
  ASSERT_TRUE(s->waitfortext(27, 14, "Quit                 [Q]")) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

// Suspending gives the terminal back like other full-screen programs, and
// when the shell continues the program, the screen is taken again and drawn
// whole: by the ^Z key (which raw mode hands to the program, and which no
// screen uses otherwise) and by a SIGTSTP from outside.
struct SuspendCase {
  const char* name;
  bool key;   // ^Z typed; otherwise SIGTSTP sent
};

void PrintTo(const SuspendCase& c, std::ostream* os) { *os << c.name; }

class SuspendTest : public E2eTest, public ::testing::WithParamInterface<SuspendCase> {};

TEST_P(SuspendTest, GivesTheTerminalBackAndDrawsItWholeOnReturn) {
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_EQ(s->format("#{alternate_on}"), "1");
  if (GetParam().key) s->keys("C-z");
  else ASSERT_EQ(kill(s->pid(), SIGTSTP), 0);
  ASSERT_TRUE(s->waitstopped()) << s->dump();
  EXPECT_EQ(s->format("#{alternate_on}"), "0");
  EXPECT_EQ(s->format("#{cursor_flag}"), "1");
  EXPECT_EQ(s->format("#{keypad_cursor_flag}"), "0");
  s->continueafterstop();
  // The whole grid goes out again in several writes: the menu's rows may
  // show before the last cell does.
  ASSERT_TRUE(s->waituntil([&] {
    return s->text(27, 14, 24) == "Quit                 [Q]" &&
           s->text(27, 10, 24) == "Open database        [O]" && s->cell(0, 0).bg == 4 &&
           s->cell(79, 24).bg == 4;
  })) << s->dump();
  EXPECT_EQ(s->format("#{alternate_on}"), "1");
  // The keys work again, in the program's raw mode.
  s->keys("Down");
  ASSERT_TRUE(s->waituntil([&] { return s->cell(27, 11).bg == 3; })) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
  EXPECT_TRUE(s->modesrestored());
}

INSTANTIATE_TEST_SUITE_P(Ways, SuspendTest,
                         ::testing::Values(SuspendCase{"CtrlZ", true}, SuspendCase{"Sigtstp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A program started with SIGTSTP ignored (by a shell without job control)
// cannot be continued by anyone: ^Z leaves it running and is an ignored key.
TEST_F(DisplayTest, CtrlZDoesNothingWhereStoppingIsIgnored) {
  TmuxOptions o;
  o.launcher = {"sh", "-c", "trap '' TSTP; exec \"$@\"", "sh"};
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  s->keys("C-z Down");
  ASSERT_TRUE(s->waituntil([&] { return s->cell(27, 11).bg == 3; })) << s->dump();
  EXPECT_EQ(s->format("#{alternate_on}"), "1");
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

}  // namespace
}  // namespace kimo::testing
