// The options menu from the browser: its labels, each switch, the screen
// changing at once and the settings file written byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/options.h"
#include "app/settings.h"
#include "browser/browse.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Opens "T" with three records and browses it with the script.
RunResult browsewith(std::string_view script, const std::function<void()>& setup = {}) {
  // The records are given in name order, so Adams, Brown and Clark stand on screen rows 5, 6 and 7
  // and the cursor starts on Adams.
  writedatabase("T", {"Name", "Town"}, {{"Adams", "Leeds"}, {"Brown", "York"}, {"Clark", "Hull"}});
  RunResult r = runwith(script, [&] {
    if (setup) setup();
    ASSERT_GE(dbopen("T"), 0);
    browse();
    dbclose();
  });
  // A script that runs out while browse() waits for a key leaves the lambda before dbclose(). The
  // data file is then still open, so it is closed here and the handle set to -1, or the next run
  // of the same test would start with a database open.
  if (db.dbfile >= 0) {
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }
  return r;
}

// Takes int rather than char because 0xFF in a braced list does not fit a signed char and would
// not compile. The cast then keeps the bit pattern, and zero bytes are kept too, since no C string
// is involved.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// The menu's labels at column 28, rows 10 to 13, centred on 80 by 25.
std::string label(int i) { return text(28, 10 + i, 22); }

TEST(OptionsMenu, LabelsShowTheSwitchesAtOpening) {
  TempDir dir;
  browsewith("o");
  EXPECT_EQ(label(0), "Hint bars .......ON   ");
  EXPECT_EQ(label(1), "Expert mode .... OFF  ");
  EXPECT_EQ(label(2), "Zoom mode ...... OFF  ");
  EXPECT_EQ(label(3), "Display mode ... COLOR");
  EXPECT_EQ(attr(28, 10), menubarattr);
  EXPECT_EQ(attr(26, 9), menuframeattr);
  EXPECT_NE(row(23).find(" Show hint bars (like this) "), std::string::npos);

  browsewith("o", [] {
    settings.hintbars = kOff;
    settings.expertmode = 1;   // any non-zero byte is on
    applysettings();
  });
  EXPECT_EQ(label(0), "Hint bars ...... OFF  ");
  EXPECT_EQ(label(1), "Expert mode .... ON   ");
  EXPECT_EQ(row(23).find("Show hint bars"), std::string::npos) << "no hint with hint bars off";
}

TEST(OptionsMenu, EachSwitchFlipsAndIsSavedAtOnce) {
  struct Case {
    const char* script;
    std::string file;
  };
  // The five bytes are hint bars, expert mode, zoom mode, display mode and page size, by default
  // FF 00 00 FF 3B (0x3B is 59 lines). Each script flips its own byte and must leave the others
  // alone. "o Up Enter" wraps from the first item to the last, display mode. "o h o h" needs the
  // second o because the menu closes after a choice.
  const Case cases[] = {
      {"o h", bytes({0x00, 0x00, 0x00, 0xFF, 0x3B})},
      {"O H", bytes({0x00, 0x00, 0x00, 0xFF, 0x3B})},
      {"o Enter", bytes({0x00, 0x00, 0x00, 0xFF, 0x3B})},
      {"o e", bytes({0xFF, 0xFF, 0x00, 0xFF, 0x3B})},
      {"o Down Right", bytes({0xFF, 0xFF, 0x00, 0xFF, 0x3B})},
      {"o z", bytes({0xFF, 0x00, 0xFF, 0xFF, 0x3B})},
      {"o d", bytes({0xFF, 0x00, 0x00, 0x00, 0x3B})},
      {"o Up Enter", bytes({0xFF, 0x00, 0x00, 0x00, 0x3B})},
      {"o h o h", bytes({0xFF, 0x00, 0x00, 0xFF, 0x3B})},
      {"o e o z", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x3B})},
      {"Esc o e", bytes({0xFF, 0xFF, 0x00, 0xFF, 0x3B})},   // from the main menu
  };
  for (const Case& c : cases) {
    TempDir dir;
    browsewith(c.script);
    EXPECT_EQ(readfile(kSettingsFile), c.file) << c.script;
  }
}

TEST(OptionsMenu, AnOnValueOtherThan0xFFTurnsOff) {
  TempDir dir;
  // Written before the run, so the program starts with expert mode at 0x01. Switching it must give
  // 0x00. Inverting the bits would give 0xFE, which still counts as on.
  writefile(kSettingsFile, bytes({0xFF, 0x01, 0x00, 0xFF, 0x17}));
  browsewith("o e");
  EXPECT_EQ(readfile(kSettingsFile), bytes({0xFF, 0x00, 0x00, 0xFF, 0x17}))
      << "the page size is kept";
}

