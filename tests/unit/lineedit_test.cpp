// The line editor: its keys in table order, sideways scrolling, the yank list.
#include "ui/lineedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/settings.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "terminal/screen.h"
#include "terminal/typing.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using testing::attr;
using testing::HostLocale;
using testing::RunResult;
using testing::runwith;
using testing::TempDir;
using testing::text;

constexpr int kX = 5, kY = 3;
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXY";   // 25 characters

struct Edited {
  Key key = 0;        // 0 when the script ran out inside the editor
  int changed = -1;
  std::string text;
  RunResult run;
};

struct Call {
  std::string initial;
  int width = 20;
  int max = 60;
  int linemode = 0;
  std::function<void()> before = {};   // runs on the test screen before the editor
};

class LineEdit : public ::testing::Test {
 protected:
  TempDir dir;

  Edited edit(std::string_view script, const Call& c) {
    Edited out;
    char buffer[1100] = {};
    std::memcpy(buffer, c.initial.data(), c.initial.size());
    out.run = runwith(script, [&] {
      if (c.before) c.before();
      out.key = editline(kX, kY, buffer, c.width, c.max, &out.changed, c.linemode);
    });
    out.text = buffer;
    return out;
  }

  // The window's cells and the cursor's place in it.
  static std::string window(int width) { return text(kX, kY, width); }
  static int cursor() {
    EXPECT_EQ(screen.cursory, kY);
    return screen.cursorx - kX;
  }
};

TEST_F(LineEdit, EditsInEditColoursAndEndsInFieldColoursFromTheFirstCharacter) {
  Edited e = edit("", {.initial = "hello", .width = 10});
  EXPECT_EQ(e.key, 0);
  EXPECT_EQ(window(10), "hello     ");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(attr(kX + i, kY), editattr) << i;
  EXPECT_EQ(attr(kX - 1, kY), 0x07);
  EXPECT_EQ(attr(kX + 10, kY), 0x07);
  EXPECT_EQ(cursor(), 0);

  e = edit("End Enter", {.initial = kAlphabet, .width = 10});
  EXPECT_EQ(e.key, kEnter);
  EXPECT_EQ(e.changed, 0);
  EXPECT_EQ(e.text, kAlphabet);
  EXPECT_EQ(window(10), "ABCDEFGHIJ");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(attr(kX + i, kY), fieldattr) << i;
  EXPECT_EQ(attr(kX + 10, kY), 0x07);
}

TEST_F(LineEdit, CursorMoveBytesOfATextShowAsOneBlankEach) {
  Edited e = edit("End", {.initial = "a\tb\bc\rd", .width = 10});
  EXPECT_EQ(window(11), "a b c d   " + std::string(" "));
  EXPECT_EQ(attr(kX + 10, kY), 0x07);
  EXPECT_EQ(cursor(), 7);
  // Scrolled, the window still holds one cell per byte.
  e = edit("End", {.initial = std::string(12, 'x') + "\t\t\r", .width = 10});
  EXPECT_EQ(window(10), std::string(6, 'x') + "   " + " ");
  EXPECT_EQ(cursor(), 9);
  e = edit("Right \"!\" Enter", {.initial = "\tz", .width = 10});
  EXPECT_EQ(e.text, "\t!z");
  EXPECT_EQ(window(10), " !z       ");
}

