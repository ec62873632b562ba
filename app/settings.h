// The settings record and its file. Owned by the application shell:
// loadsettings reads the file, the options menu flips the switches, and
// applysettings hands the record's values to the units that act on them
// (the look to ui/palette.h, expert mode to maint/dbmenu.h, the page size to
// report/output.h, whether the grid follows the window, with KIMO_WINDOW
// from the environment, to terminal/screen.h) and writes the file.
//
// Settings file "KIMO-OPTS": exactly the five bytes of Settings, in order.
#pragma once
#include <cstdint>

namespace kimo {

struct Settings {
  uint8_t hintbars;    // hint bars shown when non-zero
  uint8_t expertmode;  // skip explanations and confirmations of maintenance commands
  uint8_t zoommode;    // 64 by 18 layout when non-zero
  uint8_t colourmode;  // colour palette when non-zero, monochrome when 0
  uint8_t pagesize;    // lines per report page
};
static_assert(sizeof(Settings) == 5);

constexpr const char* kSettingsFile = "KIMO-OPTS";
constexpr uint8_t kOn = 0xFF;
constexpr uint8_t kOff = 0;

extern Settings settings;

// The defaults, then the settings file; the report writer gets the page size
// and its default device "LPT1".
void loadsettings();
// The look, expert mode and the report writer's page size from the record
// (the page size the report writer holds now goes back into the record
// first: the page-size prompt changes it for the rest of the run); parks the
// cursor at the top left corner and writes the settings file.
void applysettings();

}  // namespace kimo
