// The record form and the record block operations.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/status.h"
#include "db/dbfile.h"
#include "support/driver.h"
#include "terminal/screen.h"
#include "ui/lineedit.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using testing::attr;
using testing::dump;
using testing::row;
using testing::RunResult;
using testing::runwith;
using testing::TempDir;
using testing::text;

using Fields = std::vector<std::string>;

// A block: the fields each with its newline, the given tail (bytes that
// stand in the filler), "-" filler, the status byte and a newline.
std::string blockbytes(const Fields& fields, char status = '-', const std::string& tail = "") {
  std::string b;
  for (const std::string& f : fields) b += f + '\n';
  b += tail;
  EXPECT_LE(b.size(), 1022u);
  b.resize(kStatusOffset, kFiller);
  b += status;
  b += '\n';
  return b;
}

struct Block {
  char b[kBlockSize + 1];   // with the zero guard behind the block
  explicit Block(const std::string& bytes) {
    EXPECT_EQ(bytes.size(), 1024u);
    std::memcpy(b, bytes.data(), kBlockSize);
    b[kBlockSize] = 0;
  }
  std::string bytes() const { return std::string(b, kBlockSize); }
};

Fields numbered(const char* stem, int n) {
  Fields out;
  for (int i = 0; i < n; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

// ---- block operations ------------------------------------------------

TEST(RecordBlock, EmptyRecordIsNewlinesFillerAndANewline) {
  for (int n : {1, 3, 16}) {
    SCOPED_TRACE(n);
    Block blk(blockbytes({"old", "text"}, 'D'));
    emptyrecord(blk.b, n);
    std::string expected = std::string(n, '\n') + std::string(1023 - n, '-') + "\n";
    EXPECT_EQ(blk.bytes(), expected);
    EXPECT_EQ(blk.b[kStatusOffset], '-');
  }
  Block three(blockbytes({}));
  emptyrecord(three.b, 3);
  EXPECT_EQ(three.bytes().substr(0, 3), "\n\n\n");
  EXPECT_EQ(three.bytes().substr(3, 1020), std::string(1020, '-'));
  EXPECT_EQ(three.b[1023], '\n');
}

TEST(RecordBlock, GetfieldStopsAtNewlineZeroOrMax) {
  Block blk(blockbytes({"Smith", "John", "", ""}));
  std::memcpy(blk.b + 12, "Jo\0hn\n", 6);
  char out[1100];
  struct Case {
    int offset, max;
    const char* text;
  };
  const Case cases[] = {
      {0, 1024, "Smith"}, {6, 1024, "John"}, {0, 3, "Smi"}, {0, 0, ""},
      {11, 1024, ""},     {12, 1024, "Jo"},  {2, 1024, "ith"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(getfield(blk.b, c.offset, c.max, out), static_cast<int>(std::strlen(c.text)));
    EXPECT_STREQ(out, c.text);
  }
}

TEST(RecordBlock, FieldoffsetCountsNewlinesWithinTheBlock) {
  Block blk(blockbytes({"Smith", "John", ""}));
  EXPECT_EQ(fieldoffset(blk.b, 0), 0);
  EXPECT_EQ(fieldoffset(blk.b, 1), 6);
  EXPECT_EQ(fieldoffset(blk.b, 2), 11);
  EXPECT_EQ(fieldoffset(blk.b, 3), 12);
  // The fourth newline is the block's last byte; no further one is looked for.
  EXPECT_EQ(fieldoffset(blk.b, 4), 1024);
  EXPECT_EQ(fieldoffset(blk.b, 16), 1024);
}

TEST(RecordBlock, PutfieldMovesTheLaterFieldsByTheDifference) {
  struct Case {
    int field;
    const char* text;
    Fields after;
  };
  const Fields before = {"ab", "cd", "ef"};
  const Case cases[] = {
      {1, "WXYZ", {"ab", "WXYZ", "ef"}}, {1, "", {"ab", "", "ef"}},
      {0, "a", {"a", "cd", "ef"}},       {2, "efgh", {"ab", "cd", "efgh"}},
      {2, "", {"ab", "cd", ""}},         {1, "CD", {"ab", "CD", "ef"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Block blk(blockbytes(before, 'D'));
    int oldlength = static_cast<int>(before[c.field].size());
    int diff = putfield(blk.b, fieldoffset(blk.b, c.field), 9, c.text, oldlength);
    EXPECT_EQ(diff, static_cast<int>(std::strlen(c.text)) - oldlength);
    // A shorter field leaves filler behind; the status byte stays.
    EXPECT_EQ(blk.bytes(), blockbytes(c.after, 'D'));
  }
}

TEST(RecordBlock, InsertfieldShiftsAndKeepsStatusAndLastNewline) {
  Block blk(blockbytes({"a", "b", "c"}, 'D'));
  insertfield(blk.b, 1, "new");
  EXPECT_EQ(blk.bytes(), blockbytes({"a", "new", "b", "c"}, 'D'));
  insertfield(blk.b, 4, "end");
  EXPECT_EQ(blk.bytes(), blockbytes({"a", "new", "b", "c", "end"}, 'D'));
  insertfield(blk.b, 0, "");
  EXPECT_EQ(blk.bytes(), blockbytes({"", "a", "new", "b", "c", "end"}, 'D'));
}

TEST(RecordBlock, InsertfieldIntoAFullBlockLosesWhatIsPushedPastTheEnd) {
  // used = 1017 + 1 + 3 + 1 = 1022: no filler at all.
  const std::string big(1017, 'x');
  Block blk(blockbytes({big, "yz", ""}, 'D'));
  insertfield(blk.b, 0, "");
  // The empty third field's newline was pushed onto the status byte.
  EXPECT_EQ(blk.bytes(), blockbytes({"", big, "yz"}, 'D'));
  Block other(blockbytes({big, "yz", ""}, '-'));
  insertfield(other.b, 1, "12345");
  // Nothing behind the new text fits any more: its last character and its
  // newline give way to the status byte and the final newline.
  EXPECT_EQ(other.bytes(), big + "\n1234" + "-\n");
}

TEST(RecordBlock, InsertfieldBehindTheLastNewlineChangesNothing) {
  Block blk(blockbytes({"a", "b", "c"}));
  const std::string before = blk.bytes();
  insertfield(blk.b, 5, "lost");
  EXPECT_EQ(blk.bytes(), before);
}

TEST(RecordBlock, DeletefieldMovesTheRestLeftAndRefillsTheEnd) {
  Block blk(blockbytes({"a", "bb", "c"}, 'D'));
  deletefield(blk.b, 1);
  EXPECT_EQ(blk.bytes(), blockbytes({"a", "c"}, 'D'));
  deletefield(blk.b, 0);
  EXPECT_EQ(blk.bytes(), blockbytes({"c"}, 'D'));
  deletefield(blk.b, 0);
  EXPECT_EQ(blk.bytes(), blockbytes({}, 'D'));

  const std::string big(1017, 'x');
  Block full(blockbytes({"yz", big, ""}, 'D'));
  deletefield(full.b, 0);
  EXPECT_EQ(full.bytes(), blockbytes({big, ""}, 'D'));
}

// ---- the form ---------------------------------------------------------

const char* const kFive[] = {"Name", "Street", "Phone", "Email", "Comment"};
const Key kRecordExits[] = {kEsc, kCtrlR, kCtrlV, kCtrlX, kPgUp, kPgDn, kKeyListEnd};
const Key kEscOnly[] = {kEsc, kKeyListEnd};
const Key kPromptExits[] = {kEnter, kEsc, kKeyListEnd};

struct Labels {
  std::vector<std::string> texts;
  std::vector<const char*> ptrs;
  Labels(const char* stem, int n, int from = 1) {
    for (int i = 0; i < n; ++i) {
      std::string s = stem;
      if (i + from < 10) s += '0';
      texts.push_back(s + std::to_string(i + from));
    }
    for (const std::string& s : texts) ptrs.push_back(s.c_str());
  }
  Lines lines() const { return Lines(ptrs.data(), ptrs.size()); }
};

// The browser's whole status line, as the record editor has the form draw it.
void browserstatus(int record) { showstatus(record, true); }

class Form : public ::testing::Test {
 protected:
  TempDir dir;
  char block[kBlockSize + 1] = {};
  Key result = 0xBEEF;   // stays so when the script ran out inside the form

  struct Call {
    Lines labels = Lines(kFive);
    const Key* exits = kEscOnly;
    int x = -1, y = -1, width = 60;
    int linemode = 0, showonly = 0, statusrecord = -1;
    bool small = false;
    bool mono = false;
    std::function<void()> before = {};
  };

  void load(const std::string& bytes) {
    ASSERT_EQ(bytes.size(), 1024u);
    std::memcpy(block, bytes.data(), kBlockSize);
    block[kBlockSize] = 0;
  }
  std::string bytes() const { return std::string(block, kBlockSize); }

  RunResult run(std::string_view script, const Call& c) {
    result = 0xBEEF;
    return runwith(script, [&] {
      settings.zoommode = c.small ? kOn : kOff;
      settings.colourmode = c.mono ? kOff : kOn;
      applysettings();
      if (c.before) c.before();
      result = editform({.labels = c.labels, .block = block, .exitkeys = c.exits,
                         .width = c.width, .x = c.x, .y = c.y, .linemode = c.linemode != 0,
                         .showonly = c.showonly != 0,
                         .statusline = c.statusrecord != -1 ? browserstatus : nullptr,
                         .statusrecord = c.statusrecord});
    });
  }

  // The field on form row i shows label and value; the cursor's row is the
  // one being edited.
  static void expectrow(int x, int y, int maxname, int i, const std::string& label,
                        const std::string& value) {
    EXPECT_EQ(text(x + 3, y + 1 + i, static_cast<int>(label.size())), label) << dump();
    EXPECT_EQ(attr(x + 3, y + 1 + i), formnameattr);
    EXPECT_EQ(text(x + 3 + maxname, y + 1 + i, 3), " : ");
    EXPECT_EQ(attr(x + 5 + maxname, y + 1 + i), formnameattr);
    EXPECT_EQ(text(x + 6 + maxname, y + 1 + i, static_cast<int>(value.size()) + 1), value + " ");
  }
};

TEST_F(Form, CentredLayoutOnTheLargeScreen) {
  const std::string fifty = "0123456789abcdefghijABCDEFGHIJ0123456789abcdefghij";
  load(blockbytes({"Smith", "Main Street 1", "555", "", fifty}));
  RunResult r = run("", {});
  ASSERT_TRUE(r.scriptdone);
  // Frame columns 9 to 68, rows 9 to 15.
  for (int x : {9, 68})
    for (int y : {9, 15}) EXPECT_EQ(attr(x, y), formframeattr) << x << "," << y;
  EXPECT_EQ(attr(8, 9), 0x07);
  EXPECT_EQ(attr(69, 15), 0x07);
  EXPECT_EQ(attr(9, 8), 0x07);
  EXPECT_EQ(attr(9, 16), 0x07);
  // Labels at column 12, " : " at 19, values from 22, 44 characters wide.
  expectrow(9, 9, 7, 1, "Street", "Main Street 1");
  expectrow(9, 9, 7, 2, "Phone", "555");
  expectrow(9, 9, 7, 3, "Email", "");
  EXPECT_EQ(text(12, 15 - 1, 7), "Comment");
  EXPECT_EQ(attr(16, 10), formframeattr);   // between the label and " : "
  EXPECT_EQ(attr(18, 10), formframeattr);
  EXPECT_EQ(attr(22, 11), fieldattr);
  // A value longer than the value width is cut; two blank columns stay.
  EXPECT_EQ(text(22, 14, 46), fifty.substr(0, 44) + "  ");
  EXPECT_EQ(attr(66, 14), formframeattr);
  // The first field is being edited: 44 cells in the edit colours.
  EXPECT_EQ(text(22, 10, 44), "Smith" + std::string(39, ' '));
  EXPECT_EQ(attr(22, 10), editattr);
  EXPECT_EQ(attr(65, 10), editattr);
  EXPECT_EQ(attr(66, 10), formframeattr);
  EXPECT_EQ(screen.cursorx, 22);
  EXPECT_EQ(screen.cursory, 10);
}

TEST_F(Form, MonochromeFrame) {
  emptyrecord(block, 5);
  run("", {.mono = true});
  EXPECT_EQ(text(9, 9, 1), "\xDA");
  EXPECT_EQ(text(10, 9, 58), std::string(58, '\xC4'));
  EXPECT_EQ(text(68, 9, 1), "\xBF");
  EXPECT_EQ(text(9, 12, 1), "\xB3");
  EXPECT_EQ(text(68, 12, 1), "\xB3");
  EXPECT_EQ(text(9, 15, 1), "\xC0");
  EXPECT_EQ(text(68, 15, 1), "\xD9");
}

TEST_F(Form, PlacementOfFullWidthGivenAndOversizedForms) {
  const char* three[] = {"A", "BB", "CCC"};
  struct Case {
    bool small;
    int x, y, width;
    int left, top, right;   // frame corner and last column
  };
  const Case cases[] = {
      {true, -1, -1, -1, 0, 7, 63},    // full width of the small layout
      {false, -1, -1, -1, 0, 10, 79},  // full width of the large layout
      {false, 7, -1, -1, 0, 10, 79},   // a given x does not count for full width
      {false, 2, 1, 40, 2, 1, 41},     // given corner
      {true, -1, -1, 80, 0, 7, 79},    // wider than the layout: not left of column 0
      {false, -1, 3, 30, 24, 3, 53},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.width));
    emptyrecord(block, 3);
    run("", {.labels = Lines(three), .x = c.x, .y = c.y, .width = c.width, .small = c.small});
    EXPECT_EQ(attr(c.left, c.top), formframeattr);
    EXPECT_EQ(attr(c.right, c.top + 4), formframeattr);
    if (c.right < 79) {
      EXPECT_EQ(attr(c.right + 1, c.top), 0x07);
    }
    if (c.top > 0) {
      EXPECT_EQ(attr(c.left, c.top - 1), 0x07);
    }
    EXPECT_EQ(attr(c.left, c.top + 5), 0x07);
    // Values start at x + 6 + 3; the window is width - 12 cells.
    int valuewidth = c.right - c.left + 1 - 12;
    EXPECT_EQ(screen.cursorx, c.left + 9);
    EXPECT_EQ(screen.cursory, c.top + 1);
    EXPECT_EQ(attr(c.left + 9 + valuewidth - 1, c.top + 1), editattr);
    EXPECT_EQ(attr(c.left + 9 + valuewidth, c.top + 1), formframeattr);
  }
}

TEST_F(Form, SixteenFieldsAreAllShownOnTheLargeLayout) {
  Labels labels("#", 16);
  Fields values = numbered("value ", 16);
  load(blockbytes(values));
  run("Down*15", {.labels = labels.lines(), .width = -1});
  // 18 rows of frame: y = 12 - 9 = 3, rows 3 to 20.
  EXPECT_EQ(attr(0, 3), formframeattr);
  EXPECT_EQ(attr(79, 20), formframeattr);
  EXPECT_EQ(attr(0, 21), 0x07);
  for (int i = 0; i < 16; ++i) expectrow(0, 3, 3, i, labels.texts[i], values[i]);
  EXPECT_EQ(screen.cursory, 19);
  EXPECT_EQ(attr(9, 19), editattr);
}

// 16 fields on the 64 by 18 layout, full width: ten rows, y = 9 - 6 = 3,
// frame rows 3 to 14, values at column 9.
TEST_F(Form, SmallLayoutScrollsTenRows) {
  Labels labels("#", 16);
  Fields values = numbered("v", 16);
  struct Case {
    const char* script;
    int top, current;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"Down*9", 0, 9},
      {"Down*10", 6, 10},           // Down from field 9 shows fields 6 to 15
      {"Down*10 Up*4", 6, 6},
      {"Down*10 Up*5", 0, 5},       // Up from field 6 shows fields 0 to 9 again
      {"Up", 6, 15},                // Up from field 0: field 15, fields 6 to 15
      {"Up Down", 0, 0},            // Down from field 15: back to field 0
      {"^N*10", 6, 10},
      {"Enter*10", 6, 10},
      {"^P", 6, 15},
      {"Up Up*9", 6, 6},
      {"Up Up*10", 0, 5},
      {"PgDn ^R ^X ^V PgUp Down", 0, 1},   // keys the caller does not list stay on the field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    load(blockbytes(values));
    run(c.script, {.labels = labels.lines(), .width = -1, .small = true});
    EXPECT_EQ(attr(0, 3), formframeattr);
    EXPECT_EQ(attr(63, 14), formframeattr);
    EXPECT_EQ(attr(0, 15), 0x07);
    for (int i = 0; i < 10; ++i) expectrow(0, 3, 3, i, labels.texts[c.top + i], values[c.top + i]);
    EXPECT_EQ(screen.cursorx, 9);
    EXPECT_EQ(screen.cursory, 4 + c.current - c.top);
    EXPECT_EQ(attr(9, 4 + c.current - c.top), editattr);
    EXPECT_EQ(bytes(), blockbytes(values));
  }
}

TEST_F(Form, SmallLayoutWithTenFieldsOrFewerDoesNotScroll) {
  Labels labels("#", 10);
  load(blockbytes(numbered("v", 10)));
  run("Up", {.labels = labels.lines(), .width = -1, .small = true});
  // y = 9 - 6 = 3; field 9 on row 13.
  EXPECT_EQ(screen.cursory, 13);
  expectrow(0, 3, 3, 0, "#01", "v0");
}

TEST_F(Form, GrowingAFieldMovesTheUnshownFieldsIntact) {
  Labels labels("#", 12);
  Fields values = numbered("field ", 12);
  load(blockbytes(values));
  run("Down*3 End \" grows longer\" Esc", {.labels = labels.lines(), .width = -1, .small = true});
  EXPECT_EQ(result, kEsc);
  values[3] += " grows longer";
  EXPECT_EQ(bytes(), blockbytes(values));
  // Shrinking field 10, on the second page, leaves filler behind field 11.
  load(blockbytes(values));
  run("Up Up End BS*5 Esc", {.labels = labels.lines(), .width = -1, .small = true});
  values[10] = "fie";
  EXPECT_EQ(bytes(), blockbytes(values));
}

TEST_F(Form, EditsGoIntoTheBlockWhateverKeyEndsTheForm) {
  struct Case {
    const char* script;
    Key key;
    Fields after;
  };
  const Case cases[] = {
      {"\"J\" Enter \"K\" ^X", kCtrlX, {"JSmith", "KJohn", "x"}},
      {"Del Down Down \"y\" PgDn", kPgDn, {"mith", "John", "yx"}},
      {"^U Esc", kEsc, {"", "John", "x"}},
      {"Down End \"ny\" Up \"A\" ^R", kCtrlR, {"ASmith", "Johnny", "x"}},
      {"PgUp", kPgUp, {"Smith", "John", "x"}},
      {"Down ^K ^V", kCtrlV, {"Smith", "", "x"}},
  };
  const char* labels[] = {"Name", "First", "Code"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    load(blockbytes({"Smith", "John", "x"}, 'D'));
    RunResult r = run(c.script, {.labels = Lines(labels), .exits = kRecordExits});
    EXPECT_FALSE(r.scriptdone);
    EXPECT_EQ(result, c.key);
    EXPECT_EQ(bytes(), blockbytes(c.after, 'D'));
  }
}

TEST_F(Form, OneFieldPromptStaysOnItsField) {
  const char* label[] = {"File name"};
  load(blockbytes({"x"}));
  run("\"a\" Down \"b\" ^P \"c\" Up Esc", {.labels = Lines(label), .exits = kPromptExits});
  // Every return to the field starts at its first character.
  EXPECT_EQ(result, kEsc);
  EXPECT_EQ(bytes(), blockbytes({"cbax"}));
  load(blockbytes({""}));
  run("\"name\" Enter", {.labels = Lines(label), .exits = kPromptExits});
  EXPECT_EQ(result, kEnter);
  EXPECT_EQ(bytes(), blockbytes({"name"}));
}

TEST_F(Form, FieldsNeverTakeMoreThan1022Bytes) {
  const char* labels[] = {"A", "B", "C"};
  // An empty three-field block (used 3) takes 1019 typed characters.
  emptyrecord(block, 3);
  run("a*1030 Down b*5 Down c Esc", {.labels = Lines(labels)});
  EXPECT_EQ(result, kEsc);
  EXPECT_EQ(bytes(), blockbytes({std::string(1019, 'a'), "", ""}));
  // Deleting makes room again.
  run("Down Down c Up Up BS End BS BS Down Down d Esc", {.labels = Lines(labels)});
  EXPECT_EQ(bytes(), blockbytes({std::string(1017, 'a'), "", "d"}));

  // With 600 characters in the first field (used 603), the second takes 419.
  load(blockbytes({std::string(600, 'x'), "", ""}));
  run("Down b*500 Up y Esc", {.labels = Lines(labels)});
  EXPECT_EQ(bytes(), blockbytes({std::string(600, 'x'), std::string(419, 'b'), ""}));
}

TEST_F(Form, YankedTextIsCutToTheRoomLeft) {
  const char* labels[] = {"A", "B", "C"};
  // used = 1012 + 3 = 1015: the second field may take 7 characters.
  load(blockbytes({std::string(1012, 'x'), "", ""}));
  run("Down ^Y Enter Esc",
      {.labels = Lines(labels), .before = [] { yankpush("0123456789ABCDEF", 16); }});
  EXPECT_EQ(result, kEsc);
  EXPECT_EQ(bytes(), blockbytes({std::string(1012, 'x'), "0123456", ""}));
  EXPECT_STREQ(yanktext(0), "0123456789ABCDEF");
}

TEST_F(Form, YankRedrawsTheWholeForm) {
  load(blockbytes({"Smith", "Main Street 1", "555", "", "note"}));
  // The empty-list box covers the middle of the form until the key.
  run("Down ^Y", {});
  EXPECT_EQ(text(23, 12, 33), "Yank list is empty -- press [ESC]");
  run("Down ^Y x", {});
  expectrow(9, 9, 7, 2, "Phone", "555");
  EXPECT_EQ(attr(23, 12), fieldattr);
  EXPECT_EQ(attr(20, 12), formnameattr);
  EXPECT_EQ(attr(58, 13), fieldattr);
  EXPECT_EQ(screen.cursory, 11);
  EXPECT_EQ(attr(22, 11), editattr);
  // After a pick from the menu the new value is in the block and on screen.
  load(blockbytes({"Smith", "Main Street 1", "555", "", "note"}));
  run("Down ^Y Enter", {.before = [] { yankpush("Elm Road", 8); }});
  EXPECT_EQ(text(22, 11, 9), "Elm Road ");
  EXPECT_EQ(bytes(), blockbytes({"Smith", "Elm Road", "555", "", "note"}));
}

TEST_F(Form, ShowOnlyDrawsAndReturnsWithoutAKey) {
  load(blockbytes({"Smith", "Main Street 1", "555", "", "note"}));
  RunResult r = run("Esc", {.showonly = 1});
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(r.keysleft, 1u);
  EXPECT_EQ(result, 0);
  expectrow(9, 9, 7, 0, "Name", "Smith");
  EXPECT_EQ(attr(22, 10), fieldattr);   // nothing is being edited
  EXPECT_EQ(screen.x, 9);
  EXPECT_EQ(screen.y, 9);
}

// Records imported or made by hand may hold tabs, backspaces and carriage
// returns: one blank cell each, so no value shifts its row or its neighbours.
TEST_F(Form, ControlBytesInValuesAndLabelsShowAsBlanks) {
  const char* labels[] = {"Na\tme", "Street", "Phone"};
  load(blockbytes({"a\tb\bc\rd", "x\by", "p\rq\t"}));
  run("Down End", {.labels = Lines(labels)});
  // maxname 6: frame at column 9, row 10; labels at 12, " : " at 18,
  // values from 21 on rows 11 to 13.
  EXPECT_EQ(text(12, 11, 9), "Na me  : ") << dump();
  EXPECT_EQ(text(18, 12, 3), " : ");
  EXPECT_EQ(text(21, 11, 8), "a b c d ");
  EXPECT_EQ(attr(21, 11), fieldattr);
  EXPECT_EQ(text(21, 13, 5), "p q  ");
  EXPECT_EQ(text(0, 13, 9), std::string(9, ' '));
  EXPECT_EQ(attr(0, 13), 0x07);
  // The field being edited shows the same cells; End puts the cursor
  // behind its third byte.
  EXPECT_EQ(text(21, 12, 4), "x y ");
  EXPECT_EQ(attr(21, 12), editattr);
  EXPECT_EQ(screen.cursorx, 24);
  EXPECT_EQ(screen.cursory, 12);
  // The bytes themselves are kept.
  run("Down End \"!\" Esc", {.labels = Lines(labels)});
  EXPECT_EQ(bytes(), blockbytes({"a\tb\bc\rd", "x\by!", "p\rq\t"}));
}

// Field names come from a database's header and may be as long as the
// header leaves room for (the filler itself, when a name is missing).
TEST_F(Form, LabelsWiderThanTheFrameAreCutAndEveryValueKeepsAColumn) {
  const std::string filler(900, '-');
  const char* labels[] = {"Name", filler.c_str(), "Phone"};
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "64 by 18" : "80 by 25");
    load(blockbytes({"Smith", "Elm", "555"}));
    RunResult r = run("Down \"R\"", {.labels = Lines(labels), .width = -1, .small = small});
    ASSERT_TRUE(r.scriptdone);
    int w = small ? 64 : 80;
    int top = small ? 7 : 10;                 // H / 2 - 5 / 2
    int maxname = w - 10;                     // the value keeps one column
    EXPECT_EQ(text(3, top + 2, maxname), filler.substr(0, static_cast<size_t>(maxname)));
    EXPECT_EQ(text(3 + maxname, top + 2, 3), " : ");
    EXPECT_EQ(text(3, top + 1, 5), "Name ");
    EXPECT_EQ(text(w - 4, top + 1, 1), "S") << dump();   // one column of each value
    EXPECT_EQ(text(w - 3, top + 1, 3), "   ");
    EXPECT_EQ(attr(w - 1, top + 1), formframeattr);
    // Typing scrolls the one-cell window by one: it shows the next byte.
    EXPECT_EQ(text(w - 4, top + 2, 1), "E");
    EXPECT_EQ(attr(w - 4, top + 2), editattr);
    for (int y = 0; y < kScreenRows; ++y) {
      if (y >= top && y <= top + 4) continue;
      EXPECT_EQ(testing::row(y), std::string(80, ' ')) << "row " << y;
    }
  }
  run("Down \"R\" Esc", {.labels = Lines(labels), .width = -1});
  EXPECT_EQ(bytes(), blockbytes({"Smith", "RElm", "555"}));
}

