// The keys real terminals send reach the program as its key codes: control
// keys in raw mode, Backspace and Delete, the cursor keys in the escape
// sequences of xterm, tmux, screen, rxvt and the Linux console, and typed
// UTF-8 text in code page 437: a character the code page lacks as its
// transliteration where the text has room for it, else the bell.
#include <string>

#include "tests/support/dbbytes.h"
#include "tests/support/opendatabase.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

using KeyboardTest = E2eTest;

// The one-line prompt of the opening menu's "Create new Database" and
// "Open database": label "Title" in a centred 60-column form, the value
// from column 20 of row 12.
constexpr int kPromptX = 20, kPromptY = 12;

TEST_F(KeyboardTest, CreatesADatabaseTypedThroughTheRealKeyboard) {
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  s->keys("n");
  ASSERT_TRUE(s->waitfortext(12, 12, "Title")) << s->dump();

  // ^Y reaches the editor (the yank list is still empty); ^S must not stop
  // the output and ^C and ^\ must not signal: the editor ignores them like
  // any other control key it has no use for. (^Z suspends; DisplayTest.)
  s->keys("C-y");
  ASSERT_TRUE(s->waitforanywhere("Yank list is empty -- press [ESC]")) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waituntil([&] {
    for (int y = 0; y < 25; ++y)
      if (s->row(y).find("Yank list") != std::string::npos) return false;
    return s->text(12, 12, 5) == "Title";
  })) << s->dump();
  s->keys("C-s");
  s->type("PHONX");
  ASSERT_TRUE(s->waitfortext(kPromptX, kPromptY, "PHONX")) << s->dump();
  s->keys("BSpace");
  s->type("E");
  s->keys("C-q C-c C-o");
  s->bytes("\x1c");
  ASSERT_TRUE(s->waitfortext(kPromptX, kPromptY, "PHONE ")) << s->dump();
  s->keys("Enter");

  // The field names: a 40-column form of "#01" to "#16", values from column 28.
  ASSERT_TRUE(s->waitfortext(22, 4, "#01 : ")) << s->dump();
  EXPECT_EQ(s->text(22, 19, 3), "#16");
  s->type("Nxme");
  s->keys("Left Left Left DC");
  s->type("a");
  ASSERT_TRUE(s->waitfortext(28, 4, "Name ")) << s->dump();
  s->keys("Down");
  s->type("nom");
  s->keys("Home");
  s->type("Pr\u00E9");   // é is 0x82 in code page 437
  ASSERT_TRUE(s->waitfortext(28, 5, "Pr\u00E9nom ")) << s->dump();
  s->keys("Up");
  ASSERT_TRUE(s->waituntil([&] { return s->cursorx() == 28 && s->cursory() == 4; })) << s->dump();
  s->keys("Down Down");
  ASSERT_TRUE(s->waituntil([&] { return s->cursory() == 6; })) << s->dump();
  s->keys("Escape");

  // The new, empty database opens at once; giving up its menu closes it.
  ASSERT_TRUE(s->waitforanywhere("Close database      [C]")) << s->dump();
  EXPECT_EQ(readfile("PHONE.db"), headerblock("PHONE", {"Name", "Pr\x82nom"}, 0, 1));
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  EXPECT_EQ(readfile("PHONE.db"), headerblock("PHONE", {"Name", "Pr\x82nom"}, 0, 1));
}

// One editing step in the prompt: the keys (raw bytes as a terminal sends
// them) and the text the field shows afterwards.
struct Edit {
  const char* what;
  const char* before;   // typed first
  const char* raw;      // then these bytes
  const char* after;    // then this is typed
  const char* shows;
};

