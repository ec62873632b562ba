// The program from its start: title screen, opening menu, creating and
// opening databases, the database hot list, quitting, and the licence screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/opening.h"
#include "app/settings.h"
#include "app/title.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using testing::attr;
using testing::dump;
using testing::exists;
using testing::headerblock;
using testing::readfile;
using testing::recordblock;
using testing::RunResult;
using testing::runprogram;
using testing::TempDir;
using testing::text;
using testing::writedatabase;
using testing::writefile;

// Settings files that switch one thing away from the defaults.
const std::string kZoomOpts("\xFF\x00\xFF\xFF\x3B", 5);
const std::string kMonoOpts("\xFF\x00\x00\x00\x3B", 5);
// The explicit length keeps the zero bytes. Built from the literal alone, this string would end at
// its first byte and be empty.
const std::string kNoHintsOpts("\x00\x00\x00\xFF\x3B", 5);

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The files of the current folder.
std::set<std::string> folder() {
  // A set, because directory_iterator promises no order. The tests compare it whole, so a stray
  // file fails them just as a lacking one does.
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename());
  return names;
}

// The title and field names can still be read after the database is closed, so this check also
// works on a run that has quit. Tests that need the database open look at db.dbfile as well. A
// failing ASSERT leaves this helper and not the calling test.
void expectopenedindatabase(const std::string& title, const std::vector<std::string>& names) {
  EXPECT_STREQ(db.dbtitle, title.c_str());
  // The count has to match before the loop, which takes names.size() as its bound for fieldnames.
  ASSERT_EQ(db.fieldcount, static_cast<int>(names.size()));
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(db.fieldnames[i], nullptr) << i;
    EXPECT_STREQ(db.fieldnames[i], names[i].c_str()) << i;
  }
}

// The open-error box over the opening menu: its first line at column 28 of row 11.
void expectopenerror(const std::string& message) {
  // Holds for the full layout. The ESC line stands two rows below the message, in the same column.
  EXPECT_EQ(text(28, 11, static_cast<int>(message.size())), message) << dump();
  EXPECT_EQ(text(28, 13, 23), "Press [ESC] to continue");
  EXPECT_EQ(attr(28, 11), msgtextattr);
}

// The centred message box of errorbox on the 80 by 25 layout.
void expectmessage(const std::string& message) {
  // Half of the message plus 6 goes left of column 39, and the text starts 3 columns inside that.
  // For 31 characters, 37 / 2 is 18, so the text starts at 39 - 18 + 3 = 24. For 37 characters it
  // starts at 21.
  int x = 39 - (static_cast<int>(message.size()) + 6) / 2 + 3;
  EXPECT_EQ(text(x, 12, static_cast<int>(message.size())), message) << dump();
}

// Checks the first and the last label, in rows 10 and 14 of the full layout. In the small layout
// the menu stands elsewhere and this check would fail.
void expectopeningmenu() {
  EXPECT_EQ(text(27, 10, 24), "Open database        [O]") << dump();
  EXPECT_EQ(text(27, 14, 24), "Quit                 [Q]");
}

// ---- the main sequence and quitting ------------------------------------------

TEST(Opening, QuitAndCancelEndWithStatusZeroOnAClearedScreen) {
  // The first Enter of the script leaves the title screen. Up from the first entry wraps to Quit,
  // the same entry that four Downs reach, and Right chooses an entry just as Enter does.
  for (const char* keys : {"q", "Q", "Esc", "Left", ":", "Up Enter", "Down*4 Enter", "Down*4 Right"}) {
    TempDir dir;
    RunResult r = runprogram(std::string("Enter ") + keys);
    EXPECT_TRUE(r.ended) << keys;
    EXPECT_EQ(r.status, 0) << keys;
    // No key left over shows that the program ended on the last key of the script and not before
    // it.
    EXPECT_EQ(r.keysleft, 0u) << keys;
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenCols; ++x) {
        // ASSERT stops at the first wrong cell, so a screen left uncleared gives one failure and
        // not one for each cell.
        ASSERT_EQ(screen.cells[y][x].ch, ' ') << keys << " at " << x << "," << y;
        ASSERT_EQ(screen.cells[y][x].attr, 0x07) << keys << " at " << x << "," << y;
      }
    EXPECT_EQ(screen.cursorx, 0);
    EXPECT_EQ(screen.cursory, 0);
  }
}

