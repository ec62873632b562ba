// The settings record, the palette, the frame characters and the layout
// size. Owned by the application shell: loadsettings and applysettings set
// them, the options menu flips the switches and calls applysettings again,
// the page-size prompt changes pagesize. Every part that draws reads them.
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
extern char outputdevice[257];   // default report device, "LPT1" at every start

// Layout size: 80 by 25, or 64 by 18 in zoom mode.
extern int screencols;
extern int screenrows;

// Frame characters: top left, top right, bottom left, bottom right,
// horizontal, vertical. Blanks in colour, single lines in monochrome.
extern uint8_t framechars[6];
extern char blankrow[81];
extern char framerow[81];

// The palette: 29 attributes, colour or monochrome column.
extern uint8_t screenattr, alarmattr, menuframeattr, menuitemattr, menubarattr, menumoreattr;
extern uint8_t msgframeattr, msgtextattr, choiceframeattr, choicetextattr, choicebarattr;
extern uint8_t formframeattr, formnameattr, fieldattr, editattr, panelattr, listattr;
extern uint8_t headingattr, currentattr, taggedattr, bannerattr, titletextattr, titlenoteattr;
extern uint8_t helpframeattr, helptextattr, helpkeyattr, currenttaggedattr, currentmarkattr;
extern uint8_t limitedattr;

struct PaletteEntry {
  const char* name;
  uint8_t* attr;
  uint8_t colour;
  uint8_t mono;
};
extern const PaletteEntry kPalette[29];

// Puts every unit's state back to its start-up values, sets the defaults
// and reads the settings file.
void loadsettings();
// Palette, frames, rows and layout from the switches; parks the cursor at
// the top left corner and writes the settings file.
void applysettings();

}  // namespace kimo
