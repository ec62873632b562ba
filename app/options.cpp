// The options menu: hint bars, expert mode, zoom layout and display mode.
#include "app/options.h"

#include "app/settings.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

// One switch of the settings record with its two labels.
struct OptionEntry {
  // A pointer to member, so a table row names its own byte and optionsmenu needs no separate code
  // for each switch.
  uint8_t Settings::*flag;
  const char* on;
  const char* off;
  Key hotkey;
  const char* hint;
};

const OptionEntry kOptions[] = {
    {.flag = &Settings::hintbars, .on = "Hint bars .......ON   ",
     .off = "Hint bars ...... OFF  ", .hotkey = 'h', .hint = "Show hint bars (like this)"},
    {.flag = &Settings::expertmode, .on = "Expert mode .... ON   ",
     .off = "Expert mode .... OFF  ", .hotkey = 'e', .hint = "Disable warning messages"},
    {.flag = &Settings::zoommode, .on = "Zoom mode ...... ON   ",
     .off = "Zoom mode ...... OFF  ", .hotkey = 'z', .hint = "Enable HP1000CX 64x18 layout"},
    {.flag = &Settings::colourmode, .on = "Display mode ... COLOR",
     .off = "Display mode ... MONO ", .hotkey = 'd', .hint = "Monochrome/color display mode"},
};
constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];

}  // namespace

void optionsmenu() {
  const char* labels[kOptionCount];
  Key hotkeys[kOptionCount];
  const char* hints[kOptionCount];
  // The three lists are filled in table order, so the row that menu returns is also the index into
  // kOptions.
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionEntry& o = kOptions[i];
    labels[i] = settings.*o.flag ? o.on : o.off;
    hotkeys[i] = o.hotkey;
    hints[i] = o.hint;
  }
  int choice = menu(-1, -1, 0, labels, hotkeys, hints, listattr);
  if (choice < 0) return;
  uint8_t& flag = settings.*kOptions[choice].flag;
  // Any non-zero byte counts as on: a 1 read from the settings file shows the ON label, turns to 0
  // here, and comes back as 0xFF on the next flip.
  flag = flag ? kOff : kOn;
  // Has to come before setattr: it sets the look for the new colourmode, and screenattr is then
  // read from the new palette.
  applysettings();
  setattr(screenattr);
  clearscreen();
}

}  // namespace kimo