TEST(Opening, MenuGeometryAndHintsOnTheFullLayout) {
  TempDir dir;
  RunResult r = runprogram("Enter");
  // The keys run out while the menu is still waiting, so scriptdone is expected here, where the
  // tests that quit look at ended.
  EXPECT_TRUE(r.scriptdone);
  // Five labels of 24 characters: frame columns 25 to 52, rows 9 to 15.
  EXPECT_EQ(attr(25, 9), menuframeattr);
  // Columns 24 and 53 lie just outside the frame, so a frame one column too wide on either side is
  // noticed.
  EXPECT_EQ(attr(52, 15), menuframeattr);
  EXPECT_EQ(attr(24, 12), screenattr);
  EXPECT_EQ(attr(53, 12), screenattr);
  const char* labels[] = {"Open database        [O]", "Hot list             [H]",
                          "Create new Database  [N]", "Import CSL file      [I]",
                          "Quit                 [Q]"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text(27, 10 + i, 24), labels[i]);
  EXPECT_EQ(attr(27, 10), menubarattr);
  EXPECT_EQ(attr(27, 11), menuitemattr);
  EXPECT_EQ(text(26, 23, 27), " Open an existing database ");
  EXPECT_EQ(attr(27, 23), msgtextattr);
  EXPECT_EQ(attr(0, 0), screenattr);

  const std::pair<const char*, const char*> hints[] = {
      {"Down", "Select a database from the directory listing"},
      {"Down Down", "Create a new database from the scratch"},
      {"Up Up", "Convert a CSL file into a Kimo database"},
      {"Up", "Leave Kimo"},
  };
  // Every hint needs a run of its own from the title screen. "Up Up" wraps to Quit and goes on to
  // the import entry.
  for (const auto& [keys, hint] : hints) {
    runprogram(std::string("Enter ") + keys);
    std::string h(hint);
    // The hint is centred a little left of the middle: "Leave Kimo" has 10 characters and starts
    // at 40 - 2 - 5 + 1 = 34. The blank in front of it takes the column before, as with " Open an
    // existing database ", whose text starts at 27 and its blank at 26.
    int x = 80 / 2 - 2 - static_cast<int>(h.size()) / 2 + 1;
    EXPECT_EQ(text(x, 23, static_cast<int>(h.size())), h) << keys;
  }
}

TEST(Opening, MenuOnTheSmallLayoutAndWithoutHints) {
  TempDir dir;
  writefile("KIMO-OPTS", kZoomOpts);
  runprogram("Enter");
  // Against the full layout the menu moves 8 columns left and 3 rows up: the frame corner from 25,
  // 9 to 17, 6 and the first label from 27, 10 to 19, 7. The hint row goes from 23 to 16.
  EXPECT_EQ(attr(17, 6), menuframeattr) << dump();
  EXPECT_EQ(attr(16, 6), screenattr);
  EXPECT_EQ(text(19, 7, 24), "Open database        [O]");
  EXPECT_EQ(text(18, 16, 27), " Open an existing database ");

  // The options are read anew at the start of a run, so replacing the file between two runs is
  // enough to switch the layout back and the hints off.
  writefile("KIMO-OPTS", kNoHintsOpts);
  runprogram("Enter Down");
  EXPECT_EQ(testing::row(23), std::string(80, ' '));
  EXPECT_EQ(attr(40, 23), screenattr);
}

TEST(Opening, ImportOpensTheNewDatabaseInTheBrowser) {
  TempDir dir;
  writefile("people.csl", "\"Name\",\"City\"\n\"Smith\",\"Oslo\"\n\"Adams\",\"Rome\"\n");
  // Menu entry, file, title, the totals box; then the browser.
  RunResult r = runprogram("Enter i \"people.csl\" Enter \"people\" Enter Enter");
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(db.dbfile >= 0, true);
  EXPECT_STREQ(db.dbtitle, "people");
  EXPECT_EQ(db.reccount, 2);
  // The file lists Smith before Adams. The browser shows Adams in the row above, so the records
  // appear in order of their key field and not in that of the file.
  EXPECT_NE(testing::row(5).find("Adams"), std::string::npos) << dump();
  EXPECT_NE(testing::row(6).find("Smith"), std::string::npos) << dump();
}

TEST(Opening, ImportGivenUpStaysInTheMenu) {
  TempDir dir;
  // Esc gives up the file prompt and q then quits from the menu. Had the import gone on asking, q
  // would have been typed into a prompt and the program would not have ended.
  RunResult r = runprogram("Enter i Esc q");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.keysleft, 0u);
}

// ---- creating a database -----------------------------------------------------

// Creates the database through the menu; "c" then leaves the browser's
// menu of an empty database, and "q" quits.
RunResult create(const std::string& title, const std::vector<std::string>& fields,
                 const std::string& after = "c q") {
  // For "PHONE" with the names "Name", "" and "City" the script becomes: Enter n "PHONE" Enter
  // "Name" Enter Enter "City" Enter Esc c q. An empty name is a bare Enter that passes over its
  // line, and Esc ends the form.
  std::string script = "Enter n " + quoted(title) + " Enter ";
  for (const std::string& f : fields) script += (f.empty() ? "" : quoted(f) + " ") + "Enter ";
  return runprogram(script + "Esc " + after);
}

TEST(Opening, CreateWithEmptyNamesInBetween) {
  TempDir dir;
  RunResult r = create("PHONE", {"Name", "", "Street", "City"});
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 0);
  // Four lines were passed in the form but three names are stored: the empty one leaves no gap in
  // the header and is not counted.
  EXPECT_EQ(readfile("PHONE.db"), headerblock("PHONE", {"Name", "Street", "City"}, 0, 1));
  expectopenedindatabase("PHONE", {"Name", "Street", "City"});
}

