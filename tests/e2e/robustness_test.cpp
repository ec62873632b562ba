// The browser on terminals that misbehave or are poor: a window resized
// again and again, ending signals while a database is open, terminals with
// few or no colours, and a locale without UTF-8.
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/dbbytes.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using RobustnessTest = E2eTest;

// The browser of the 80 by 25 layout on the sample database (six fields):
// the list from row 5, each field 10 characters wide from column 4, the
// tag marks in columns 3 and 74, the status line on row 23.
constexpr int kListTop = 5, kNameX = 4, kStatusRow = 23;
const char* const kEnlarge = "enlarge it";

// Every cell of the layout's 80 by 25 as text, attributes included.
std::vector<std::string> picture(const TmuxSession& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < 25; ++y) {
    std::string r;
    for (int x = 0; x < 80; ++x) {
      const TermCell& c = s.cell(x, y);
      r += c.ch + "/" + std::to_string(c.fg) + "," + std::to_string(c.bg) + (c.bold ? "b" : "") +
           (c.reverse ? "r" : "") + " ";
    }
    rows.push_back(r);
  }
  return rows;
}

// The bar of the colour palette (currentattr) on a 256-colour terminal.
bool baron(const TmuxSession& s, int y) { return s.cell(kNameX, y).bg == 3; }

TEST_F(RobustnessTest, ResizingAgainAndAgainWhileBrowsingKeepsScreenAndKeys) {
  copyexamples();
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "Addresses")) << s->dump();
  s->keys("Down Down Down");
  ASSERT_TRUE(waitforcounts(*s, 4, 25, 0)) << s->dump();
  ASSERT_TRUE(s->settle());
  const std::vector<std::string> before = picture(*s);
  ASSERT_TRUE(baron(*s, kListTop + 3)) << s->dump();

  struct Size {
    int cols, rows;
    bool fits;
  };
  // Smaller than the layout, then larger, over and over.
  const Size sizes[] = {{70, 20, false}, {100, 30, true}, {40, 10, false}, {120, 40, true},
                        {79, 25, false}, {80, 24, false}, {81, 26, true},  {20, 5, false},
                        {100, 25, true}, {80, 10, false}, {80, 25, true}};
  for (const Size& z : sizes) {
    SCOPED_TRACE(std::to_string(z.cols) + "x" + std::to_string(z.rows));
    s->resize(z.cols, z.rows);
    if (!z.fits) {
      ASSERT_TRUE(s->waitforanywhere(kEnlarge)) << s->dump();
      EXPECT_EQ(s->row(kListTop + 3).find("Dunn"), std::string::npos) << s->dump();
      continue;
    }
    ASSERT_TRUE(waitforcounts(*s, 4, 25, 0)) << s->dump();
    ASSERT_TRUE(s->settle());
    // The layout in the top left corner as it was; the rest blank.
    EXPECT_EQ(picture(*s), before) << s->dump();
    for (int y = 0; y < z.rows; ++y)
      for (int x = y < 25 ? 80 : 0; x < z.cols; ++x)
        ASSERT_EQ(s->cell(x, y).ch, " ") << x << "," << y << "\n" << s->dump();
  }

  // Keys still work: the bar moves, pages turn, a record opens in the form.
  s->keys("Down");
  ASSERT_TRUE(waitforcounts(*s, 5, 25, 0)) << s->dump();
  EXPECT_TRUE(baron(*s, kListTop + 4)) << s->dump();
  EXPECT_FALSE(baron(*s, kListTop + 3)) << s->dump();
  s->keys("NPage");
  ASSERT_TRUE(waitforcounts(*s, 16, 25, 0)) << s->dump();
  EXPECT_EQ(s->text(kNameX, kListTop, 10), "Patel, Pri") << s->dump();
  EXPECT_EQ(s->text(kNameX, kListTop + 9, 10), "Zhang, Wei") << s->dump();
  s->keys("Enter");
  ASSERT_TRUE(s->waitfortext(12, 9, "Name   : Patel, Priya")) << s->dump();

  // A resize inside the form and inside the main menu: each comes back whole.
  s->resize(50, 20);
  ASSERT_TRUE(s->waitforanywhere(kEnlarge)) << s->dump();
  s->resize(90, 30);
  ASSERT_TRUE(s->waitfortext(12, 9, "Name   : Patel, Priya")) << s->dump();
  EXPECT_EQ(s->text(12, 14, 20), "Email  : priya.patel") << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(waitforcounts(*s, 16, 25, 0)) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitfortext(28, 16, "Close database      [C]")) << s->dump();
  s->resize(60, 30);
  ASSERT_TRUE(s->waitforanywhere(kEnlarge)) << s->dump();
  s->resize(80, 25);
  ASSERT_TRUE(s->waitfortext(28, 8, "Insert records    [INS]")) << s->dump();
  // The terminal may show the first rows of the redraw before the last.
  ASSERT_TRUE(s->waitfortext(28, 16, "Close database      [C]")) << s->dump();
  EXPECT_EQ(s->text(kNameX, kListTop, 10), "Patel, Pri") << "the list behind the menu";
  s->keys("Escape");
  ASSERT_TRUE(s->waituntil([&] { return s->text(28, 8, 6) != "Insert"; })) << s->dump();
  ASSERT_TRUE(waitforcounts(*s, 16, 25, 0)) << s->dump();
  EXPECT_TRUE(baron(*s, kListTop)) << s->dump();
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  expectterminalgivenback(*s);
}