TEST_F(LineEdit, EndingKeysDependOnLinemode) {
  struct Case {
    const char* script;
    Key key;
    bool ordinary, line;   // ends editing with linemode 0, nonzero
  };
  const Case cases[] = {
      {"Enter", kEnter, true, true}, {"Esc", kEsc, true, true},   {"Up", kUp, true, true},
      {"Down", kDown, true, true},   {"^N", kCtrlN, true, true},  {"^P", kCtrlP, true, true},
      {"PgUp", kPgUp, true, true},   {"PgDn", kPgDn, true, true}, {"^V", kCtrlV, true, true},
      {"^R", kCtrlR, true, true},    {"^X", kCtrlX, true, true},  {"F1", kF1, true, false},
      {"^O", kCtrlO, false, true},   {"^\\", kCtrlBackslash, false, true},
      {"^D", kCtrlD, false, true},   {"Tab", kTab, false, false}, {"Ins", kIns, false, false},
      {"^C", kCtrlC, false, false},  {"#0", 0, false, false},     {"#400", 400, false, false},
  };
  for (const Case& c : cases) {
    for (int linemode : {0, 1}) {
      SCOPED_TRACE(std::string(c.script) + (linemode ? " linemode" : ""));
      bool ends = linemode ? c.line : c.ordinary;
      Edited e = edit(std::string(c.script) + " Enter", {.initial = "abc", .linemode = linemode});
      EXPECT_EQ(e.key, ends ? c.key : kEnter);
      EXPECT_EQ(e.run.keysleft, ends ? 1u : 0u);
      EXPECT_EQ(e.text, "abc");
      EXPECT_EQ(e.changed, 0);
    }
  }
}

TEST_F(LineEdit, EditingKeys) {
  struct Case {
    const char* initial;
    const char* script;
    int max;
    const char* text;
    int changed;
  };
  const Case cases[] = {
      {"", "\"abc\"", 60, "abc", 1},
      {"xyz", "\"a\"", 60, "axyz", 1},          // the cursor starts at the beginning
      {"xyz", "End \"a\"", 60, "xyza", 1},
      {"xyz", "^E \"a\"", 60, "xyza", 1},
      {"xyz", "Right \"a\"", 60, "xayz", 1},
      {"xyz", "^F ^F ^B \"a\"", 60, "xayz", 1},
      {"xyz", "End Home \"a\"", 60, "axyz", 1},
      {"xyz", "End ^A \"a\"", 60, "axyz", 1},
      {"xyz", "Left \"a\"", 60, "axyz", 1},     // Left at the start does nothing
      {"xyz", "End Right ^F \"a\"", 60, "xyza", 1},
      {"xyz", "Home End Left Left Left Left", 60, "xyz", 0},
      {"xyz", "BS", 60, "xyz", 0},              // Backspace at the start
      {"xyz", "End BS", 60, "xy", 1},
      {"xyz", "Right BS", 60, "yz", 1},
      {"xyz", "Del", 60, "yz", 1},
      {"xyz", "DEL", 60, "yz", 1},
      {"xyz", "Right Right DEL", 60, "xy", 1},
      {"xyz", "End DEL Del", 60, "xyz", 0},     // DEL at the end neither deletes nor types
      {"xyz", "^U", 60, "", 1},
      {"xyz", "^U \"q\"", 60, "q", 1},
      {"xyz", "Right ^K", 60, "x", 1},
      {"xyz", "Right ^K \"q\"", 60, "xq", 1},
      {"xyz", "End ^K", 60, "xyz", 1},          // nothing cut, still a change
      {"", "^U", 60, "", 1},
      {"", "^K", 60, "", 1},
      {"abc", "End \"defgh\"", 5, "abcde", 1},
      {"abcde", "\"z\" End \"z\"", 5, "abcde", 0},
      {"abcde", "BS End BS \"zz\"", 5, "abcdz", 1},
      {"", "\"a\"", 0, "", 0},
      {"", "#128 #255 #32", 60, "\x80\xFF ", 1},
      {"", "Tab ^C #31 #0 #256 #400 Ins", 60, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " / " + c.script);
    Edited e = edit(std::string(c.script) + " Esc", {.initial = c.initial, .max = c.max});
    EXPECT_EQ(e.key, kEsc);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.changed, c.changed);
  }
}