TEST(Opening, FieldNameFormAndItsHint) {
  TempDir dir;
  // The script ends inside the form, so the form is still on the screen for the checks that
  // follow.
  runprogram("Enter n \"PHONE\" Enter");
  EXPECT_EQ(text(23, 23, 33), " Enter field names, [ESC] = done ") << dump();
  // Centred, 40 wide, 16 rows: frame columns 19 to 58, rows 3 to 20.
  EXPECT_EQ(attr(19, 3), formframeattr);
  EXPECT_EQ(attr(58, 20), formframeattr);
  EXPECT_EQ(text(22, 4, 6), "#01 : ");
  // Sixteen lines from row 4 on put #16 in row 4 + 15 = 19, directly above the lower frame in row
  // 20.
  EXPECT_EQ(text(22, 19, 6), "#16 : ");
  EXPECT_EQ(attr(28, 4), editattr);

  writefile("KIMO-OPTS", kZoomOpts);
  runprogram("Enter n \"ZOOMED\" Enter");
  // Ten rows at a time in the small layout: frame columns 11 to 50, rows 3 to 14.
  EXPECT_EQ(attr(11, 3), formframeattr) << dump();
  EXPECT_EQ(text(14, 13, 6), "#10 : ");
  EXPECT_EQ(text(15, 16, 33), " Enter field names, [ESC] = done ");
}

TEST(Opening, NewDatabaseIsOpenedInTheBrowserAtOnce) {
  TempDir dir;
  // The empty last argument drops the "c q" that would leave the browser and close the database.
  RunResult r = create("PHONE", {"Name", "Phone"}, "");
  EXPECT_TRUE(r.scriptdone);
  EXPECT_GE(db.dbfile, 0);   // the browser holds it open
  expectopenedindatabase("PHONE", {"Name", "Phone"});
  EXPECT_NE(dump().find("Name"), std::string::npos) << dump();
}

TEST(Opening, AllSixteenFieldsAndFieldsOfTheSmallLayout) {
  std::vector<std::string> names;
  for (int i = 1; i <= 16; ++i) names.push_back("Field" + std::to_string(i));
  {
    TempDir dir;
    create("ALL", names);
    EXPECT_EQ(readfile("ALL.db"), headerblock("ALL", names, 0, 1));
  }
  TempDir dir;
  // The small form shows ten lines at a time, so the last six names are typed after it has
  // scrolled. The file must come out the same as from the full layout.
  writefile("KIMO-OPTS", kZoomOpts);
  create("ALL", names);
  EXPECT_EQ(readfile("ALL.db"), headerblock("ALL", names, 0, 1));
}

TEST(Opening, EmptyKeyFieldCreatesNothingAndSaysNothing) {
  // The first name is the key field. Without it the other names do not count, however many are
  // filled in, and the user is back in the menu without a message.
  for (const std::vector<std::string>& fields :
       {std::vector<std::string>{}, {"", "Street"}, {"", "", "City", "Zip"}}) {
    TempDir dir;
    RunResult r = create("X", fields, "");
    EXPECT_TRUE(r.scriptdone);
    EXPECT_FALSE(exists("X.db"));
    expectopeningmenu();
    EXPECT_EQ(db.dbfile, -1);
    // The test writes no KIMO-OPTS itself: the run leaves that file behind. Comparing the whole
    // folder also shows that no half-made data file remains under another name.
    EXPECT_EQ(folder(), std::set<std::string>{"KIMO-OPTS"});
  }
}

TEST(Opening, GivingUpTheTitleCreatesNothing) {
  // Three ways to give up: Esc at once, Enter on an empty title, and Esc after typing. The q that
  // follows must reach the menu.
  for (const char* keys : {"Esc", "Enter", "\"X\" Esc"}) {
    TempDir dir;
    RunResult r = runprogram(std::string("Enter n ") + keys + " q");
    EXPECT_TRUE(r.ended) << keys;
    EXPECT_EQ(r.keysleft, 0u) << keys;
    EXPECT_EQ(folder(), std::set<std::string>{"KIMO-OPTS"}) << keys;
  }
}

TEST(Opening, DataFileThatCannotBeCreatedShowsFileCreationFailed) {
  TempDir dir;
  filefault = [](FileOp op, long, const char* name) {
    // Fails the opening of X.db and lets other file operations through, so the program gets as far
    // as creating the data file. The name is tested for null first, since a std::string cannot be
    // built from a null pointer.
    return op == FileOp::open && name && std::string(name) == "X.db" ? Fault::fail : Fault::none;
  };
  RunResult r = create("X", {"Name"}, "Enter");
  // The hook is global, so it is taken out before the next run, which would otherwise still see
  // the fault.
  resetfilehooks();
  EXPECT_TRUE(r.scriptdone);
  expectopenerror("File creation failed");
  EXPECT_FALSE(exists("X.db"));

  // The first Esc ends the field form, the second closes the error box, and q quits from the menu.
  RunResult done = runprogram("Enter n \"sub/X\" Enter \"Name\" Esc Esc q");
  EXPECT_TRUE(done.ended);
  EXPECT_EQ(done.keysleft, 0u);
}