// A damaged record (fewer newlines than fields) or a template made by hand:
// the last fields end at the status byte, and no edit reaches it.
TEST_F(Form, EditingABlockWithTooFewNewlinesKeepsTheStatusByteAndLastNewline) {
  const char* labels[] = {"A", "B", "C"};
  const char* scripts[] = {"Down ^U Esc", "Down Down ^U Esc", "^U Down ^U Down x Esc",
                           "Down ^Y Enter Esc", "Down End BS*3 Esc"};
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    std::string damaged = "only\n" + std::string(1017, '-') + "D\n";
    load(damaged);
    run(script, {.labels = Lines(labels),
                 .before = [] { yankpush("yanked", 6); }});
    EXPECT_EQ(result, kEsc);
    EXPECT_EQ(block[kStatusOffset], 'D');
    EXPECT_EQ(block[kBlockSize - 1], '\n');
    EXPECT_EQ(block[kBlockSize], 0);
  }
  // The field running into the filler shows only the bytes before the
  // status byte; the fields behind it are empty.
  load(std::string(960, 'x') + "\n" + std::string(61, '-') + "D\n");
  run("", {.labels = Lines(labels), .width = -1});
  EXPECT_EQ(text(7, 12, 62), std::string(61, '-') + " ") << dump();
  EXPECT_EQ(text(7, 13, 70), std::string(70, ' '));
}

