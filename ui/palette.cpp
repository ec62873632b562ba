// The palette table, the frame characters and the layout size.
#include "ui/palette.h"

#include <cstring>

namespace kimo {

// Holds the attributes, frame bytes and blank or framed rows that drawing code reads. applylook
// fills them: it copies one column of kPalette into palette, picks the frame bytes, rebuilds both
// rows and sets the layout size. Until its first run the attributes are zero and the rows are
// empty strings.
uint8_t palette[kPaletteSize];
uint8_t framechars[6];
char blankrow[81];
char framerow[81];
bool hintbars = true;

// Rows must stand in the order of Colour, because applylook copies by position and never looks at
// the name: row 4 gives menubarattr 0x6F or 0x07.
const PaletteEntry kPalette[kPaletteSize] = {
    {"screenattr", 0x1F, 0x07},
    {"alarmattr", 0x4E, 0x70},
    {"menuframeattr", 0x30, 0x70},
    {"menuitemattr", 0x3F, 0x70},
    {"menubarattr", 0x6F, 0x07},
    {"menumoreattr", 0x3B, 0x07},
    {"msgframeattr", 0x60, 0x70},
    {"msgtextattr", 0x6F, 0x70},
    {"choiceframeattr", 0x30, 0x70},
    {"choicetextattr", 0x3F, 0x70},
    {"choicebarattr", 0x6F, 0x07},
    {"formframeattr", 0x70, 0x70},
    {"formnameattr", 0x74, 0x70},
    {"fieldattr", 0x70, 0x70},
    {"editattr", 0x6F, 0x07},
    {"panelattr", 0x70, 0x07},
    {"listattr", 0x78, 0x07},
    {"headingattr", 0x74, 0x07},
    {"currentattr", 0x6F, 0x70},
    {"taggedattr", 0x7B, 0x07},
    {"bannerattr", 0x30, 0x70},
    {"titletextattr", 0x1B, 0x70},
    {"titlenoteattr", 0x13, 0x07},
    {"helpframeattr", 0x30, 0x70},
    {"helptextattr", 0x3F, 0x70},
    {"helpkeyattr", 0x3E, 0x70},
    {"currenttaggedattr", 0x6B, 0x70},
    {"currentmarkattr", 0x7F, 0x70},
    {"limitedattr", 0x7B, 0x07},
};

namespace {
constexpr uint8_t kMonoFrames[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
}  // namespace

// Frames, rows and layout size keep their values here.
void resetpalette() {
  std::memset(palette, 0, sizeof palette);
  hintbars = true;
}

void applylook(bool colour, bool zoom, bool hints) {
  for (int i = 0; i < kPaletteSize; ++i) palette[i] = colour ? kPalette[i].colour : kPalette[i].mono;
  for (int i = 0; i < 6; ++i) framechars[i] = colour ? ' ' : kMonoFrames[i];
  std::memset(blankrow, ' ', 80);
  blankrow[80] = 0;
  // Needs framechars[4] from the loop above: blanks in colour, 0xC4 in monochrome.
  std::memset(framerow, framechars[4], 80);
  framerow[80] = 0;
  screencols = zoom ? 64 : 80;
  screenrows = zoom ? 18 : 25;
  hintbars = hints;
}

}  // namespace kimo