constexpr Edit kEdits[] = {
    {"Home as tmux and the Linux console send it", "ab", "\x1b[1~", "X", "Xab"},
    {"Home as rxvt sends it", "ab", "\x1b[7~", "X", "Xab"},
    {"Home as xterm sends it in application mode", "ab", "\x1bOH", "X", "Xab"},
    {"Home as xterm sends it in normal mode", "ab", "\x1b[H", "X", "Xab"},
    {"End as tmux sends it", "ab", "\x1b[1~\x1b[4~", "Y", "abY"},
    {"End as rxvt sends it", "ab", "\x1b[1~\x1b[8~", "Y", "abY"},
    {"End as xterm sends it in application mode", "ab", "\x1b[1~\x1bOF", "Y", "abY"},
    {"End as xterm sends it in normal mode", "ab", "\x1b[1~\x1b[F", "Y", "abY"},
    {"Left in normal mode", "ac", "\x1b[D", "b", "abc"},
    {"Left in application mode", "ac", "\x1bOD", "b", "abc"},
    {"Right in both modes", "abc", "\x1b[H\x1b[C\x1bOC", "X", "abXc"},
    {"Delete", "abc", "\x1b[H\x1b[3~", "", "bc"},
    {"^V ends the line like a field key, so typing starts again in front", "ab", "\x16", "X", "Xab"},
    {"Backspace as DEL, the terminal's erase character", "abc", "\x7f", "", "ab"},
    {"Backspace as ^H", "abc", "\x08", "", "ab"},
    {"an unknown sequence (Ctrl-Right) is not Esc and types nothing", "ab", "\x1b[1;5C", "c", "abc"},
    {"a character code page 437 lacks is its transliteration", "a", "\xe2\x82\xac", "b", "aEURb"},
    {"a character with no transliteration enters nothing", "a", "\xe6\xbc\xa2", "b", "ab"},
    {"Greek and box-drawing letters of code page 437 are taken", "", "\xce\xb1\xe2\x94\x80", "", "\u03B1\u2500"},
};

TEST_F(KeyboardTest, TerminalKeySequencesEditTheLine) {
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  s->keys("o");
  ASSERT_TRUE(s->waitfortext(12, 12, "Title")) << s->dump();
  for (const Edit& e : kEdits) {
    SCOPED_TRACE(e.what);
    s->keys("C-u");
    s->type(e.before);
    s->bytes(e.raw);
    s->type(e.after);
    std::string want = std::string(e.shows) + "    ";
    EXPECT_TRUE(s->waitfortext(kPromptX, kPromptY, want)) << s->dump();
    EXPECT_EQ(s->text(12, 12, 5), "Title") << "left the prompt";
  }

  // F1 in the variants of xterm, rxvt and the Linux console: the editor's help.
  for (const char* f1 : {"\x1bOP", "\x1b[11~", "\x1b[[A"}) {
    s->bytes(f1);
    EXPECT_TRUE(s->waitforanywhere("Editor keys")) << s->dump();
    s->keys("Space");
    EXPECT_TRUE(s->waitfortext(12, 12, "Title")) << s->dump();
  }

  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

// Text typed into the new record's form of a database of three fields
// (Name, Street, City: values from column 21 of rows 11 to 13), what the
// form shows of it and what the record stores.
struct Typed {
  const char* what;
  const char* typed;
  std::string stored;
  const char* shows;
  int bells;
};

const Typed kTyped[] = {
    {"O stroke, which code page 437 lacks", "\u00D8rsted", "Orsted", "Orsted", 0},
    {"L stroke", "\u0141ukasz", "Lukasz", "Lukasz", 0},
    {"e diaeresis, 0x89 of the code page", "Zo\u00EB", "Zo\x89", "Zo\u00EB", 0},
    {"u umlaut, 0x81", "M\u00FCller", "M\x81ller", "M\u00FCller", 0},
    {"the euro sign", "5 \u20AC", "5 EUR", "5 EUR", 0},
    {"e acute and the pound sign, 0x82 and 0x9C", "Caf\u00E9 \u00A33", "Caf\x82 \x9C" "3",
     "Caf\u00E9 \u00A33", 0},
    {"a Han character, which has no transliteration", "Ka\u6F22nji", "Kanji", "Kanji", 1},
};

TEST_F(KeyboardTest, TypedTextBeyondTheCodePageIsStoredAsCodePage437) {
  writedatabase("t", {"Name", "Street", "City"}, {{"Aaa", "", ""}});
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "t"));
  ASSERT_TRUE(waitforcounts(*s, 1, 1, 0)) << s->dump();
  int records = 1;
  for (const Typed& t : kTyped) {
    SCOPED_TRACE(t.what);
    int bells = s->bells();
    s->keys("IC");
    ASSERT_TRUE(s->waitfortext(12, 11, "Name   : ")) << s->dump();
    s->type(t.typed);
    EXPECT_TRUE(s->waitfortext(21, 11, std::string(t.shows) + " ")) << s->dump();
    s->keys("Escape");
    ++records;
    ASSERT_TRUE(s->waitfortext(55, 23, statuscounts(0, records, 0).substr(3, 6))) << s->dump();
    EXPECT_EQ(fileblock("t.db", records), recordblock({t.stored, "", ""}));
    EXPECT_EQ(s->bells() - bells, t.bells);
  }
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

