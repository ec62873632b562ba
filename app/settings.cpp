// The settings record, its file, and handing its values to the units.
#include "app/settings.h"

#include <cstdlib>
#include <cstring>

#include "maint/dbmenu.h"
#include "report/output.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {

Settings settings;

namespace {

constexpr Settings kDefaults = {kOn, kOff, kOff, kOn, 59};
constexpr const char* kSettingsScratch = "KIMO-OPTS$";

// KIMO_WINDOW=classic keeps the 80 by 25 screen in the window's top-left
// corner whatever the window's size; any other value, or none, lets a
// larger window be used (terminal/screen.h, followwindow).
bool classicwindow() {
  const char* window = std::getenv("KIMO_WINDOW");
  return window && std::strcmp(window, "classic") == 0;
}

// The five bytes go to a scratch file made fresh and renamed over the
// settings file, so a link or a file planted at either name is never
// written through, and a full disk never leaves a short settings file.
// Failing to save the settings is silent: the program goes on with them.
void writesettingsfile() {
  int fd = fileopen(kSettingsScratch, kOpenFresh);
  if (fd < 0) return;
  bool whole = filewrite(fd, &settings, sizeof settings) == static_cast<int>(sizeof settings);
  if (fileclose(fd) != 0 || !whole || filerename(kSettingsScratch, kSettingsFile) != 0)
    fileremove(kSettingsScratch);
}

}  // namespace

void loadsettings() {
  settings = kDefaults;
  int fd = fileopen(kSettingsFile, kOpenRead | kOpenNoFollow | kOpenRegular);
  if (fd >= 0) {
    // A shorter file replaces only the bytes it holds.
    uint8_t bytes[sizeof(Settings)];
    int n = fileread(fd, bytes, sizeof bytes);
    if (n > 0) std::memcpy(&settings, bytes, static_cast<size_t>(n));
    fileclose(fd);
  }
  pagesize = settings.pagesize;
  std::strcpy(outputdevice, "LPT1");
}

void applysettings() {
  applylook(settings.colourmode != 0, settings.zoommode != 0, settings.hintbars != 0);
  // The zoom layout is for a small palmtop screen: it stays in the corner.
  followwindow(settings.zoommode == 0 && !classicwindow());
  expertmode = settings.expertmode != 0;
  settings.pagesize = static_cast<uint8_t>(pagesize);
  moveto(0, 0);
  setcursor();
  writesettingsfile();
}

}  // namespace kimo