// ---- linemode ---------------------------------------------------------

class FormLines : public Form {
 protected:
  Labels labels{"", 16};   // "01" to "16"
  Fields lines = numbered("L", 16);

  Call call(int linemode = 1) {
    return {.labels = labels.lines(), .width = -1, .linemode = linemode};
  }
};

TEST_F(FormLines, InsertingAnEmptyLinePushesTheLastOneOut) {
  for (const char* key : {"^O", "^\\"}) {
    SCOPED_TRACE(key);
    load(blockbytes(lines));
    run(std::string("Down*5 ") + key + " Esc", call());
    EXPECT_EQ(result, kEsc);
    Fields after = lines;
    after.insert(after.begin() + 5, "");
    after.pop_back();
    // The former last line stays behind the sixteenth newline, as filler.
    EXPECT_EQ(bytes(), blockbytes(after, '-', "L15\n"));
  }
  // The form shows the new order: y = 3, values at column 8.
  load(blockbytes(lines));
  run("Down*5 ^O", call());
  expectrow(0, 3, 2, 5, "06", "");
  expectrow(0, 3, 2, 6, "07", "L5");
  expectrow(0, 3, 2, 15, "16", "L14");
  EXPECT_EQ(screen.cursory, 9);
}

TEST_F(FormLines, DeletingALineBringsTheRestUp) {
  load(blockbytes(lines));
  run("Down*5 ^D Esc", call());
  Fields after = lines;
  after.erase(after.begin() + 5);
  after.push_back("");
  EXPECT_EQ(bytes(), blockbytes(after));
  load(blockbytes(lines));
  run("Down*15 ^D ^D Esc", call());
  after = lines;
  after[15] = "";
  EXPECT_EQ(bytes(), blockbytes(after));
  load(blockbytes(lines));
  run("Down*5 ^D", call());
  expectrow(0, 3, 2, 5, "06", "L6");
  expectrow(0, 3, 2, 15, "16", "");
}