// The key field of a record whose notes leave it room for two characters
// more (the form lets a field grow to 1022 less the bytes the fields use).
// The edit form of two fields (Key, Notes) shows the values from column 20.
TEST_F(KeyboardTest, ACharacterThatDoesNotFitRingsTheBellAndEntersNothing) {
  const std::string notes(1016, 'n');
  writedatabase("t", {"Key", "Notes"}, {{"k", notes}});
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "t"));
  ASSERT_TRUE(waitforcounts(*s, 1, 1, 0)) << s->dump();
  s->keys("Enter");
  ASSERT_TRUE(s->waitfortext(12, 11, "Key   : k ")) << s->dump();
  s->keys("End");
  s->type("\u20AC");   // EUR in two places
  ASSERT_TRUE(s->waituntil([&] { return s->bells() == 1; })) << s->dump();
  s->type("\u0141");   // L
  ASSERT_TRUE(s->waitfortext(20, 11, "kL ")) << s->dump();
  s->type("\u20AC");   // in one place
  ASSERT_TRUE(s->waituntil([&] { return s->bells() == 2; })) << s->dump();
  s->type("\u00F3");   // o acute, 0xA2 of the code page, fills the field
  ASSERT_TRUE(s->waitfortext(20, 11, "kL\u00F3 ")) << s->dump();
  // e acute has a byte of its own: the full field ignores it silently, as
  // it ignores any printable key.
  s->type("\u00E9");
  s->keys("Escape");
  ASSERT_TRUE(s->waituntil([&] { return s->text(12, 11, 3) != "Key"; })) << s->dump();
  std::string expected = "kL\xA2\n" + notes + "\n";
  expected.resize(1022, '-');
  expected += "-\n";
  EXPECT_TRUE(fileblock("t.db", 1) == expected);
  EXPECT_EQ(s->bells(), 2);
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

// Outside a text a character code page 437 lacks enters nothing and rings
// nothing: as its transliteration it would be a command (l the limited view,
// O the options, s a selection, c closing the database, o opening one).
TEST_F(KeyboardTest, CharactersTheCodePageLacksAreNoCommandsOutsideAText) {
  copyexamples();
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "Addresses"));
  ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  // l stroke, O stroke, s acute, the euro sign, a Han character; then End,
  // which the browser takes only if none of them opened anything.
  s->type("\u0142\u00D8\u015B\u20AC\u6F22");
  s->keys("End");
  ASSERT_TRUE(waitforcounts(*s, 25, 25, 0)) << s->dump();
  // The main menu: c with a cedilla is no c, and "Close database" is still
  // to be chosen.
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Close database      [C]")) << s->dump();
  s->type("\u00E7\u0107");   // c cedilla (0x87 of the code page), c acute
  s->keys("c");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  // The opening menu: OE (a transliteration) opens nothing; q quits.
  s->type("\u0152\u00D8");
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
  EXPECT_EQ(s->bells(), 0);
}