TEST(Opening, TitleWithASlashNamesNoFileOutsideTheFolder) {
  TempDir dir;
  // The folder does exist here, so the failure comes from the slash in the title and not from a
  // missing folder.
  std::filesystem::create_directory("sub");
  create("sub/X", {"Name"}, "");
  expectopenerror("File creation failed");
  EXPECT_FALSE(exists("sub/X.db"));
  // The database to be opened is really there. The message therefore shows that a title with a
  // slash is refused for reading as well as for creating.
  writedatabase("sub/Y", {"Name"}, {});
  runprogram("Enter o \"sub/Y\" Enter");
  expectopenerror("Could not open file");
}

TEST(Opening, ExistingDatabaseCanBeReplaced) {
  TempDir dir;
  writedatabase("PHONE", {"Old"}, {{"r1"}, {"r2"}});
  // The question about the existing file has three choices: another name, replace, and give up.
  // Down Enter takes the second. The Esc right after "New" ends the form and still keeps the name
  // just typed, though no Enter followed it.
  RunResult r = runprogram("Enter n \"PHONE\" Enter Down Enter \"New\" Esc c q");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.keysleft, 0u);
  // The whole file is compared, so the two old records must be gone and the record count back at
  // 0.
  EXPECT_EQ(readfile("PHONE.db"), headerblock("PHONE", {"New"}, 0, 1));
}

TEST(Opening, ExistingDatabaseKeptWhenTheUserGivesUpOrTriesAnotherName) {
  TempDir dir;
  writedatabase("PHONE", {"Old"}, {{"r1"}});
  const std::string old = readfile("PHONE.db");
  // The third choice, Esc in the question, and the first choice followed by Esc in the title
  // prompt all lead back to the menu with the old file untouched.
  for (const char* keys : {"Down Down Enter", "Esc", "Enter Esc"}) {
    RunResult r = runprogram(std::string("Enter n \"PHONE\" Enter ") + keys + " q");
    EXPECT_TRUE(r.ended) << keys;
    EXPECT_EQ(r.keysleft, 0u) << keys;
    EXPECT_EQ(readfile("PHONE.db"), old) << keys;
  }
  // The second Enter takes the first choice, which asks for the title again. ADDR is then created
  // beside PHONE.
  RunResult r = runprogram("Enter n \"PHONE\" Enter Enter \"ADDR\" Enter \"Street\" Esc c q");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(readfile("PHONE.db"), old);
  EXPECT_EQ(readfile("ADDR.db"), headerblock("ADDR", {"Street"}, 0, 1));
}

TEST(Opening, TitlesOfAnyLengthAndBytes) {
  std::string t255;
  for (int i = 0; i < 255; ++i) t255 += static_cast<char>('A' + i % 26);
  struct Case {
    std::string typed;
    std::string title;    // the title the header keeps
    std::string file;     // the data file's title part: the title in UTF-8 (the C locale's)
  };
  const Case cases[] = {
      {t255, t255.substr(0, 30), t255.substr(0, 30)},
      {"   ", "   ", "   "},
      {"Caf\x82 \x94ld", "Caf\x82 \x94ld", "Café öld"},
      {"a.b", "a.b", "a.b"},
      {std::string(30, 'z'), std::string(30, 'z'), std::string(30, 'z')},
  };
  for (const Case& c : cases) {
    TempDir dir;
    RunResult r = create(c.typed, {"Name"});
    EXPECT_TRUE(r.ended) << c.typed;
    // In code page 437, 0x82 is é and 0x94 is ö. The header keeps that title as typed, 8 bytes
    // long, while the file name holds both letters in UTF-8 and is 10 bytes long.
    EXPECT_EQ(readfile(c.file + ".db"), headerblock(c.title, {"Name"}, 0, 1)) << c.typed;
    EXPECT_EQ(folder(), (std::set<std::string>{"KIMO-OPTS", c.file + ".db"})) << c.typed;
  }
}

TEST(Opening, NamesTooLongForTheHeaderAreCutEquallyAndKeepEveryField) {
  // Fifteen names of 65 characters and a short last one do not fit beside
  // a title of 30: all are cut to the longest length that fits (63), and the
  // database opens with all sixteen fields.
  TempDir dir;
  const std::string title(30, 'T');
  std::vector<std::string> typed;
  std::vector<std::string> stored;
  for (int i = 0; i < 15; ++i) {
    typed.push_back(std::string(65, static_cast<char>('a' + i)));
    // Each name takes one byte more for its LF. At 63 characters the sum is 15 * 64 + 4 = 964, at
    // 64 it would be 15 * 65 + 4 = 979, above the room of 977. The name "xyz" is below the limit
    // and stays whole.
    stored.push_back(std::string(63, static_cast<char>('a' + i)));
  }
  typed.push_back("xyz");
  stored.push_back("xyz");
  RunResult r = create(title, typed, "");
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(readfile(title + ".db"), headerblock(title, stored, 0, 1));
  EXPECT_GE(db.dbfile, 0) << dump();
  expectopenedindatabase(title, stored);
}

