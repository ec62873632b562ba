// Settings, palette, frame characters and layout size.
#include "app/settings.h"

#include <cstring>

#include "app/startup.h"
#include "terminal/files.h"
#include "terminal/screen.h"

namespace kimo {

Settings settings;
char outputdevice[257];
int screencols = 80;
int screenrows = 25;
uint8_t framechars[6];
char blankrow[81];
char framerow[81];

uint8_t screenattr, alarmattr, menuframeattr, menuitemattr, menubarattr, menumoreattr;
uint8_t msgframeattr, msgtextattr, choiceframeattr, choicetextattr, choicebarattr;
uint8_t formframeattr, formnameattr, fieldattr, editattr, panelattr, listattr;
uint8_t headingattr, currentattr, taggedattr, bannerattr, titletextattr, titlenoteattr;
uint8_t helpframeattr, helptextattr, helpkeyattr, currenttaggedattr, currentmarkattr;
uint8_t limitedattr;

const PaletteEntry kPalette[29] = {
    {"screenattr", &screenattr, 0x1F, 0x07},
    {"alarmattr", &alarmattr, 0x4E, 0x70},
    {"menuframeattr", &menuframeattr, 0x30, 0x70},
    {"menuitemattr", &menuitemattr, 0x3F, 0x70},
    {"menubarattr", &menubarattr, 0x6F, 0x07},
    {"menumoreattr", &menumoreattr, 0x3B, 0x07},
    {"msgframeattr", &msgframeattr, 0x60, 0x70},
    {"msgtextattr", &msgtextattr, 0x6F, 0x70},
    {"choiceframeattr", &choiceframeattr, 0x30, 0x70},
    {"choicetextattr", &choicetextattr, 0x3F, 0x70},
    {"choicebarattr", &choicebarattr, 0x6F, 0x07},
    {"formframeattr", &formframeattr, 0x70, 0x70},
    {"formnameattr", &formnameattr, 0x74, 0x70},
    {"fieldattr", &fieldattr, 0x70, 0x70},
    {"editattr", &editattr, 0x6F, 0x07},
    {"panelattr", &panelattr, 0x70, 0x07},
    {"listattr", &listattr, 0x78, 0x07},
    {"headingattr", &headingattr, 0x74, 0x07},
    {"currentattr", &currentattr, 0x6F, 0x70},
    {"taggedattr", &taggedattr, 0x7B, 0x07},
    {"bannerattr", &bannerattr, 0x30, 0x70},
    {"titletextattr", &titletextattr, 0x1B, 0x70},
    {"titlenoteattr", &titlenoteattr, 0x13, 0x07},
    {"helpframeattr", &helpframeattr, 0x30, 0x70},
    {"helptextattr", &helptextattr, 0x3F, 0x70},
    {"helpkeyattr", &helpkeyattr, 0x3E, 0x70},
    {"currenttaggedattr", &currenttaggedattr, 0x6B, 0x70},
    {"currentmarkattr", &currentmarkattr, 0x7F, 0x70},
    {"limitedattr", &limitedattr, 0x7B, 0x07},
};

namespace {
constexpr uint8_t kMonoFrames[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr Settings kDefaults = {kOn, kOff, kOff, kOn, 59};
}  // namespace

void loadsettings() {
  resetstartupstate();
  settings = kDefaults;
  int fd = fileopen(kSettingsFile, kOpenRead | kOpenNoFollow);
  if (fd >= 0) {
    // A shorter file replaces only the bytes it holds.
    uint8_t bytes[sizeof(Settings)];
    int n = fileread(fd, bytes, sizeof bytes);
    if (n > 0) std::memcpy(&settings, bytes, static_cast<size_t>(n));
    fileclose(fd);
  }
  std::strcpy(outputdevice, "LPT1");
}

void applysettings() {
  bool colour = settings.colourmode != 0;
  for (const PaletteEntry& e : kPalette) *e.attr = colour ? e.colour : e.mono;
  for (int i = 0; i < 6; ++i) framechars[i] = colour ? ' ' : kMonoFrames[i];
  std::memset(blankrow, ' ', 80);
  blankrow[80] = 0;
  std::memset(framerow, framechars[4], 80);
  framerow[80] = 0;
  screencols = settings.zoommode ? 64 : 80;
  screenrows = settings.zoommode ? 18 : 25;
  layoutcols = screencols;
  layoutrows = screenrows;
  moveto(0, 0);
  setcursor();
  int fd = fileopen(kSettingsFile, kOpenCreate | kOpenNoFollow);
  if (fd >= 0) {
    filewrite(fd, &settings, sizeof settings);
    fileclose(fd);
  }
}

}  // namespace kimo