class EndSignalWhileOpenTest : public E2eTest, public ::testing::WithParamInterface<int> {};

// Killed with a record just added and the limited view on: the terminal is
// given back, and the database opens again whole, in its full view.
TEST_P(EndSignalWhileOpenTest, RestoresTheTerminalAndLeavesTheDatabaseWhole) {
  copyexamples();
  std::vector<Fields> want = liverecords("Addresses.db", 6);
  ASSERT_EQ(want.size(), 25u);
  Fields added(6);
  added[0] = "Aaron, Zed";
  want.push_back(added);
  {
    auto s = start();
    ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
    ASSERT_TRUE(askopen(*s, "Addresses")) << s->dump();
    ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
    s->keys("IC");
    ASSERT_TRUE(s->waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s->dump();
    s->type("Aaron, Zed");
    ASSERT_TRUE(s->waitforanywhere("Aaron, Zed")) << s->dump();
    s->keys("Escape");
    ASSERT_TRUE(waitforcounts(*s, 1, 26, 0)) << s->dump();
    s->keys("Down Space l");
    ASSERT_TRUE(waitforcounts(*s, 1, 1, 0)) << s->dump();
    EXPECT_EQ(s->text(kNameX, kListTop, 10), "Abbott, Gr");
    EXPECT_TRUE(exists("_NDXCOPY"));
    ASSERT_GT(s->pid(), 0);
    ASSERT_EQ(kill(s->pid(), GetParam()), 0);
    ASSERT_TRUE(s->waitexit()) << s->dump();
    EXPECT_EQ(s->exitstatus(), 128 + GetParam()) << s->dump();
    expectterminalgivenback(*s);
  }
  EXPECT_FALSE(exists("Addresses.x"));
  EXPECT_EQ(liverecords("Addresses.db", 6), want);

  auto again = start();
  ASSERT_TRUE(toopeningmenu(*again)) << again->dump();
  ASSERT_TRUE(askopen(*again, "Addresses")) << again->dump();
  ASSERT_TRUE(waitforcounts(*again, 1, 26, 0)) << again->dump();
  EXPECT_EQ(again->text(kNameX, kListTop, 10), "Aaron, Zed");
  EXPECT_EQ(again->text(kNameX, kListTop + 1, 10), "Abbott, Gr");
  EXPECT_EQ(again->text(kNameX, kListTop + 2, 10), "Baker, Tho");
  EXPECT_EQ(again->text(3, kListTop + 1, 1), " ") << "tags are not kept";
  again->keys("End");
  ASSERT_TRUE(waitforcounts(*again, 26, 26, 0)) << again->dump();
  EXPECT_EQ(again->text(kNameX, kListTop + 15, 10), "Zhang, Wei");
  ASSERT_TRUE(quitfrombrowser(*again)) << again->dump();
  EXPECT_EQ(again->exitstatus(), 0) << again->dump();
  EXPECT_TRUE(exists("Addresses.x"));
  EXPECT_EQ(liverecords("Addresses.db", 6), want);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalWhileOpenTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Hangup");
                         });

// How one palette entry's letters come out on a kind of terminal.
using Look = CellLook;
struct PoorTerminal {
  const char* name;
  const char* term;
  Look list, bar, tagged, taggedbar, heading, status;
};

constexpr PoorTerminal kPoorTerminals[] = {
    // Eight colours: the bright letters in bold; dark grey is bold black.
    {"Colours8", "screen", {0, 7, true, false}, {7, 3, true, false}, {6, 7, true, false},
     {6, 3, true, false}, {1, 7, false, false}, {0, 7, false, false}},
    // No colours: light backgrounds in reverse video, bright letters in
    // bold, so the bar is the one row out of reverse video.
    {"TerminalWithoutColours", "vt100", {-1, -1, true, true}, {-1, -1, true, false},
     {-1, -1, true, true}, {-1, -1, true, false}, {-1, -1, false, true}, {-1, -1, false, true}},
};

void PrintTo(const PoorTerminal& t, std::ostream* os) { *os << t.name; }

class PoorTerminalTest : public E2eTest, public ::testing::WithParamInterface<PoorTerminal> {};