TEST_F(FormLines, LineKeysAreIgnoredOutsideLinemode) {
  load(blockbytes(lines));
  run("Down*5 ^O ^\\ ^D Esc", call(0));
  EXPECT_EQ(result, kEsc);
  EXPECT_EQ(bytes(), blockbytes(lines));
}

TEST_F(FormLines, FullBlockKeepsItsStatusByte) {
  // used = 1006 + 16 = 1022: the fields reach the status byte.
  Fields full(16);
  full[0] = std::string(1006, 'x');
  load(blockbytes(full));
  run("^D Esc", call());
  EXPECT_EQ(bytes(), blockbytes(Fields(16)));
  EXPECT_EQ(block[kStatusOffset], '-');

  Fields withlast(16);
  withlast[0] = std::string(1000, 'x');
  withlast[15] = "ABCDEF";
  load(blockbytes(withlast));
  run("Down*3 ^O Esc", call());
  Fields after(16);
  after[0] = std::string(1000, 'x');
  // The pushed-out line lost its newline to the status byte.
  EXPECT_EQ(bytes(), blockbytes(after, '-', "ABCDEF"));
}

TEST_F(FormLines, HelpKeyIsIgnoredInLinemode) {
  load(blockbytes(lines));
  run("F1", call());
  EXPECT_EQ(text(14, 7, 11), std::string(11, ' '));
  EXPECT_EQ(screen.cursory, 4);
}

