// Settings file, defaults, palette and layout.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "support/driver.h"

namespace kimo {
namespace {

using testing::readfile;
using testing::runwith;
using testing::TempDir;
using testing::writefile;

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
  EXPECT_EQ(readfile("KIMO-OPTS"), kDefaultBytes);
}

TEST(Settings, AShortFileReplacesOnlyTheBytesItHolds) {
  TempDir dir;
  writefile("KIMO-OPTS", std::string("\x00\xFF", 2));
  runwith("", [] {
    EXPECT_FALSE(settings.hintbars);
    EXPECT_TRUE(settings.expertmode);
    EXPECT_FALSE(settings.zoommode);
    EXPECT_TRUE(settings.colourmode);
    EXPECT_EQ(settings.pagesize, 59);
  });
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\x00\xFF\x00\xFF\x3B", 5));
}

TEST(Settings, ForeignBytesAreTakenAsTheyCome) {
  TempDir dir;
  writefile("KIMO-OPTS", std::string("\x01\x00\x07\x00\x00\x99\x99", 7));
  runwith("", [] {
    EXPECT_EQ(screencols, 64);
    EXPECT_EQ(screenrows, 18);
    EXPECT_EQ(screenattr, 0x07);  // monochrome
    EXPECT_EQ(framechars[0], 0xDA);
    EXPECT_EQ(static_cast<uint8_t>(framerow[79]), 0xC4);
    EXPECT_EQ(settings.pagesize, 0);
  });
  EXPECT_EQ(readfile("KIMO-OPTS"), std::string("\x01\x00\x07\x00\x00", 5));
}

TEST(Settings, PaletteHasBothColumnsForEveryEntry) {
  TempDir dir;
  runwith("", [] {
    for (const PaletteEntry& e : kPalette) EXPECT_EQ(*e.attr, e.colour) << e.name;
    settings.colourmode = kOff;
    applysettings();
    for (const PaletteEntry& e : kPalette) EXPECT_EQ(*e.attr, e.mono) << e.name;
    EXPECT_EQ(currentmarkattr, 0x70);
    EXPECT_EQ(limitedattr, 0x07);
  });
}

}  // namespace
}  // namespace kimo