TEST(Opening, NamesThatFitAreKeptWhole) {
  // 16 names of 60 characters take 976 bytes: just within the room of 977
  // beside a title of 30.
  TempDir dir;
  const std::string title(30, 'T');
  std::vector<std::string> names;
  for (int i = 0; i < 16; ++i) names.push_back(std::string(60, static_cast<char>('A' + i)));
  create(title, names);
  EXPECT_EQ(readfile(title + ".db"), headerblock(title, names, 0, 1));
}

// ---- trimfields -------------------------------------------------------------

TEST(TrimFields, SqueezesEmptyNamesAndCountsTheRest) {
  struct Case {
    std::string fields;   // the block text before the filler
    std::string squeezed;
    int count;
  };
  const Case cases[] = {
      {"Name\n\nStreet\nCity\n" + std::string(12, '\n'), "Name\nStreet\nCity\n", 3},
      {std::string(16, '\n'), "\n", 1},
      {"\nB\n" + std::string(14, '\n'), "\nB\n", 2},
      {"A\nB\nC\n", "A\nB\nC\n", 3},
      {"A\n\n\n\nB\n", "A\nB\n", 2},
  };
  for (const Case& c : cases) {
    // One byte more than a block and zeroed, so that the text is followed by a zero byte.
    char block[kBlockSize + 1] = {};
    std::string b = c.fields;
    // Filler up to byte 1022, then a last dash and an LF, gives exactly the 1024 bytes that are
    // copied.
    b.resize(1022, '-');
    b += "-\n";
    std::memcpy(block, b.data(), kBlockSize);
    // The first name is counted even when empty: sixteen bare LFs leave one LF and a count of 1.
    // Empty names after it vanish from both text and count.
    EXPECT_EQ(trimfields(block), c.count) << c.fields;
    std::string expected = c.squeezed;
    // The bytes won by squeezing go to the filler. In the first case 30 bytes of names shrink to
    // 17, so the dashes grow from 993 to 1006 and the closing LF stays in the last byte.
    expected.resize(1023, '-');
    expected += '\n';
    EXPECT_EQ(std::string(block, kBlockSize), expected) << c.fields;
  }
}

TEST(TrimFields, FullBlockOfNames) {
  // Names filling the block up to the status byte stay as they are.
  char block[kBlockSize + 1] = {};
  std::string b;
  for (int i = 0; i < 15; ++i) b += std::string(67, static_cast<char>('a' + i)) + "\n";
  // Fifteen names with their LFs take 15 * 68 = 1020 bytes, so the sixteenth is a single p and its
  // LF ends at byte 1022.
  b += std::string(1022 - b.size() - 1, 'p') + "\n";
  ASSERT_EQ(b.size(), 1022u);
  b += "-\n";
  std::memcpy(block, b.data(), kBlockSize);
  EXPECT_EQ(trimfields(block), 16);
  EXPECT_EQ(std::string(block, kBlockSize), b);
}

// ---- opening a database -----------------------------------------------------

TEST(Opening, OpenErrorsShowTheirMessages) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* message;
  };
  const Case cases[] = {
      {"missing", [] {}, "Could not open file"},
      {"magic",
       [] {
         std::string h = headerblock("BAD", {"Name"}, 0, 1);
         // Changes one byte of the magic and leaves the rest of the header valid, so the message
         // can come from no other check.
         h[4] = '1';
         writefile("BAD.db", h);
       },
       "Magic match failed"},
      {"short header", [] { writefile("BAD.db", headerblock("BAD", {"Name"}, 0, 1).substr(0, 100)); },
       "Invalid database header"},
      {"field count",
       [] {
         std::string h = headerblock("BAD", {"Name"}, 0, 1);
         // The two digits of the field count become 17, one more than the sixteen fields a
         // database can have.
         h[6] = '1';
         h[7] = '7';
         writefile("BAD.db", h);
       },
       "Invalid database header"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.prepare();
    RunResult r = runprogram("Enter o \"BAD\" Enter Enter x");
    EXPECT_TRUE(r.scriptdone) << c.what;   // neither Enter nor x closes the box
    SCOPED_TRACE(c.what);
    expectopenerror(c.message);
    EXPECT_EQ(db.dbfile, -1);
    RunResult back = runprogram("Enter o \"BAD\" Enter Esc");
    expectopeningmenu();
    EXPECT_TRUE(back.scriptdone);
    // The colon closes the box just as Esc does, and q then reaches the menu.
    RunResult quit = runprogram("Enter o \"BAD\" Enter : q");
    EXPECT_TRUE(quit.ended);
    EXPECT_EQ(quit.status, 0);
  }
}