TEST_P(PoorTerminalTest, TheBrowserShowsItsRowsBarAndTags) {
  const PoorTerminal& t = GetParam();
  copyexamples();
  TmuxOptions o;
  o.term = t.term;
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "Addresses")) << s->dump();
  s->keys("Down");
  ASSERT_TRUE(waitforcounts(*s, 2, 25, 0)) << s->dump();
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->text(kNameX, 3, 4), "Name");
  EXPECT_EQ(s->text(kNameX, kListTop, 10), "Abbott, Gr");
  EXPECT_EQ(s->text(kNameX, kListTop + 1, 10), "Baker, Tho");
  EXPECT_EQ(s->text(11, kStatusRow, 9), "Addresses");
  expectlook(*s, kNameX, 3, t.heading, "heading");
  expectlook(*s, kNameX, kListTop, t.list, "row");
  expectlook(*s, kNameX, kListTop + 2, t.list, "row");
  expectlook(*s, kNameX, kListTop + 1, t.bar, "bar");
  expectlook(*s, kNameX + 9, kListTop + 1, t.bar, "bar");
  expectlook(*s, 11, kStatusRow, t.status, "status line");

  // Space tags the record and moves the bar on; Up puts it on the tagged one.
  s->keys("Space");
  ASSERT_TRUE(waitforcounts(*s, 3, 25, 1)) << s->dump();
  ASSERT_TRUE(s->settle());
  EXPECT_EQ(s->text(3, kListTop + 1, 1), ">");
  EXPECT_EQ(s->text(74, kListTop + 1, 1), "<");
  expectlook(*s, kNameX, kListTop + 1, t.tagged, "tagged row");
  expectlook(*s, kNameX, kListTop + 2, t.bar, "bar moved on");
  s->keys("Up");
  ASSERT_TRUE(waitforcounts(*s, 2, 25, 1)) << s->dump();
  ASSERT_TRUE(s->settle());
  expectlook(*s, kNameX, kListTop + 1, t.taggedbar, "bar on the tagged row");
  expectlook(*s, kNameX, kListTop + 2, t.list, "row left by the bar");
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
}

INSTANTIATE_TEST_SUITE_P(Terminals, PoorTerminalTest, ::testing::ValuesIn(kPoorTerminals),
                         [](const auto& info) { return std::string(info.param.name); });

// In the C locale nothing but ASCII reaches the terminal: frames come
// through its line-drawing set and the letters of code page 437 that have
// neither as plain look-alikes (ü and ö as u and o).
TEST_F(RobustnessTest, CLocaleDrawsTheMenuFrameWithTheLineDrawingSet) {
  writefile("KIMO-OPTS", std::string("\xFF\x00\x00\x00\x3B", 5));   // monochrome
  writedatabase("Names", {"Name", "City"}, {{"Smith", "Oslo"}, {"M\x81ller", "K\x94ln"}});
  TmuxOptions o;
  o.lang = "C";
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "Names")) << s->dump();
  ASSERT_TRUE(waitforcounts(*s, 1, 2, 0)) << s->dump();
  EXPECT_EQ(s->text(2, kListTop, 6), "Muller") << s->dump();
  EXPECT_EQ(s->text(40, kListTop, 4), "Koln") << s->dump();

  // The main menu's frame: columns 26 to 52, rows 7 to 17.
  s->keys("Escape");
  ASSERT_TRUE(s->waitfortext(28, 16, "Close database      [C]")) << s->dump();
  ASSERT_TRUE(s->settle());
  constexpr int left = 26, right = 52, top = 7, bottom = 17;
  std::string line;
  for (int i = left + 1; i < right; ++i) line += "\u2500";
  EXPECT_EQ(s->text(left, top, right - left + 1), "\u250C" + line + "\u2510") << s->dump();
  EXPECT_EQ(s->text(left, bottom, right - left + 1), "\u2514" + line + "\u2518") << s->dump();
  for (int y = top + 1; y < bottom; ++y) {
    EXPECT_EQ(s->text(left, y, 1), "\u2502") << y;
    EXPECT_EQ(s->text(right, y, 1), "\u2502") << y;
  }
  for (int x = left; x <= right; ++x) {
    EXPECT_TRUE(s->cell(x, top).linedrawing) << x;
    EXPECT_TRUE(s->cell(x, bottom).linedrawing) << x;
  }
  // The bar (menubarattr 0x07, grey on black) apart from the other
  // entries (menuitemattr 0x70, black on grey).
  EXPECT_EQ(s->cell(28, 8).bg, 0);
  EXPECT_EQ(s->cell(28, 9).bg, 7);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 80; ++x) {
      const TermCell& c = s->cell(x, y);
      if (!c.linedrawing) {
        ASSERT_EQ(c.ch.size(), 1u) << x << "," << y << "\n" << s->dump();
      }
    }

  s->keys("Escape");
  ASSERT_TRUE(s->waituntil([&] { return s->text(28, 8, 6) != "Insert"; })) << s->dump();
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
}

}  // namespace
}  // namespace kimo::testing