TEST(OptionsMenu, EscapeChangesAndSavesNothing) {
  for (const char* script : {"o Esc", "o Left", "o :"}) {
    TempDir dir;
    // The mark is put there from inside the run, after the settings were loaded, so hintbars stays
    // on. A save would replace the four letters with the five setting bytes.
    browsewith(script, [] { writefile(kSettingsFile, "mark"); });
    EXPECT_EQ(readfile(kSettingsFile), "mark") << script;
    EXPECT_EQ(settings.hintbars, kOn);
  }
}

TEST(OptionsMenu, ZoomChangesTheLayoutAtOnceAndBack) {
  TempDir dir;
  browsewith("o z");
  EXPECT_EQ(screencols, 64);
  EXPECT_EQ(screenrows, 18);
  // Two fields of w = 30 from column 2; status line on row 16.
  EXPECT_EQ(text(2, 3, 4), "Name");
  EXPECT_EQ(text(32, 3, 4), "Town");
  EXPECT_EQ(text(32, 6, 4), "York");
  EXPECT_EQ(text(43, 16, 15), "__1 / __3 (__0)");
  EXPECT_EQ(attr(2, 5), currentattr);

  browsewith("o z");   // KIMO-OPTS now starts zoomed
  EXPECT_EQ(screencols, 80);
  EXPECT_EQ(text(40, 3, 4), "Town");
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)");
  EXPECT_EQ(readfile(kSettingsFile), bytes({0xFF, 0x00, 0x00, 0xFF, 0x3B}));
}

TEST(OptionsMenu, ZoomedMenuIsCentredInTheSmallLayout) {
  TempDir dir;
  browsewith("o", [] {
    settings.zoommode = kOn;
    applysettings();
  });
  // The 64 by 18 layout moves the label from column 28 to 20, half of the 16 columns lost, and
  // from row 10 to 7, half of the 7 rows lost, rounded down.
  EXPECT_EQ(text(20, 7, 22), "Hint bars .......ON   ") << dump();
  EXPECT_EQ(text(20, 9, 22), "Zoom mode ...... ON   ");
  EXPECT_NE(row(16).find("Show hint bars"), std::string::npos);
}

TEST(OptionsMenu, DisplayModeChangesPaletteAndFramesAtOnce) {
  TempDir dir;
  browsewith("o d");
  EXPECT_EQ(listattr, 0x07);
  EXPECT_EQ(attr(0, 0), 0x07) << "cleared in the new screenattr";
  EXPECT_EQ(attr(0, 2), 0x07) << "panel";
  EXPECT_EQ(attr(2, 3), 0x07) << "heading";
  EXPECT_EQ(attr(2, 5), 0x70) << "bar";
  EXPECT_EQ(attr(2, 6), 0x07) << "list";
  EXPECT_EQ(attr(20, 23), 0x70) << "status";

  browsewith("o");   // now monochrome: box-drawing frames
  // The cast is needed where char is signed, as 0xDA would otherwise compare as a negative number.
  // In code page 437 the three bytes are the upper left corner, the horizontal line and the
  // vertical line.
  EXPECT_EQ(static_cast<uint8_t>(text(26, 9, 1)[0]), 0xDA);
  EXPECT_EQ(static_cast<uint8_t>(text(27, 9, 1)[0]), 0xC4);
  EXPECT_EQ(static_cast<uint8_t>(text(26, 10, 1)[0]), 0xB3);
  EXPECT_EQ(label(3), "Display mode ... MONO ");
  EXPECT_EQ(attr(26, 9), 0x70);

  browsewith("o d");   // back to colour: blank frames
  EXPECT_EQ(attr(0, 0), 0x1F);
  EXPECT_EQ(attr(2, 5), 0x6F);
  browsewith("o");
  EXPECT_EQ(text(26, 9, 2), "  ");
  EXPECT_EQ(attr(26, 9), 0x30);
}

TEST(OptionsMenu, HintBarsOffHidesTheHintsOfTheNextMenu) {
  TempDir dir;
  // The Esc after the choice opens the main menu from the browser, and its first item would show
  // the hint "Add new records" if the bars were still on.
  browsewith("o h Esc");
  EXPECT_EQ(settings.hintbars, kOff);
  EXPECT_EQ(row(23).find("Add new records"), std::string::npos);
  EXPECT_EQ(text(52, 23, 15), "__1 / __3 (__0)") << "the status line stays";
}

TEST(OptionsMenu, AfterAChoiceTheScreenIsClearedForTheCaller) {
  TempDir dir;
  runwith("e", [] {
    // Fills the screen with an attribute the palette checks below do not expect, so cells that
    // optionsmenu() failed to clear would show up as 0x4E.
    setattr(0x4E);
    clearscreen();
    optionsmenu();
  });
  EXPECT_EQ(settings.expertmode, kOn);
  EXPECT_EQ(row(10), std::string(80, ' '));
  EXPECT_EQ(attr(0, 0), screenattr);
  EXPECT_EQ(attr(79, 24), screenattr);
}

}  // namespace
}  // namespace kimo
