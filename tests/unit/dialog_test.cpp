// The dialogs: two-button question, error boxes, prompt and file-name prompt.
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "db/records.h"
#include "support/driver.h"
#include "support/layout.h"
#include "support/scripts.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/form.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {
namespace {

using testing::attr;
using testing::dump;
using testing::exists;
using testing::runcleared;
using testing::smalllayout;
using testing::TempDir;
using testing::text;
using testing::typed;
using testing::writefile;

// At 27 characters, with three columns of frame and margin on either side, this question makes a
// box 33 columns wide. The geometry tests below rest on that length.
constexpr const char* kDeleteQuestion = "Delete the selected record?";

// ---- choose ---------------------------------------------------------------

struct ChooseCase {
  const char* keys;
  // The button highlighted at the start: 0 is the first, 1 the second.
  int initial;
  // 1 for the first button, 0 for the second, -1 when Esc or ':' leaves the question. This runs
  // opposite to initial: Enter with initial 0 gives 1.
  int result;
};

TEST(Choose, KeysGiveTheirResults) {
  // A button's first letter answers at once, in upper or lower case and whatever is highlighted:
  // "D" with initial 1 still gives 1. Tab wraps, so Tab Tab Enter from 0 is back on the first
  // button and gives 1.
  const ChooseCase cases[] = {
      {"d", 0, 1},           {"D", 1, 1},         {"c", 0, 0},
      {"C", 0, 0},           {"Enter", 0, 1},     {"Enter", 1, 0},
      {"Tab Enter", 0, 0},   {"Tab Tab Enter", 0, 1}, {"Right Enter", 0, 0},
      {"Left Enter", 1, 1},  {"Esc", 0, -1},      {":", 1, -1},
      {"Up Down x q 7 Enter", 0, 1},   // ignored keys leave the highlight alone
      {"Up Down Enter", 1, 0},
  };
  for (const ChooseCase& c : cases) {
    TempDir dir;
    // No answer of choose has this value, so it survives when the script runs out before choose
    // returns.
    int result = -99;
    auto run = runcleared(c.keys, [&] {
      result = choose(-1, -1, c.initial, kDeleteQuestion, "Delete", "Cancel");
    });
    EXPECT_EQ(result, c.result) << c.keys << " initial " << c.initial;
    // A question closed too early would leave the rest of the script unread, which the result
    // alone might not show.
    EXPECT_EQ(run.keysleft, 0u) << c.keys;
  }
}

TEST(Choose, CentredBoxOnTheFullLayout) {
  TempDir dir;
  // The run ends while choose is still waiting for a key, so the box stays on the screen to be
  // examined.
  runcleared("", [] { choose(-1, -1, 0, kDeleteQuestion, "Delete", "Cancel"); });
  // Frame columns 23 to 55, rows 9 to 13.
  for (int x = 23; x <= 55; ++x) {
    EXPECT_EQ(attr(x, 9), choiceframeattr) << x;
    EXPECT_EQ(attr(x, 13), choiceframeattr) << x;
  }
  for (int y = 9; y <= 13; ++y) {
    EXPECT_EQ(attr(23, y), choiceframeattr) << y;
    EXPECT_EQ(attr(55, y), choiceframeattr) << y;
  }
  // The cells just outside the left, right and bottom edges keep the plain screen colour, which
  // pins the size of the box from outside as well.
  EXPECT_EQ(attr(22, 10), screenattr);
  EXPECT_EQ(attr(56, 10), screenattr);
  EXPECT_EQ(attr(30, 14), screenattr);
  EXPECT_EQ(text(26, 10, 27), kDeleteQuestion);
  EXPECT_EQ(attr(26, 10), choicetextattr);
  EXPECT_EQ(text(26, 12, 6), "Delete");
  EXPECT_EQ(text(47, 12, 6), "Cancel");
  // The second button ends under the question's last character.
  EXPECT_EQ(47 + 5, 26 + 26);
  // The highlight covers the label from its first to its last character, columns 26 to 31 for
  // "Delete"; the other button has the colours of the question.
  EXPECT_EQ(attr(26, 12), choicebarattr);
  EXPECT_EQ(attr(31, 12), choicebarattr);
  EXPECT_EQ(attr(47, 12), choicetextattr);
  // The cursor rests on the corner of the frame, so the highlighted button is told by its colour
  // and not by the cursor.
  EXPECT_EQ(screen.cursorx, 23);
  EXPECT_EQ(screen.cursory, 9);
}

TEST(Choose, SecondButtonHighlightedAndBothPlainAfterwards) {
  TempDir dir;
  // The frame is 29 + 6 = 35 columns wide, 22 to 56. The question ends in column 53, and so does
  // "Cancel", which therefore starts at 48.
  runcleared("", [] { choose(-1, -1, 1, "Really pack the database now?", "Pack", "Cancel"); });
  // Q = 29: x = 39 - 17 = 22.
  EXPECT_EQ(text(25, 12, 4), "Pack");
  EXPECT_EQ(attr(25, 12), choicetextattr);
  EXPECT_EQ(text(48, 12, 6), "Cancel");
  EXPECT_EQ(attr(48, 12), choicebarattr);

  int result = -99;
  // Two Tabs bring the highlight back to the second button before Esc. The box is still drawn
  // after choose has returned, but neither button may look selected then.
  runcleared("Tab Tab Esc", [&] {
    result = choose(-1, -1, 1, "Really pack the database now?", "Pack", "Cancel");
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(attr(25, 12), choicetextattr);
  EXPECT_EQ(attr(48, 12), choicetextattr);
  EXPECT_EQ(attr(53, 12), choicetextattr);
}

TEST(Choose, CentredBoxOnTheSmallLayout) {
  TempDir dir;
  runcleared("", [] {
    // The layout has to change before choose runs, because the centre is worked out from it: 31 -
    // 33 / 2 = 15 for the left column here, against 39 - 16 = 23 on the full layout.
    smalllayout();
    choose(-1, -1, 0, kDeleteQuestion, "Delete", "Cancel");
  });
  EXPECT_EQ(attr(15, 6), choiceframeattr);
  EXPECT_EQ(attr(14, 6), screenattr);
  EXPECT_EQ(attr(15, 5), screenattr);
  EXPECT_EQ(attr(47, 10), choiceframeattr);
  EXPECT_EQ(attr(48, 10), screenattr);
  EXPECT_EQ(text(18, 7, 27), kDeleteQuestion);
  EXPECT_EQ(text(18, 9, 6), "Delete");
  EXPECT_EQ(text(39, 9, 6), "Cancel");
}

TEST(Choose, GivenPositionIsTheFrameCorner) {
  TempDir dir;
  // Column 2 and row 3 replace the centring. The 16-character question gives a frame of 22
  // columns, so the far corner is column 23, row 7, and "Cancel" ends under the question's end in
  // column 20.
  runcleared("", [] { choose(2, 3, 0, "Merge databases?", "Merge", "Cancel"); });
  EXPECT_EQ(attr(2, 3), choiceframeattr);
  EXPECT_EQ(attr(2 + 16 + 5, 3 + 4), choiceframeattr);
  EXPECT_EQ(text(5, 4, 16), "Merge databases?");
  EXPECT_EQ(text(5, 6, 5), "Merge");
  EXPECT_EQ(text(15, 6, 6), "Cancel");
}

TEST(Choose, TheProgramsQuestionsAnswerToTheirInitials) {
  struct Question {
    const char* question;
    const char* first;
    const char* second;
    int initial;
    const char* keys;
    int result;
  };
  // Where the second choice is the harmless one, initial is 1 and a bare Enter gives 0; the first
  // button then needs its letter or a move. The letters follow the labels, so "s" picks "Select
  // all" in one question and "S" picks "Skip" in another.
  const Question questions[] = {
      {"About to delete ___ tagged records.", "Delete", "Cancel", 0, "Enter", 1},
      {"No criteria have been specified", "Select all", "Never mind", 1, "s", 1},
      {"No criteria have been specified", "Unselect all", "Never mind", 1, "u", 1},
      {"No criteria have been specified", "Select all", "Never mind", 1, "Enter", 0},
      {"Remove this field anyway?", "Remove", "Cancel", 1, "r", 1},
      {"Remove this field anyway?", "Remove", "Cancel", 1, "Enter", 0},
      {"Merge databases?", "Merge", "Cancel", 0, "m", 1},
      {"Include header with field names?", "Include", "Skip", 1, "S", 0},
      {"Include header with field names?", "Include", "Skip", 1, "i", 1},
  };
  for (const Question& q : questions) {
    TempDir dir;
    int result = -99;
    runcleared(q.keys, [&] { result = choose(-1, -1, q.initial, q.question, q.first, q.second); });
    EXPECT_EQ(result, q.result) << q.question << " / " << q.keys;
  }
}

// ---- errorbox and openerror -------------------------------------------------

TEST(ErrorBox, ShowsTheTextAndClosesOnAnyKey) {
  TempDir dir;
  int result = -99;
  // An ordinary letter is enough to close this box, although the hint row names ESC; openerror is
  // stricter.
  auto run = runcleared("x", [&] { result = errorbox("Page size out of range"); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run.keysleft, 0u);
  // 22 characters: frame columns 25 to 52, rows 11 to 13; the box stays.
  EXPECT_EQ(attr(25, 11), msgframeattr);
  EXPECT_EQ(attr(52, 13), msgframeattr);
  EXPECT_EQ(attr(53, 12), screenattr);
  EXPECT_EQ(text(28, 12, 22), "Page size out of range");
  EXPECT_EQ(attr(28, 12), msgtextattr);
  EXPECT_EQ(text(33, 23, 13), " Press [ESC] ");
  EXPECT_EQ(attr(34, 23), msgtextattr);
}

TEST(OpenError, EveryCodeHasItsMessage) {
  // Codes without a text of their own, here 3, -9 and also 0, fall back to "Unknown error" and do
  // not fail.
  const std::pair<int, const char*> cases[] = {
      {-1, "Could not open file"},     {-2, "Magic match failed"},
      {-3, "Invalid database header"}, {-4, "Corrupt index"},
      {-5, "File creation failed"},    {3, "Unknown error"},
      {-9, "Unknown error"},           {0, "Unknown error"},
  };
  for (const auto& [code, message] : cases) {
    // openmessage supplies the text that openerror draws, so the string is checked on its own
    // first and then on the screen.
    EXPECT_STREQ(openmessage(code), message);
    TempDir dir;
    int result = -99;
    auto run = runcleared("Esc", [&] { result = openerror(code); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(run.keysleft, 0u);
    // The widest line, "Press [ESC] to continue", centres the box: frame
    // columns 25 to 53, rows 10 to 14.
    std::string line(message);
    // The message starts at the left text column of the box, 25 + 3 = 28, and is not centred on
    // its own line.
    EXPECT_EQ(text(28, 11, static_cast<int>(line.size())), line) << code;
    EXPECT_EQ(text(28, 12, 23), std::string(23, ' '));
    EXPECT_EQ(text(28, 13, 23), "Press [ESC] to continue");
    EXPECT_EQ(attr(28, 13), msgtextattr);
    EXPECT_EQ(attr(25, 10), msgframeattr);
    EXPECT_EQ(attr(53, 14), msgframeattr);
    EXPECT_EQ(attr(54, 12), screenattr);
  }
}

// The refusal of a database that another program has open for changes is
// wider than the box's last line: the box grows around it, centred.
TEST(OpenError, InUseShowsItsMessageWhole) {
  EXPECT_STREQ(openmessage(kErrInUse), "The database is in use by another program");
  TempDir dir;
  auto run = runcleared("Esc", [&] { openerror(kErrInUse); });
  EXPECT_EQ(run.keysleft, 0u);
  // 41 characters, centred: the text from column 19, the frame around it.
  EXPECT_EQ(text(18, 11, 43), " The database is in use by another program ") << dump();
  // 41 + 6 = 47 columns of frame: the left edge is 39 - 47 / 2 = 16 and the right edge 16 + 46 =
  // 62.
  EXPECT_EQ(attr(16, 11), msgframeattr);
  EXPECT_EQ(attr(62, 11), msgframeattr);
  // The last line keeps to the same left column as the message, 19, even though it is now the
  // shorter of the two.
  EXPECT_EQ(text(19, 13, 23), "Press [ESC] to continue") << dump();
}

TEST(OpenError, OnlyEscOrColonClosesIt) {
  for (const char* closer : {"Esc", ":"}) {
    TempDir dir;
    // The five keys in front of the closer must be swallowed without effect. If one of them closed
    // the box, the keys behind it would remain and keysleft would not be 0.
    std::string script = std::string("Enter x Left Down Space ") + closer;
    int result = -99;
    auto run = runcleared(script, [&] { result = openerror(-2); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(run.keysleft, 0u);
  }
  TempDir dir;
  auto run = runcleared("Enter x", [] { openerror(-2); });
  EXPECT_TRUE(run.scriptdone);   // still waiting
}

TEST(OpenError, ClearsTheHintBar) {
  TempDir dir;
  runcleared("", [] {
    // This hint stands in the row before the error appears; openerror has to blank it, where
    // errorbox puts a hint of its own.
    showhint(hintrow(), "Some hint that was showing");
    openerror(-1);
  });
  EXPECT_EQ(testing::row(23), std::string(80, ' '));
  EXPECT_EQ(attr(30, 23), screenattr);
}

// ---- prompt -------------------------------------------------------------------

TEST(Prompt, InitialTextIsReturnedUnchangedByEnter) {
  TempDir dir;
  int result = 0;
  char answer[300] = {};
  runcleared("Enter", [&] {
    result = prompt("Output device", "Enter the output device name", workbuffer, "LPT1");
    // The answer is the first field of the buffer handed to prompt, ended by a newline and not by
    // a zero. getfield copies at most 256 characters and adds the zero.
    getfield(workbuffer, 0, 256, answer);
  });
  // -1 means that Enter confirmed the answer and 0 that Esc gave it up, so a caller can't treat a
  // negative result as an error.
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(answer, "LPT1");
}

TEST(Prompt, FormGeometryOnBothLayouts) {
  TempDir dir;
  runcleared("", [] {
    prompt("Output device", "Enter the output device name", workbuffer, "LPT1");
  });
  // Frame columns 9 to 68, rows 11 to 13; label at 12, text at 9 + 6 + 13.
  EXPECT_EQ(attr(9, 11), formframeattr);
  EXPECT_EQ(attr(68, 13), formframeattr);
  EXPECT_EQ(attr(69, 12), screenattr);
  EXPECT_EQ(attr(8, 12), screenattr);
  EXPECT_EQ(text(12, 12, 16), "Output device : ");
  EXPECT_EQ(attr(12, 12), formnameattr);
  EXPECT_EQ(text(28, 12, 4), "LPT1");
  EXPECT_EQ(attr(28, 12), editattr);
  // The window is 60 - 13 - 9 = 38 columns wide.
  EXPECT_EQ(attr(28 + 37, 12), editattr);
  // Column 66 is the first behind the window, 28 + 38, and shows the frame colour again.
  EXPECT_EQ(attr(28 + 38, 12), formframeattr);
  EXPECT_EQ(text(24, 23, 30), " Enter the output device name ");

  runcleared("", [] {
    smalllayout();
    // Without an initial text the field starts out empty. The label "Title" has 5 characters, and
    // the form is again 60 columns wide: 31 - 30 = 1 for its left edge.
    prompt("Title", "Enter title of database to open", workbuffer, nullptr);
  });
  EXPECT_EQ(attr(1, 8), formframeattr);
  EXPECT_EQ(attr(60, 10), formframeattr);
  EXPECT_EQ(attr(0, 9), screenattr);
  EXPECT_EQ(attr(61, 9), screenattr);
  EXPECT_EQ(text(4, 9, 8), "Title : ");
}

TEST(Prompt, TypedAnswerAndEsc) {
  TempDir dir;
  int result = 0;
  char answer[300] = {};
  runcleared("\"PHONE\" Enter", [&] {
    result = prompt("Title", "Enter title of database to open", workbuffer, nullptr);
    getfield(workbuffer, 0, 256, answer);
  });
  EXPECT_EQ(result, -1);
  EXPECT_STREQ(answer, "PHONE");

  // Overwrites the -1 of the first run, so that the 0 below must come from the second prompt.
  result = 99;
  runcleared("\"PHONE\" Esc", [&] {
    result = prompt("Title", "Enter title of database to open", workbuffer, nullptr);
  });
  EXPECT_EQ(result, 0);

  runcleared("Enter", [&] {
    result = prompt("Locate", "Enter key (first field) of desired record", workbuffer, nullptr);
  });
  EXPECT_EQ(result, -1);
  // Enter on an empty field still returns -1; a caller tells this from a real answer by the
  // newline at the start of the buffer.
  EXPECT_EQ(workbuffer[0], '\n');   // an empty answer
}

// ---- askfilename --------------------------------------------------------------

constexpr const char* kDbHint = "Enter a title for the new database";
// 45 characters; the message box in the geometry test below is measured from this length.
constexpr const char* kDbExists = "A database with the given name already exists";

struct AskResult {
  // Stays -99 when the script ends inside askfilename, that is, while it waits for a key.
  int result = -99;
  std::string dest;
  testing::RunResult run;
};

// Runs askfilename once under the given script and collects what it returned, what it stored as
// the name and how the script ended.
AskResult ask(const std::string& script, const char* ext = ".db",
              const char* message = kDbExists) {
  AskResult a;
  // Room for the longest name, 256 characters, and its closing zero. Cleared first, so it reads as
  // an empty string if nothing was stored.
  char dest[257] = {};
  a.run = runcleared(script, [&] { a.result = askfilename("Title", kDbHint, message, ext, dest); });
  a.dest = dest;
  return a;
}

TEST(AskFilename, NewNameGoesAheadAtOnce) {
  TempDir dir;
  AskResult a = ask("\"PHONE\" Enter");
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.dest, "PHONE");
  EXPECT_EQ(a.run.keysleft, 0u);
  EXPECT_FALSE(exists("PHONE.db"));   // nothing is created here
  // The prompt stays on the screen.
  EXPECT_EQ(text(12, 12, 8), "Title : ");
}

TEST(AskFilename, EmptyAnswerOrEscLooksAtNoFile) {
  for (const char* script : {"Enter", "\"PHONE\" Esc", "Esc"}) {
    TempDir dir;
    // This is the name an empty answer would make together with the extension. With both files
    // present, a lookup by mistake would find something and open the menu.
    writefile(".db", "x");
    writefile("PHONE.db", "x");
    std::vector<std::string> opened;
    AskResult a;
    char dest[257] = {};
    runcleared(script, [&] {
      // Set just before the call, so that opens made while the run is prepared are not recorded.
      // It lets each operation through and notes the names.
      filefault = [&](FileOp op, long, const char* name) {
        if (op == FileOp::open) opened.push_back(name ? name : "");
        return Fault::none;
      };
      a.result = askfilename("Title", kDbHint, kDbExists, ".db", dest);
    });
    // The hook refers to the local list of this pass and must be gone before the list is.
    resetfilehooks();
    EXPECT_EQ(a.result, 0) << script;
    EXPECT_TRUE(opened.empty()) << script;
  }
}

TEST(AskFilename, LongNameIsTestedByItsFirstThirtyCharacters) {
  // 35 characters: the 26 letters and nine digits. The first 30 end in "0123".
  const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
  const std::string first30 = name35.substr(0, 30);
  {
    // Only the file of the whole name exists: no collision.
    TempDir dir;
    writefile(name35 + ".db", "x");
    std::vector<std::string> opened;
    AskResult a;
    char dest[257] = {};
    runcleared(typed(name35) + " Enter", [&] {
      filefault = [&](FileOp op, long, const char* n) {
        if (op == FileOp::open) opened.push_back(n);
        return Fault::none;
      };
      a.result = askfilename("Title", kDbHint, kDbExists, ".db", dest);
    });
    resetfilehooks();
    EXPECT_EQ(a.result, 1);
    EXPECT_STREQ(dest, name35.c_str());
    // Exactly one file is looked for; the assertion also guards the access to the first element
    // below.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], first30 + ".db");
  }
  {
    TempDir dir;
    writefile(first30 + ".db", "x");
    // Now the shortened name is taken, so the menu appears and "Down Enter" chooses to delete. The
    // name handed back is still the full one, not the one that was tested.
    AskResult a = ask(typed(name35) + " Enter Down Enter");
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.dest, name35);
    EXPECT_EQ(testing::readfile(first30 + ".db"), "x");   // nothing removed here
  }
}

TEST(AskFilename, AnswerOfMoreThan256CharactersIsCut) {
  TempDir dir;
  std::string long300(300, 'q');
  AskResult a = ask(typed(long300) + " Enter");
  EXPECT_EQ(a.result, 1);
  // The surplus 44 characters are dropped without a message, and the result still tells the caller
  // to go ahead.
  EXPECT_EQ(a.dest, std::string(256, 'q'));
}

TEST(AskFilename, ExistingFileMenuGeometry) {
  TempDir dir;
  writefile("PHONE.db", "x");
  ask("\"PHONE\" Enter");
  // Message box centred with its top frame line on row 5: 45 characters,
  // frame columns 14 to 64, rows 5 to 7.
  EXPECT_EQ(attr(14, 5), msgframeattr);
  EXPECT_EQ(attr(64, 7), msgframeattr);
  EXPECT_EQ(attr(65, 6), screenattr);
  EXPECT_EQ(attr(13, 5), screenattr);
  EXPECT_EQ(attr(14, 4), screenattr);
  EXPECT_EQ(text(17, 6, 45), kDbExists);
  EXPECT_EQ(attr(17, 6), msgtextattr);
  // Menu of three 24-character entries: frame columns 25 to 52, rows 10 to 14.
  EXPECT_EQ(attr(25, 10), menuframeattr);
  EXPECT_EQ(attr(52, 14), menuframeattr);
  EXPECT_EQ(attr(53, 12), screenattr);
  // Shorter entries are padded to the longest, 24 characters. "Give up" gets 8 blanks in front and
  // 9 behind. Menu text begins two columns inside the frame, not three as in the message box.
  EXPECT_EQ(text(27, 11, 24), "  Try a different name  ");
  EXPECT_EQ(text(27, 12, 24), "Delete the existing file");
  EXPECT_EQ(text(27, 13, 24), "        Give up         ");
  // The highlight starts on the entry that does no harm, so a hasty Enter leads back to the
  // prompt.
  EXPECT_EQ(attr(27, 11), menubarattr);
  EXPECT_EQ(attr(27, 12), menuitemattr);
  // The prompt was cleared away and there is no hint.
  EXPECT_EQ(testing::row(12).substr(0, 25), std::string(25, ' '));
  EXPECT_EQ(testing::row(23), std::string(80, ' '));
}

TEST(AskFilename, ExistingFileMenuChoices) {
  struct Case {
    const char* keys;   // after typing PHONE and Enter
    int result;
    const char* dest;
  };
  // A new try starts with an empty field: typing ADDR gives "ADDR", not "ADDRPHONE". A second
  // collision brings the menu up again. Giving up at the second prompt leaves PHONE in dest, so
  // the result, and not dest, says whether to go ahead.
  const Case cases[] = {
      {"Down Enter", 1, "PHONE"},                  // delete the existing file
      {"Down Down Enter", 0, "PHONE"},             // give up
      {"Esc", 0, "PHONE"},
      {"Enter \"ADDR\" Enter", 1, "ADDR"},         // try a different name
      {"Enter \"PHONE\" Enter Down Enter", 1, "PHONE"},
      {"Enter Esc", 0, "PHONE"},
      {"Enter Enter", 0, "PHONE"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writefile("PHONE.db", "old");
    AskResult a = ask(std::string("\"PHONE\" Enter ") + c.keys);
    EXPECT_EQ(a.result, c.result) << c.keys;
    EXPECT_EQ(a.dest, c.dest) << c.keys;
    EXPECT_EQ(a.run.keysleft, 0u) << c.keys;
    // Choosing to delete merely returns 1; the old contents are still there afterwards, and acting
    // on the choice is left to the caller.
    EXPECT_EQ(testing::readfile("PHONE.db"), "old") << c.keys;
  }
}

TEST(AskFilename, ScreenIsClearedOnceTheMenuWasShown) {
  TempDir dir;
  writefile("PHONE.db", "x");
  // Unlike the answer without a collision, after which the prompt stays visible, this path leaves
  // all 25 rows blank.
  ask("\"PHONE\" Enter Down Enter");
  for (int y = 0; y < 25; ++y) {
    EXPECT_EQ(testing::row(y), std::string(80, ' ')) << dump();
    EXPECT_EQ(attr(0, y), screenattr);
  }
}

// A file that is there but will not open for reading is not emptied
// without the question.
TEST(AskFilename, FileThatCannotBeReadStillExists) {
  TempDir dir;
  writefile("PHONE.db", "old");
  AskResult a;
  char dest[257] = {};
  runcleared("\"PHONE\" Enter", [&] {
    // Fails the open of this one file and lets the rest pass. A failed open alone must not be
    // taken to mean that the name is free.
    filefault = [](FileOp op, long, const char* name) {
      return op == FileOp::open && name && std::string(name) == "PHONE.db" ? Fault::fail
                                                                          : Fault::none;
    };
    a.result = askfilename("Title", kDbHint, kDbExists, ".db", dest);
  });
  resetfilehooks();
  EXPECT_EQ(a.result, -99);   // waiting in the existing-file menu
  EXPECT_EQ(text(17, 6, 45), kDbExists) << dump();
  EXPECT_EQ(testing::readfile("PHONE.db"), "old");
}

TEST(AskFilename, EmptyExtensionTestsTheNameItself) {
  TempDir dir;
  writefile("report.txt", "x");
  AskResult a = ask("\"report.txt\" Enter", "", "A file with the given name already exists");
  EXPECT_TRUE(a.run.scriptdone);   // waiting in the existing-file menu
  // The message has 41 characters, so the frame starts at 39 - 47 / 2 = 16 and the text at 19.
  EXPECT_EQ(text(19, 6, 41), "A file with the given name already exists");
  AskResult b = ask("\"other.txt\" Enter", "", "A file with the given name already exists");
  EXPECT_EQ(b.result, 1);
}

TEST(AskFilename, RunsOnTheRecordBuffer) {
  TempDir dir;
  ask("\"PHONE\" Enter");
  // The prompt is edited in recordbuffer, so whatever record it held is overwritten; a caller that
  // still needs that record must keep it elsewhere.
  EXPECT_EQ(std::string(recordbuffer, 6), "PHONE\n");
}

}  // namespace
}  // namespace kimo
