// The look of every screen: the palette of 29 attributes (a colour and a
// monochrome column, one table indexed by Colour), the frame characters and
// the rows built from them, the layout size and the hint-bar switch. Set by
// applylook, which the shell calls whenever its settings change; every unit
// that draws reads them and none changes them.
#pragma once
#include <cstdint>

#include "terminal/screen.h"

namespace kimo {

enum class Colour : uint8_t {
  screen, alarm, menuframe, menuitem, menubar, menumore, msgframe, msgtext,
  choiceframe, choicetext, choicebar, formframe, formname, field, edit, panel,
  list, heading, current, tagged, banner, titletext, titlenote, helpframe,
  helptext, helpkey, currenttagged, currentmark, limited,
  count
};
constexpr int kPaletteSize = static_cast<int>(Colour::count);

// The attributes in force, indexed by Colour.
extern uint8_t palette[kPaletteSize];

constexpr int colourindex(Colour c) { return static_cast<int>(c); }

// The attributes under the names the screens use.
inline uint8_t& screenattr = palette[colourindex(Colour::screen)];
inline uint8_t& alarmattr = palette[colourindex(Colour::alarm)];
inline uint8_t& menuframeattr = palette[colourindex(Colour::menuframe)];
inline uint8_t& menuitemattr = palette[colourindex(Colour::menuitem)];
inline uint8_t& menubarattr = palette[colourindex(Colour::menubar)];
inline uint8_t& menumoreattr = palette[colourindex(Colour::menumore)];
inline uint8_t& msgframeattr = palette[colourindex(Colour::msgframe)];
inline uint8_t& msgtextattr = palette[colourindex(Colour::msgtext)];
inline uint8_t& choiceframeattr = palette[colourindex(Colour::choiceframe)];
inline uint8_t& choicetextattr = palette[colourindex(Colour::choicetext)];
inline uint8_t& choicebarattr = palette[colourindex(Colour::choicebar)];
inline uint8_t& formframeattr = palette[colourindex(Colour::formframe)];
inline uint8_t& formnameattr = palette[colourindex(Colour::formname)];
inline uint8_t& fieldattr = palette[colourindex(Colour::field)];
inline uint8_t& editattr = palette[colourindex(Colour::edit)];
inline uint8_t& panelattr = palette[colourindex(Colour::panel)];
inline uint8_t& listattr = palette[colourindex(Colour::list)];
inline uint8_t& headingattr = palette[colourindex(Colour::heading)];
inline uint8_t& currentattr = palette[colourindex(Colour::current)];
inline uint8_t& taggedattr = palette[colourindex(Colour::tagged)];
inline uint8_t& bannerattr = palette[colourindex(Colour::banner)];
inline uint8_t& titletextattr = palette[colourindex(Colour::titletext)];
inline uint8_t& titlenoteattr = palette[colourindex(Colour::titlenote)];
inline uint8_t& helpframeattr = palette[colourindex(Colour::helpframe)];
inline uint8_t& helptextattr = palette[colourindex(Colour::helptext)];
inline uint8_t& helpkeyattr = palette[colourindex(Colour::helpkey)];
inline uint8_t& currenttaggedattr = palette[colourindex(Colour::currenttagged)];
inline uint8_t& currentmarkattr = palette[colourindex(Colour::currentmark)];
inline uint8_t& limitedattr = palette[colourindex(Colour::limited)];

// One row of the palette table: the attribute's name and its two values.
struct PaletteEntry {
  const char* name;
  uint8_t colour;
  uint8_t mono;
};
extern const PaletteEntry kPalette[kPaletteSize];   // indexed by Colour

// Frame characters: top left, top right, bottom left, bottom right,
// horizontal, vertical. Blanks in colour, single lines in monochrome.
extern uint8_t framechars[6];
extern char blankrow[81];
extern char framerow[81];

// Hint bars are drawn only while this is on (ui/text.h, showhint).
extern bool hintbars;

// The palette column, the frames and the layout size (80 by 25, or 64 by 18
// with zoom) for the given modes, with hint bars on or off.
void applylook(bool colour, bool zoom, bool hints);

void resetpalette();

}  // namespace kimo