// ---- the help screen --------------------------------------------------

TEST_F(Form, HelpBoxAtBothLayouts) {
  struct Case {
    bool small;
    int left, top, right, bottom, hintrow;
  };
  for (const Case c : {Case{false, 11, 6, 67, 17, 23}, Case{true, 3, 3, 59, 14, 16}}) {
    SCOPED_TRACE(c.small ? "64 by 18" : "80 by 25");
    emptyrecord(block, 5);
    run("F1", {.small = c.small, .before = [] { showhint(hintrow(), "Form hint"); }});
    EXPECT_EQ(attr(c.left, c.top), helpframeattr);
    EXPECT_EQ(attr(c.right, c.bottom), helpframeattr);
    EXPECT_NE(attr(c.left - 1, c.top), helpframeattr);
    EXPECT_NE(attr(c.right + 1, c.bottom), helpframeattr);
    EXPECT_NE(attr(c.left, c.bottom + 1), helpframeattr);
    int x = c.left + 3, y = c.top + 1;
    EXPECT_EQ(text(x, y, 43), "Editor keys -- [^X] denotes [control] + [X]");
    EXPECT_EQ(attr(x, y), helptextattr);
    EXPECT_EQ(attr(x + 15, y), helpkeyattr);
    EXPECT_EQ(text(x, y + 5, 51), "[^V][^R]   move to next/prev. record (or [PgUp/Dn])");
    EXPECT_EQ(attr(x + 8, y + 5), helptextattr);
    EXPECT_EQ(attr(x + 41, y + 5), helpkeyattr);
    const std::string last = "[^Y]       paste deleted text from clipboard";
    EXPECT_EQ(text(x, y + 9, static_cast<int>(last.size())), last);
    EXPECT_EQ(attr(x + 3, y + 9), helpkeyattr);
    EXPECT_EQ(attr(x + 4, y + 9), helptextattr);
    EXPECT_EQ(text(c.left + 1, y + 1, 10), std::string(10, ' '));
    int hintlen = 21;
    int col = (c.small ? 32 : 40) - 2 - hintlen / 2;
    EXPECT_EQ(text(col, c.hintrow, hintlen + 2), " Press [ESC] to return ");
    // The earlier hint is what the form will show again.
    EXPECT_STREQ(lasthint, "Form hint");
  }
}