TEST(Opening, OpenPromptGeometryAndGivingUp) {
  TempDir dir;
  runprogram("Enter o");
  EXPECT_EQ(text(12, 12, 8), "Title : ") << dump();
  EXPECT_EQ(text(23, 23, 33), " Enter title of database to open ");
  // An empty title and a title given up are no errors: the menu comes back without an attempt to
  // open anything.
  for (const char* keys : {"Esc", "Enter", "\"PHONE\" Esc"}) {
    RunResult r = runprogram(std::string("Enter o ") + keys);
    EXPECT_TRUE(r.scriptdone);
    expectopeningmenu();   // no error box over it
  }
}

TEST(Opening, OpenByTitle) {
  TempDir dir;
  writedatabase("PHONE", {"Name", "Phone"}, {});
  RunResult r = runprogram("Enter O \"PHONE\" Enter");
  EXPECT_TRUE(r.scriptdone);
  EXPECT_GE(db.dbfile, 0);
  expectopenedindatabase("PHONE", {"Name", "Phone"});
  // The c leaves the menu of the empty database. Quitting then closes the file, and its bytes are
  // the same as before it was opened.
  RunResult closed = runprogram("Enter O \"PHONE\" Enter c q");
  EXPECT_TRUE(closed.ended);
  EXPECT_EQ(db.dbfile, -1);
  EXPECT_EQ(readfile("PHONE.db"), headerblock("PHONE", {"Name", "Phone"}, 0, 1));
}

TEST(Opening, TitleTypedLongerThanThirtyIsCut) {
  TempDir dir;
  const std::string t30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  writedatabase(t30, {"Name"}, {});
  // Types 35 characters. The cut after 30 gives the name of the existing file, so the open
  // succeeds.
  runprogram("Enter o " + quoted(t30 + "45678") + " Enter");
  EXPECT_GE(db.dbfile, 0) << dump();
  EXPECT_STREQ(db.dbtitle, t30.c_str());
}

// A header one name short is taken with the filler as its last name, some
// nine hundred dashes: the record form shows that label cut, keeps a value
// column for every field, and nothing runs into the rows around the frame.
TEST(Opening, NameMadeOfTheHeaderFillerIsShownCutInTheRecordForm) {
  TempDir dir;
  std::string header = headerblock("T", {"Name", "Phone"}, 1, 2);
  // Raises the last digit of the field count from 2 to 3 without adding a name, so the text up to
  // the next LF, the filler, is taken as the third.
  header[7] = '3';
  writefile("T.db", header + recordblock({"Smith", "555", "x"}));
  RunResult r = runprogram("Enter o \"T\" Enter Enter");
  ASSERT_TRUE(r.scriptdone);
  ASSERT_EQ(db.fieldcount, 3);
  ASSERT_GT(std::strlen(db.fieldnames[2]), 900u);
  // The form of width 60 at column 9, rows 10 to 14; labels cut to 50, so
  // the values stand in the one column 65.
  EXPECT_EQ(text(12, 11, 5), "Name ") << dump();
  EXPECT_EQ(text(12, 13, 50), std::string(50, '-'));
  // The label starts at column 12 and is cut to 50, so the separator stands at 62 and the value at
  // 65. The form covers columns 9 to 68, which puts its right edge at 68.
  EXPECT_EQ(text(62, 13, 3), " : ");
  EXPECT_EQ(text(65, 11, 4), "S   ");
  EXPECT_EQ(attr(65, 11), editattr);
  EXPECT_EQ(text(65, 12, 1), "5");
  EXPECT_EQ(text(65, 13, 1), "x");
  EXPECT_EQ(attr(68, 13), formframeattr);
  for (int y : {0, 9, 15, 22, 24}) EXPECT_EQ(testing::row(y), std::string(80, ' ')) << y;
  // Typing goes into the key field; the record keeps its three fields.
  runprogram("Enter o \"T\" Enter Enter End \"y\" Esc c q");
  // Skips the 1024 bytes of the header and compares the records alone.
  EXPECT_EQ(readfile("T.db").substr(1024), recordblock({"Smithy", "555", "x"}));
}

// ---- the database hot list ------------------------------------------------------

TEST(Opening, HotListOpensTheChosenDatabase) {
  TempDir dir;
  writefile("HOTLIST", "PHONE.db\nADDR.db\n");
  writedatabase("PHONE", {"Name"}, {});
  writedatabase("ADDR", {"Street", "City"}, {});
  RunResult r = runprogram("Enter h");
  EXPECT_TRUE(r.scriptdone);
  // Two entries of at most 5 characters: labels at column 37 of rows 11 and 12.
  EXPECT_EQ(text(37, 11, 5), "PHONE") << dump();
  EXPECT_EQ(text(37, 12, 4), "ADDR");
  EXPECT_EQ(text(12, 23, 54), "Use the arrow keys to select. [ENTER]=open, [ESC]=back");

  runprogram("Enter h Down Enter");
  EXPECT_GE(db.dbfile, 0);
  expectopenedindatabase("ADDR", {"Street", "City"});

  RunResult done = runprogram("Enter H Enter c q");
  EXPECT_TRUE(done.ended);
  EXPECT_EQ(done.keysleft, 0u);
  EXPECT_STREQ(db.dbtitle, "PHONE");
}