// A character code page 437 lacks is measured against the room the text has
// left (max less its length) at the moment it is typed.
TEST_F(LineEdit, TypedTransliterationsEnterWhereTheyFitAndRingWhereNot) {
  HostLocale host("C.UTF-8");
  struct Case {
    const char* initial;
    const char* script;
    int max;
    const char* text;
    long bells;
  };
  const Case cases[] = {
      {"ab", "End u\"€\"", 5, "abEUR", 0},
      {"ab", "u\"€\"", 5, "EURab", 0},            // at the cursor, like any typed key
      {"ab", "End u\"€\"", 4, "ab", 1},
      {"ab", "End u\"Ø€\"", 4, "abO", 1},          // O leaves one place
      {"ab", "End u\"ł\"", 3, "abl", 0},
      {"ab", "End u\"Ø\"", 2, "ab", 1},
      {"ab", "End u\"é\"", 2, "ab", 0},            // an own byte: ignored silently
      {"ab", "End u\"é£\"", 4, "ab\x82\x9C", 0},
      {"", "u\"漢x\"", 60, "x", 1},
      {"ab", "End BS u\"€\"", 4, "aEUR", 0},       // Backspace made room
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " / " + c.script);
    Edited e = edit(std::string(c.script) + " Esc", {.initial = c.initial, .max = c.max});
    EXPECT_EQ(e.key, kEsc);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.run.bells, c.bells);
    EXPECT_EQ(e.run.keysleft, 0u);
  }
  // The box of an empty yank list reads outside the text: "Ø" enters nothing
  // there (as "O" it would close the box), and x closes it.
  Edited e = edit("^Y u\"Ø\" x", {.initial = "keep", .max = 60});
  EXPECT_EQ(e.key, kCtrlY);
  EXPECT_EQ(e.text, "keep");
  EXPECT_EQ(e.run.keysleft, 0u);
  EXPECT_EQ(e.run.bells, 0);
  EXPECT_EQ(typingroom, -1);
}

TEST_F(LineEdit, ScrollsSideways) {
  struct Case {
    std::string initial;
    int width;
    const char* script;
    std::string text;     // the text afterwards
    std::string shown;    // the window's cells
    int cursor;           // column of the cursor in the window
  };
  const std::string twelve = "ABCDEFGHIJKL";
  const Case cases[] = {
      // End on a 25-character text in a window of 10: characters 16 to 24.
      {kAlphabet, 10, "End", kAlphabet, "QRSTUVWXY ", 9},
      {kAlphabet, 10, "^E", kAlphabet, "QRSTUVWXY ", 9},
      {"", 10, "\"abcdefghi\"", "abcdefghi", "abcdefghi ", 9},
      // The 10th character scrolls by one, every further one by one more.
      {"", 10, "\"abcdefghij\"", "abcdefghij", "bcdefghij ", 9},
      {"", 10, "\"abcdefghijk\"", "abcdefghijk", "cdefghijk ", 9},
      {kAlphabet, 10, "Right*9", kAlphabet, "ABCDEFGHIJ", 9},
      {kAlphabet, 10, "Right*10", kAlphabet, "BCDEFGHIJK", 9},
      {kAlphabet, 10, "^F*12", kAlphabet, "DEFGHIJKLM", 9},
      {kAlphabet, 10, "End Left*9", kAlphabet, "QRSTUVWXY ", 0},
      {kAlphabet, 10, "End Left*10", kAlphabet, "PQRSTUVWXY", 0},
      {kAlphabet, 10, "End ^B*11", kAlphabet, "OPQRSTUVWX", 0},
      {kAlphabet, 10, "End Home", kAlphabet, "ABCDEFGHIJ", 0},
      {kAlphabet, 10, "Right*12 ^A", kAlphabet, "ABCDEFGHIJ", 0},
      // Backspace on the first shown character scrolls back by five.
      {kAlphabet, 10, "End Left*9 BS", "ABCDEFGHIJKLMNOQRSTUVWXY", "LMNOQRSTUV", 4},
      // ... but not below the start of the text.
      {twelve, 10, "End Left*9 BS", "ABDEFGHIJKL", "ABDEFGHIJK", 2},
      // A window narrower than the step keeps the cursor inside it.
      {"ABCDEFGHIJ", 3, "End Left*2 BS", "ABCDEFGIJ", "FGI", 2},
      {kAlphabet, 10, "End BS", "ABCDEFGHIJKLMNOPQRSTUVWX", "QRSTUVWX  ", 8},
      {kAlphabet, 10, "End ^U", "", "          ", 0},
      {kAlphabet, 10, "End Left*5 ^K", "ABCDEFGHIJKLMNOPQRST", "QRST      ", 4},
      {kAlphabet, 10, "Right*12 Del", "ABCDEFGHIJKLNOPQRSTUVWXY", "DEFGHIJKLN", 9},
      {kAlphabet, 1, "End", kAlphabet, " ", 0},
      {kAlphabet, 1, "Right Right", kAlphabet, "C", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial + " / " + std::to_string(c.width) + " / " + c.script);
    Edited e = edit(c.script, {.initial = c.initial, .width = c.width});
    EXPECT_EQ(e.key, 0);   // still editing
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(window(c.width), c.shown);
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(attr(kX + c.width - 1, kY), editattr);
    EXPECT_EQ(attr(kX + c.width, kY), 0x07);
  }
}

