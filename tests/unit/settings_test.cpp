// Settings file, defaults, palette and layout.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/settings.h"
#include "report/output.h"
#include "support/driver.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using testing::readfile;
using testing::RunResult;
using testing::runwith;
using testing::TempDir;
using testing::writefile;

// The length is passed because the bytes contain zeros: built from the bare literal, the string
// would end after the first byte. In file order they are hintbars, expertmode, zoommode,
// colourmode and pagesize, with 0xFF for on and 0x3B for 59 lines.
const std::string kDefaultBytes("\xFF\x00\x00\xFF\x3B", 5);

TEST(Settings, FirstStartUsesDefaultsAndWritesThem) {
  TempDir dir;
  runwith("", [] {
    EXPECT_TRUE(settings.hintbars);
    EXPECT_FALSE(settings.expertmode);
    EXPECT_EQ(screencols, 80);
    EXPECT_EQ(screenrows, 25);
    EXPECT_EQ(settings.pagesize, 59);
    EXPECT_EQ(screenattr, 0x1F);
    EXPECT_EQ(framechars[0], ' ');
    EXPECT_STREQ(outputdevice, "LPT1");
  });
  // The body changes no setting, so these five bytes must come from the program's own run.
  EXPECT_EQ(readfile("KIMO-OPTS"), kDefaultBytes);
}

TEST(Settings, AShortFileReplacesOnlyTheBytesItHolds) {
  TempDir dir;
  // Two bytes cover hintbars (off) and expertmode (on); the other three settings must keep their
  // defaults.
  writefile("KIMO-OPTS", std::string("\x00\xFF", 2));
  runwith("", [] {
    EXPECT_FALSE(settings.hintbars);
    EXPECT_TRUE(settings.expertmode);
    EXPECT_FALSE(settings.zoommode);
    EXPECT_TRUE(settings.colourmode);
    EXPECT_EQ(settings.pagesize, 59);
  });
  // The file is filled up to its full length: the two bytes that were read, then the defaults 00
  // FF 3B.
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\x00\xFF\x00\xFF\x3B", 5));
}

TEST(Settings, ForeignBytesAreTakenAsTheyCome) {
  TempDir dir;
  // Any non-zero byte counts as on, so 0x07 in third place selects the zoomed 64 by 18 layout. The
  // zero in fourth place selects monochrome, and the last zero is accepted as a page size.
  writefile("KIMO-OPTS", std::string("\x01\x00\x07\x00\x00\x99\x99", 7));
  runwith("", [] {
    EXPECT_EQ(screencols, 64);
    EXPECT_EQ(screenrows, 18);
    EXPECT_EQ(screenattr, 0x07);  // monochrome
    EXPECT_EQ(framechars[0], 0xDA);
    // The cast is needed where char is signed: 0xC4 would otherwise compare as -60.
    EXPECT_EQ(static_cast<uint8_t>(framerow[79]), 0xC4);
    EXPECT_EQ(settings.pagesize, 0);
  });
  // The values go back as they came, 0x01 and 0x07 not being turned into 0xFF, while the two bytes
  // beyond the fifth are dropped.
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\x01\x00\x07\x00\x00", 5));
}