TEST(Opening, HotListEntryWithoutADatabase) {
  TempDir dir;
  // The line ends in CR LF. The entry is still listed, and the error comes when it is chosen,
  // since there is no such database.
  writefile("HOTLIST", "GONE.db\r\n");
  runprogram("Enter h Enter");
  expectopenerror("Could not open file");
}

TEST(Opening, HotListMessagesReturnToTheMenu) {
  struct Case {
    const char* what;
    const char* file;   // null: no HOTLIST
    size_t size;
    const char* message;
  };
  // One byte more than 1024, and without an LF. The message about too many entries shows that the
  // size is judged before lines are looked for, as a text without an LF would otherwise count as
  // no entries.
  const std::string big(1025, 'a');
  const Case cases[] = {
      {"missing", nullptr, 0, "No entries found in the hotlist"},
      {"one line without LF", "PHONE.db", 8, "No entries found in the hotlist"},
      {"too long", big.c_str(), big.size(), "The hotlist contains too many entries"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.file) writefile("HOTLIST", std::string(c.file, c.size));
    runprogram("Enter h");
    SCOPED_TRACE(c.what);
    expectmessage(c.message);
    // Here x closes the message box, while the open-error box stays up on the same key.
    RunResult r = runprogram("Enter h x");
    EXPECT_TRUE(r.scriptdone);
    EXPECT_EQ(r.keysleft, 0u);
    expectopeningmenu();
  }
}

TEST(Opening, HotListGivenUpReturnsToTheMenu) {
  TempDir dir;
  writefile("HOTLIST", "PHONE.db\n");
  RunResult r = runprogram("Enter h Esc q");
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(db.dbtitle[0], 0);
}

// ---- title screen ----------------------------------------------------------

// The banner as drawn: 'X' where a cell has the banner attribute.
std::vector<std::string> banner(int x0, int y0) {
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + 7; ++y) {
    std::string r;
    // Looks at the attribute and not the character, so a banner in the wrong colour comes out
    // blank and fails too.
    for (int x = x0; x < x0 + 44; ++x) r += attr(x, y) == bannerattr ? 'X' : ' ';
    rows.push_back(r);
  }
  return rows;
}

const std::vector<std::string> kKimo = {
    "   XX    XX   XX                            ",
    "   XX   XX                                  ",
    "   XX  XX     XX   XXXXXXXXX     XXXXXX     ",
    "   XXXXX      XX   XX  XX  XX   XX    XX    ",
    "   XX  XX     XX   XX  XX  XX   XX    XX    ",
    "   XX   XX    XX   XX  XX  XX   XX    XX    ",
    "   XX    XX   XX   XX  XX  XX    XXXXXX     ",
};

TEST(TitleScreen, FullLayout) {
  TempDir dir;
  RunResult r = runprogram("");
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(banner(17, 5), kKimo) << dump();
  for (int y = 5; y < 12; ++y) {
    // The banner covers columns 17 to 60, so these are the cells directly beside it in each of its
    // seven rows.
    EXPECT_EQ(attr(16, y), screenattr);
    EXPECT_EQ(attr(61, y), screenattr);
  }
  EXPECT_EQ(text(34, 13, 11), "Version 2.6");
  EXPECT_EQ(attr(34, 13), titletextattr);
  EXPECT_EQ(text(22, 15, 41), "(c) 2026 the Kimo authors - free software");
  EXPECT_EQ(attr(22, 15), titletextattr);
  EXPECT_EQ(text(33, 17, 13), "PC/CX Version");
  EXPECT_EQ(attr(33, 17), titletextattr);
  EXPECT_EQ(text(33, 23, 13), "Press [ENTER]");
  EXPECT_EQ(attr(33, 23), titlenoteattr);
  EXPECT_EQ(attr(0, 0), screenattr);
  EXPECT_EQ(attr(79, 24), screenattr);
}

TEST(TitleScreen, SmallLayoutFitsSixtyFourByEighteen) {
  TempDir dir;
  writefile("KIMO-OPTS", kZoomOpts);
  runprogram("");
  // The banner and the version line move 8 columns left and 3 rows up from the full layout, while
  // the key note moves from row 23 to row 16.
  EXPECT_EQ(banner(9, 2), kKimo) << dump();
  EXPECT_EQ(text(26, 10, 11), "Version 2.6");
  EXPECT_EQ(text(14, 12, 41), "(c) 2026 the Kimo authors - free software");
  EXPECT_EQ(text(25, 14, 13), "PC/CX Version");
  EXPECT_EQ(text(25, 16, 13), "Press [ENTER]");
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenCols; ++x)
      if (x >= 64 || y >= 18) {
        ASSERT_EQ(screen.cells[y][x].ch, ' ') << x << "," << y;
      }
}