// Which byte is Backspace is the terminal's erase character, whatever the
// terminal description says (tmux-256color names DEL): with erase set to ^H,
// ^H erases backwards and DEL is the program's other Delete key.
TEST_F(KeyboardTest, TheEraseCharacterOfTermiosIsBackspace) {
  TmuxOptions o;
  o.launcher = {"sh", "-c", "stty erase '^H' && exec \"$@\"", "sh"};
  auto s = start(o);
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  s->keys("o");
  ASSERT_TRUE(s->waitfortext(12, 12, "Title")) << s->dump();
  s->type("abcd");
  s->bytes("\x08");
  ASSERT_TRUE(s->waitfortext(kPromptX, kPromptY, "abc    ")) << s->dump();
  s->keys("Home");
  s->bytes("\x7f");
  ASSERT_TRUE(s->waitfortext(kPromptX, kPromptY, "bc    ")) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

// One move of the browser's bar: from Home (or from End, when fromend), the
// bytes a terminal sends for a key, and the current record afterwards.
struct Move {
  const char* what;
  bool fromend;
  const char* raw;
  int current;
};

// The sample database has 25 records and the list 16 rows: PgDn from the
// first record makes record 16 the top and current one.
constexpr Move kMoves[] = {
    {"Down in normal mode", false, "\x1b[B", 2},
    {"Down in application mode", false, "\x1bOB", 2},
    {"^N", false, "\x0e", 2},
    {"Up in normal mode", true, "\x1b[A", 24},
    {"Up in application mode", true, "\x1bOA", 24},
    {"^P", true, "\x10", 24},
    {"PgDn as xterm, tmux, screen and the Linux console send it", false, "\x1b[6~", 16},
    {"^F", false, "\x06", 16},
    {"PgUp as xterm, tmux, screen and the Linux console send it", true, "\x1b[5~", 1},
    {"^B", true, "\x02", 1},
    {"End as tmux, screen and the Linux console send it", false, "\x1b[4~", 25},
    {"End as rxvt sends it", false, "\x1b[8~", 25},
    {"End as xterm sends it in application mode", false, "\x1bOF", 25},
    {"End as xterm sends it in normal mode", false, "\x1b[F", 25},
    {"^E", false, "\x05", 25},
    {"Home as tmux, screen and the Linux console send it", true, "\x1b[1~", 1},
    {"Home as rxvt sends it", true, "\x1b[7~", 1},
    {"Home as xterm sends it in application mode", true, "\x1bOH", 1},
    {"Home as xterm sends it in normal mode", true, "\x1b[H", 1},
    {"^A", true, "\x01", 1},
};

TEST_F(KeyboardTest, TerminalKeySequencesMoveTheBrowserBar) {
  copyexamples();
  auto s = start();
  ASSERT_TRUE(toopeningmenu(*s)) << s->dump();
  ASSERT_TRUE(askopen(*s, "Addresses"));
  ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  for (const Move& m : kMoves) {
    SCOPED_TRACE(m.what);
    s->keys(m.fromend ? "End" : "Home");
    ASSERT_TRUE(waitforcounts(*s, m.fromend ? 25 : 1, 25, 0)) << s->dump();
    s->bytes(m.raw);
    EXPECT_TRUE(waitforcounts(*s, m.current, 25, 0)) << s->dump();
  }

  // Ins and Delete in the Linux console's, xterm's and tmux's form: the new
  // record's form (given up empty), and the delete question (cancelled).
  s->keys("Home");
  s->bytes("\x1b[2~");
  EXPECT_TRUE(s->waitforanywhere("Enter new record, [PGDN] = next, [ESC] = done")) << s->dump();
  s->keys("Escape");
  EXPECT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  s->bytes("\x1b[3~");
  EXPECT_TRUE(s->waitforanywhere("Delete the selected record?")) << s->dump();
  s->keys("Escape");
  EXPECT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  ASSERT_TRUE(quitfrombrowser(*s)) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0);
}

}  // namespace
}  // namespace kimo::testing