TEST(Settings, PaletteHasBothColumnsForEveryEntry) {
  // The attributes as the screens are designed, independent of the table
  // in the code.
  struct Expected {
    // A pointer, so that the same table can be compared again after applysettings has switched the
    // column.
    uint8_t* attr;
    uint8_t colour, mono;
  };
  // The rows must stand in the order of kPalette, since the failure messages take their names from
  // there by index.
  const Expected expected[] = {
      {&screenattr, 0x1F, 0x07},       {&alarmattr, 0x4E, 0x70},
      {&menuframeattr, 0x30, 0x70},    {&menuitemattr, 0x3F, 0x70},
      {&menubarattr, 0x6F, 0x07},      {&menumoreattr, 0x3B, 0x07},
      {&msgframeattr, 0x60, 0x70},     {&msgtextattr, 0x6F, 0x70},
      {&choiceframeattr, 0x30, 0x70},  {&choicetextattr, 0x3F, 0x70},
      {&choicebarattr, 0x6F, 0x07},    {&formframeattr, 0x70, 0x70},
      {&formnameattr, 0x74, 0x70},     {&fieldattr, 0x70, 0x70},
      {&editattr, 0x6F, 0x07},         {&panelattr, 0x70, 0x07},
      {&listattr, 0x78, 0x07},         {&headingattr, 0x74, 0x07},
      {&currentattr, 0x6F, 0x70},      {&taggedattr, 0x7B, 0x07},
      {&bannerattr, 0x30, 0x70},       {&titletextattr, 0x1B, 0x70},
      {&titlenoteattr, 0x13, 0x07},    {&helpframeattr, 0x30, 0x70},
      {&helptextattr, 0x3F, 0x70},     {&helpkeyattr, 0x3E, 0x70},
      {&currenttaggedattr, 0x6B, 0x70}, {&currentmarkattr, 0x7F, 0x70},
      {&limitedattr, 0x7B, 0x07},
  };
  // Ties the table to the bound 29 written in the loops.
  static_assert(sizeof expected / sizeof expected[0] == 29);
  TempDir dir;
  runwith("", [&] {
    for (size_t i = 0; i < 29; ++i)
      EXPECT_EQ(*expected[i].attr, expected[i].colour) << kPalette[i].name << " in colour";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(framechars[i], ' ') << "colour frames are blank cells";
    EXPECT_EQ(std::string(framerow), std::string(80, ' '));
    settings.colourmode = kOff;
    // Assigning the setting alone is not enough; this call refreshes the attributes and frame
    // characters, and the file as well.
    applysettings();
    for (size_t i = 0; i < 29; ++i)
      EXPECT_EQ(*expected[i].attr, expected[i].mono) << kPalette[i].name << " in monochrome";
    const uint8_t lines[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(framechars[i], lines[i]) << "frame character " << i;
    EXPECT_EQ(std::string(framerow), std::string(80, '\xC4'));
    EXPECT_EQ(std::string(blankrow), std::string(80, ' '));
  });
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\xFF\x00\x00\x00\x3B", 5))
      << "every change is written at once";
}

TEST(Settings, AnEmptyOrUnwritableFileLeavesTheDefaults) {
  {
    TempDir dir;
    writefile("KIMO-OPTS", "");
    runwith("", [] { EXPECT_EQ(settings.pagesize, 59); });
    EXPECT_EQ(readfile("KIMO-OPTS"), kDefaultBytes);
  }
  {
    TempDir dir;
    // A directory at the name makes opening it as a file for writing fail.
    mkdir("KIMO-OPTS", 0755);   // can be neither read nor written
    RunResult r = runwith("", [] {
      EXPECT_TRUE(settings.hintbars);
      EXPECT_TRUE(settings.colourmode);
      EXPECT_EQ(settings.pagesize, 59);
      EXPECT_EQ(screenattr, 0x1F);
    });
    EXPECT_FALSE(r.ended) << "nothing is reported, the program goes on";
    rmdir("KIMO-OPTS");
  }
}

TEST(Settings, ZoomModeSetsTheSmallLayout) {
  TempDir dir;
  // Only the third byte, zoommode, differs from the defaults.
  writefile("KIMO-OPTS", std::string("\xFF\x00\xFF\xFF\x3B", 5));
  runwith("", [] {
    EXPECT_EQ(screencols, 64);
    EXPECT_EQ(screenrows, 18);
    settings.zoommode = kOff;
    applysettings();
    EXPECT_EQ(screencols, 80);
    EXPECT_EQ(screenrows, 25);
    // The change of layout also leaves the cursor in the top left corner.
    EXPECT_EQ(screen.cursorx, 0);
    EXPECT_EQ(screen.cursory, 0);
  });
}

}  // namespace
}  // namespace kimo