TEST_F(Form, AfterHelpTheScreenIsClearedAndTheFormAndHintComeBack) {
  load(blockbytes({"Smith", "Main Street 1", "555", "", "note"}));
  run("Down F1 x", {.before = [] { showhint(hintrow(), "Form hint"); }});
  EXPECT_EQ(attr(0, 0), screenattr);
  EXPECT_EQ(attr(11, 6), screenattr);
  EXPECT_EQ(attr(67, 17), screenattr);
  EXPECT_EQ(text(11, 6, 57), std::string(57, ' '));
  EXPECT_EQ(text(34, 23, 11), " Form hint ");
  expectrow(9, 9, 7, 0, "Name", "Smith");
  expectrow(9, 9, 7, 4, "Comment", "note");
  EXPECT_EQ(screen.cursory, 11);   // still on the second field
  EXPECT_EQ(attr(22, 11), editattr);
}

TEST_F(Form, AfterHelpTheBrowserStatusLineIsShownForARecord) {
  load(blockbytes({"Smith", "Main Street 1", "555", "", "note"}));
  run("F1 x", {.statusrecord = 7, .before = [] { showhint(hintrow(), "Form hint"); }});
  EXPECT_EQ(text(52, 23, 3), "__7");
  EXPECT_EQ(row(23).find("Form hint"), std::string::npos);
  expectrow(9, 9, 7, 1, "Street", "Main Street 1");
}

TEST_F(Form, HelpWithHintBarsOffLeavesTheHintRowAlone) {
  emptyrecord(block, 5);
  run("F1", {.before = [] {
               settings.hintbars = kOff;
    hintbars = false;
               moveto(0, 23);
               putstr("untouched");
             }});
  EXPECT_EQ(text(0, 23, 9), "untouched");
  EXPECT_EQ(text(14, 7, 11), "Editor keys");
}

TEST(EditorHelp, ReturnsZeroAfterOneKeyAndClearsTheSmallLayout) {
  TempDir dir;
  int result = -1;
  RunResult r = runwith("x y", [&] {
    settings.zoommode = kOn;
    applysettings();
    result = editorhelp();
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(r.keysleft, 1u);
  EXPECT_EQ(attr(3, 3), screenattr);
  EXPECT_EQ(text(6, 4, 11), std::string(11, ' '));
  EXPECT_EQ(text(20, 16, 23), " Press [ESC] to return ");   // the hint row stays
}

}  // namespace
}  // namespace kimo
