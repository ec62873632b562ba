// The title screen with its block-letter banner, and the licence screen.
#include "app/title.h"

#include <iterator>

#include "app/version.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

// "Kimo" in letters seven rows high; every 'X' is one coloured cell.
constexpr const char* kBanner[] = {
    "   XX    XX   XX                            ",
    "   XX   XX                                  ",
    "   XX  XX     XX   XXXXXXXXX     XXXXXX     ",
    "   XXXXX      XX   XX  XX  XX   XX    XX    ",
    "   XX  XX     XX   XX  XX  XX   XX    XX    ",
    "   XX   XX    XX   XX  XX  XX   XX    XX    ",
    "   XX    XX   XX   XX  XX  XX    XXXXXX     ",
};

constexpr const char* kVersionWord = "Version ";
constexpr const char* kTitleNotice = "(c) 2026 the Kimo authors - free software";
constexpr const char* kPlatform = "PC/CX Version";
constexpr const char* kPressEnter = "Press [ENTER]";

// The licence: the same text as the LICENSE file.
constexpr const char* kLicenseHeading = "";
constexpr const char* kLicenseNotice = "Kimo card file database -- Copyright (c) 2026 the Kimo authors";
constexpr const char* kLicenseGrant[] = {
    "Permission is granted, free of charge, to any person who obtains a",
    "copy of this program and its accompanying files (the \"Software\"),",
    "to deal in the Software without restriction, including the rights",
    "to use, copy, modify, merge, publish, distribute, sublicense and/or",
    "sell copies of the Software, and to let the persons to whom the",
    "Software is given do the same, on the following condition: the",
    "above copyright notice and this permission notice shall be included",
    "in all copies or substantial portions of the Software.",
};
constexpr const char* kLicenseWarranty[] = {
    "The Software is provided \"as is\", without warranty of any kind,",
    "express or implied, including but not limited to the warranties of",
    "merchantability, fitness for a particular purpose and",
    "noninfringement. In no event shall the authors or copyright holders",
    "be liable for any claim, damages or other liability, whether in an",
    "action of contract, tort or otherwise, arising from, out of or in",
    "connection with the Software or its use or other dealings in it.",
    "",
    "Kimo keeps your data in plain files in the current folder. Keep",
    "backup copies of the files you value: the authors cannot restore",
    "lost or damaged data.",
};
// showlicense loops to 8 and 11 and places its rows by these counts, so a text with more or fewer
// lines fails to compile until both are adjusted.
static_assert(std::size(kLicenseGrant) == 8 && std::size(kLicenseWarranty) == 11);

constexpr const char* kFullScreen = "[please switch to full screen mode to view the license]";

// The column that centres text within the layout, the remainder dropped.
int centred(const char* text) { return screencols / 2 - 1 - slength(text) / 2; }

void putat(int x, int y, const char* text) {
  moveto(x, y);
  putstr(text);
}

}  // namespace

// Each cell is a space, so only the background of its attribute shows. The attribute of the last
// cell stays set, so titlescreen has to choose its text attribute afterwards.
void drawbanner(int column, int row, const char* pattern) {
  moveto(column, row);
  for (; *pattern; ++pattern) {
    setattr(*pattern == 'X' ? bannerattr : screenattr);
    putch(' ');
  }
}

void titlescreen() {
  // The banner is 44 cells wide: from column 17 it ends at 60, and from column 9 at 52, inside the
  // 64 columns of the zoom layout.
  int x = screencols < kScreenCols ? 9 : 17;
  // With 18 rows, starting at 2 puts the platform line on row 14 and the key prompt on 16;
  // starting at 5 would put the platform line on 17, below the prompt.
  int y = screencols < kScreenCols ? 2 : 5;
  setattr(screenattr);
  clearscreen();
  // A row added to kBanner needs this bound raised as well, and the y offsets of the lines below
  // moved down.
  for (int i = 0; i < 7; ++i) drawbanner(x, y + i, kBanner[i]);
  setattr(titletextattr);
  putat(x + 17, y + 8, kVersionWord);
  putstr(kVersion);
  putat(x + 5, y + 10, kTitleNotice);
  // The text has 13 characters, so centred gives 40 - 1 - 6 = 33 on 80 columns and 32 - 1 - 6 = 25
  // on 64.
  putat(centred(kPlatform), y + 12, kPlatform);
  setattr(titlenoteattr);
  putat(centred(kPressEnter), screenrows - 2, kPressEnter);
  getkey();
}

void showlicense() {
  setattr(screenattr);
  clearscreen();
  putat(2, 1, kLicenseHeading);
  putat(2, 2, kLicenseNotice);
  for (int i = 0; i < 8; ++i) putat(2, 4 + i, kLicenseGrant[i]);
  // The grant fills rows 4 to 11, row 12 stays blank, and the warranty runs from 13 to 23, just
  // above the prompt on row 24.
  for (int i = 0; i < 11; ++i) putat(2, 13 + i, kLicenseWarranty[i]);
  setattr(msgtextattr);
  // The 13 characters end at column 78, one short of the last column of an 80-column row.
  putat(66, 24, kPressEnter);
  // Written last, at the top left corner, which a narrower layout still shows.
  if (screencols < kScreenCols) putat(0, 0, kFullScreen);
  getkey();
  setattr(screenattr);
  clearscreen();
}

}  // namespace kimo