TEST(TitleScreen, MonochromeBannerIsReverseVideo) {
  TempDir dir;
  writefile("KIMO-OPTS", kMonoOpts);
  runprogram("");
  // 0x70 is 0x07 with foreground and background exchanged. The banner has three blank columns
  // before the K, so its stroke covers columns 20 and 21, and column 22 is plain again.
  EXPECT_EQ(bannerattr, 0x70);
  EXPECT_EQ(attr(20, 5), 0x70);   // the K's first cell
  EXPECT_EQ(attr(22, 5), 0x07);
  EXPECT_EQ(banner(17, 5), kKimo);
}

TEST(TitleScreen, AnyKeyLeadsToTheOpeningMenu) {
  // The q matters most: passed on to the menu it would quit, and the program would end where the
  // menu is expected.
  for (const char* key : {"Enter", "x", "Esc", "F1", "q"}) {
    TempDir dir;
    RunResult r = runprogram(key);
    EXPECT_TRUE(r.scriptdone) << key;   // the key was the title's, not the menu's
    expectopeningmenu();
    EXPECT_EQ(text(22, 15, 41), std::string(41, ' '));   // the title is gone
  }
}

// ---- licence screen ------------------------------------------------------------

std::vector<std::string> licensefile() {
  // The path is built from the source folder because the tests run in a temporary one. Comparing
  // with the LICENSE file itself shows when the text in the program and the file drift apart.
  std::string text = readfile(std::string(KIMO_SOURCE_DIR) + "/LICENSE");
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    lines.push_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  return lines;
}

// Screen text is padded with blanks to its width, the lines of the file are not. Leading blanks
// stay, so a wrong indent is still found.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(LicenseScreen, ShowsTheLicenseFileAtItsPlaces) {
  TempDir dir;
  std::vector<std::string> lines = licensefile();
  ASSERT_EQ(lines.size(), 22u);   // notice, blank, 8 lines, blank, 11 lines
  // An empty script leaves showlicense waiting for its key, with the screen still drawn.
  RunResult r = testing::runwith("", [] { showlicense(); });
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(trimmed(testing::row(0)), "");
  EXPECT_EQ(trimmed(testing::row(1)), "");
  // The 22 lines fill rows 2 to 23, which leaves row 24 for the key note. A longer licence would
  // run into it.
  for (int i = 0; i < 22; ++i) {
    EXPECT_LE(lines[i].size(), 70u) << i;
    EXPECT_EQ(text(0, 2 + i, 2), "  ");
    EXPECT_EQ(trimmed(text(2, 2 + i, 78)), lines[i]) << "row " << 2 + i;
  }
  EXPECT_FALSE(lines[0].empty());
  EXPECT_TRUE(lines[1].empty());
  EXPECT_TRUE(lines[10].empty());
  EXPECT_NE(lines[0].find("Copyright (c) 2026 the Kimo authors"), std::string::npos);
  EXPECT_EQ(attr(2, 4), screenattr);
  EXPECT_EQ(text(66, 24, 13), "Press [ENTER]");
  EXPECT_EQ(attr(66, 24), msgtextattr);
  EXPECT_EQ(attr(65, 24), screenattr);
}

TEST(LicenseScreen, SmallLayoutKeepsItsPlacesAndAsksForTheFullScreen) {
  TempDir dir;
  writefile("KIMO-OPTS", kZoomOpts);
  testing::runwith("", [] { showlicense(); });
  // The licence text keeps its full-layout places here, so the request to switch goes into row 0,
  // which is blank in the full layout.
  EXPECT_EQ(text(0, 0, 55), "[please switch to full screen mode to view the license]");
  EXPECT_EQ(attr(0, 0), msgtextattr);
  EXPECT_EQ(trimmed(text(2, 2, 78)), licensefile()[0]);
  EXPECT_EQ(text(66, 24, 13), "Press [ENTER]");
}

TEST(LicenseScreen, AnyKeyLeavesAClearedScreen) {
  for (const char* key : {"Enter", "x", "Esc"}) {
    TempDir dir;
    RunResult r = testing::runwith(key, [] { showlicense(); });
    // The key ends showlicense before the script runs dry, so scriptdone is false, unlike in the
    // tests that leave the screen up.
    EXPECT_FALSE(r.scriptdone) << key;
    EXPECT_EQ(r.keysleft, 0u);
    for (int y = 0; y < kScreenRows; ++y) {
      EXPECT_EQ(testing::row(y), std::string(80, ' ')) << key << " row " << y;
      // The screen is cleared to the program's own background, not to the 0x07 that quitting
      // leaves.
      EXPECT_EQ(attr(40, y), screenattr);
    }
  }
}

}  // namespace
}  // namespace kimo