TEST_F(LineEdit, CutTextsGoToTheFrontOfTheYankList) {
  edit("^U", {.initial = "first"});
  ASSERT_EQ(yankcount(), 1);
  EXPECT_STREQ(yanktext(0), "first");
  edit("Right Right ^K", {.initial = "second", .before = [] { yankpush("older", 5); }});
  ASSERT_EQ(yankcount(), 2);
  EXPECT_STREQ(yanktext(0), "cond");
  EXPECT_STREQ(yanktext(1), "older");
  // Empty cuts store nothing, though they count as changes.
  Edited e = edit("End ^K ^U ^U Enter", {.initial = "third", .before = [] { yankpush("older", 5); }});
  EXPECT_EQ(e.changed, 1);
  ASSERT_EQ(yankcount(), 2);
  EXPECT_STREQ(yanktext(0), "third");
  EXPECT_STREQ(yanktext(1), "older");
}

TEST_F(LineEdit, YankListKeepsTheLastEightNewestFirstAcrossEditorCalls) {
  runwith("^U Enter ^U Enter ^U Enter ^U Enter ^U Enter ^U Enter ^U Enter ^U Enter ^U Enter", [] {
    for (int i = 1; i <= 9; ++i) {
      char buffer[32];
      std::strcpy(buffer, ("text " + std::to_string(i)).c_str());
      int changed = 0;
      EXPECT_EQ(editline(kX, kY, buffer, 20, 30, &changed, 0), kEnter);
      EXPECT_EQ(changed, 1);
    }
  });
  ASSERT_EQ(yankcount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(std::string(yanktext(i)), "text " + std::to_string(9 - i));
}

TEST_F(LineEdit, YankWithAnEmptyListShowsTheBoxAndReturnsCtrlY) {
  Edited e = edit("^Y", {.initial = "keep"});
  EXPECT_EQ(e.key, 0);   // waiting for the key that closes the box
  // 33 characters, centred: box columns 20 to 58, rows 11 to 13.
  EXPECT_EQ(text(23, 12, 33), "Yank list is empty -- press [ESC]");
  EXPECT_EQ(attr(23, 12), msgtextattr);
  EXPECT_EQ(attr(20, 11), msgframeattr);
  EXPECT_EQ(attr(58, 13), msgframeattr);
  EXPECT_EQ(attr(19, 11), 0x07);
  EXPECT_EQ(attr(59, 13), 0x07);

  e = edit("\"a\" ^Y x", {.initial = "keep"});
  EXPECT_EQ(e.key, kCtrlY);
  EXPECT_EQ(e.text, "akeep");
  EXPECT_EQ(e.changed, 1);
  e = edit("^Y Space", {.initial = "keep"});
  EXPECT_EQ(e.key, kCtrlY);
  EXPECT_EQ(e.text, "keep");
  EXPECT_EQ(e.changed, 0);
  EXPECT_EQ(e.run.keysleft, 0u);
}

void pushtwo() {
  yankpush("alpha", 5);
  yankpush("bravo charlie", 13);
}

TEST_F(LineEdit, YankMenuStandsAtTheRightEdgeNewestFirst) {
  struct Case {
    bool small;
    int left;   // W - 13 - 4
  };
  for (const Case c : {Case{false, 63}, Case{true, 47}}) {
    SCOPED_TRACE(c.small ? "64 by 18" : "80 by 25");
    Edited e = edit("^Y", {.initial = "xyz", .before = [&] {
                             settings.zoommode = c.small ? kOn : kOff;
                             applysettings();
                             pushtwo();
                           }});
    EXPECT_EQ(e.key, 0);
    int right = c.left + 16;   // the last column of the layout
    EXPECT_EQ(right, c.small ? 63 : 79);
    EXPECT_EQ(attr(c.left, 0), menuframeattr);
    EXPECT_EQ(attr(right, 3), menuframeattr);
    EXPECT_EQ(attr(c.left - 1, 0), 0x07);
    EXPECT_EQ(attr(c.left, 4), 0x07);
    EXPECT_EQ(text(c.left + 2, 1, 13), "bravo charlie");
    EXPECT_EQ(attr(c.left + 2, 1), menubarattr);
    EXPECT_EQ(text(c.left + 2, 2, 5), "alpha");
    EXPECT_EQ(attr(c.left + 2, 2), menuitemattr);
    const char* hint = "Select text to yank back, [ENTER] = copy, [ESC] = cancel";
    int len = static_cast<int>(std::strlen(hint));
    int hintcol = (c.small ? 32 : 40) - 2 - len / 2;
    EXPECT_EQ(text(hintcol, c.small ? 16 : 23, len + 2), " " + std::string(hint) + " ");
    EXPECT_EQ(attr(hintcol, c.small ? 16 : 23), msgtextattr);
  }
}

TEST_F(LineEdit, YankReplacesTheWholeTextAndLeavesTheListAsItWas) {
  struct Case {
    const char* script;
    const char* text;
    int changed;
  };
  const Case cases[] = {
      {"End ^Y Enter", "bravo charlie", 1},
      {"Right ^Y Down Enter", "alpha", 1},
      {"^Y Up Right", "alpha", 1},
      {"^Y Esc", "xyz", 0},
      {"^Y Left", "xyz", 0},
      {"^Y a b :", "xyz", 0},          // no hot keys in the yank menu
      {"\"q\" ^Y Esc", "qxyz", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Edited e = edit(c.script, {.initial = "xyz", .before = pushtwo});
    EXPECT_EQ(e.key, kCtrlY);
    EXPECT_EQ(e.run.keysleft, 0u);
    EXPECT_EQ(e.text, c.text);
    EXPECT_EQ(e.changed, c.changed);
    ASSERT_EQ(yankcount(), 2);
    EXPECT_STREQ(yanktext(0), "bravo charlie");
    EXPECT_STREQ(yanktext(1), "alpha");
  }
}

TEST_F(LineEdit, LongYankTextIsShownCutAndBroughtBackWhole) {
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
  auto push = [&] { yankpush(forty.c_str(), 40); };
  edit("^Y", {.initial = "", .before = push});
  // 32 shown characters: the menu starts at column 80 - 32 - 4.
  EXPECT_EQ(text(46, 1, 32), forty.substr(0, 32));
  EXPECT_EQ(text(78, 1, 1), " ");
  EXPECT_EQ(attr(78, 1), menuframeattr);
  EXPECT_EQ(attr(44, 0), menuframeattr);
  EXPECT_EQ(attr(43, 0), 0x07);

  Edited e = edit("^Y Enter", {.initial = "", .before = push});
  EXPECT_EQ(e.text, forty);
  EXPECT_EQ(e.changed, 1);
}

TEST_F(LineEdit, YankTextLongerThanMaxIsCutToMax) {
  const std::string forty = "0123456789abcdefghijABCDEFGHIJ0123456789";
  Edited e = edit("^Y Enter", {.initial = "xyz", .max = 10,
                               .before = [&] { yankpush(forty.c_str(), 40); }});
  EXPECT_EQ(e.key, kCtrlY);
  EXPECT_EQ(e.text, "0123456789");
  EXPECT_EQ(e.changed, 1);
  EXPECT_EQ(std::string(yanktext(0)), forty);   // the list keeps the whole text
  e = edit("^Y Enter", {.initial = "xyz", .max = 0, .before = [&] { yankpush(forty.c_str(), 40); }});
  EXPECT_EQ(e.text, "");
}

// The yank list on its own.
class YankList : public ::testing::Test {
 protected:
  void SetUp() override { resetyank(); }
  void TearDown() override { resetyank(); }
};

TEST_F(YankList, TextsAreCutTo255AndEmptyOnesAreNotStored) {
  std::string long300(300, 'x');
  long300[254] = 'E';
  yankpush(long300.c_str(), 300);
  ASSERT_EQ(yankcount(), 1);
  EXPECT_EQ(std::string(yanktext(0)), long300.substr(0, 255));
  yankpush("abc", 0);
  yankpush("abc", -3);
  EXPECT_EQ(yankcount(), 1);
  yankpush("abcdef", 2);
  ASSERT_EQ(yankcount(), 2);
  EXPECT_STREQ(yanktext(0), "ab");
}

TEST_F(YankList, StoreOf1024BytesDropsTheOldest) {
  // Each 253-character text takes 255 bytes: four take 1020.
  std::string t[6];
  for (int i = 0; i < 6; ++i) t[i] = std::string(253, static_cast<char>('a' + i));
  for (int i = 0; i < 4; ++i) yankpush(t[i].c_str(), 253);
  ASSERT_EQ(yankcount(), 4);
  // One character more takes 3 bytes: 1023 still fits.
  yankpush("z", 1);
  ASSERT_EQ(yankcount(), 5);
  // Another: 1026 does not; the oldest goes.
  yankpush("y", 1);
  ASSERT_EQ(yankcount(), 5);
  EXPECT_STREQ(yanktext(0), "y");
  EXPECT_STREQ(yanktext(1), "z");
  EXPECT_EQ(std::string(yanktext(2)), t[3]);
  EXPECT_EQ(std::string(yanktext(4)), t[1]);
  // A text of 255 characters (257 bytes) pushes out as many as needed: 771
  // + 257 does not fit, 516 + 257 does.
  std::string big(255, 'B');
  yankpush(big.c_str(), 255);
  ASSERT_EQ(yankcount(), 5);
  EXPECT_EQ(std::string(yanktext(0)), big);
  EXPECT_STREQ(yanktext(1), "y");
  EXPECT_STREQ(yanktext(2), "z");
  EXPECT_EQ(std::string(yanktext(3)), t[3]);
  EXPECT_EQ(std::string(yanktext(4)), t[2]);
}

TEST_F(YankList, AtMostEightTexts) {
  for (int i = 0; i < 12; ++i) {
    std::string s(1, static_cast<char>('a' + i));
    yankpush(s.c_str(), 1);
  }
  ASSERT_EQ(yankcount(), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(std::string(yanktext(i)), std::string(1, 'l' - i));
  // Four 255-character texts never fit with four more: 4 * 257 = 1028.
  std::string big(255, 'B');
  for (int i = 0; i < 4; ++i) yankpush(big.c_str(), 255);
  EXPECT_EQ(yankcount(), 3);
}

}  // namespace
}  // namespace kimo
