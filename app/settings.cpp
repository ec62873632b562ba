// The settings record, its file, and handing its values to the units.
#include "app/settings.h"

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
}  // namespace

void loadsettings() {
  settings = kDefaults;
  int fd = fileopen(kSettingsFile, kOpenRead | kOpenNoFollow);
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
  expertmode = settings.expertmode != 0;
  settings.pagesize = static_cast<uint8_t>(pagesize);
  moveto(0, 0);
  setcursor();
  int fd = fileopen(kSettingsFile, kOpenCreate | kOpenNoFollow);
  if (fd >= 0) {
    filewrite(fd, &settings, sizeof settings);
    fileclose(fd);
  }
}

}  // namespace kimo
