// Typing characters beyond code page 437 on the test screen: what the record
// form stores and shows, the bell for what cannot be entered, and the keys of
// menus and the browser, which a transliteration must not turn into commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/editing.h"
#include "db/dbfile.h"
#include "support/browsing.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "support/opendatabase.h"

namespace kimo {
namespace {

using namespace kimo::testing;

const Fields kAddress = {"Name", "Street", "City"};
const std::vector<Fields> kTwoAddresses = {{"Nielsen", "1", "x"}, {"Rasmussen", "2", "y"}};

// The new record's form over the browser: three fields, the longest label
// six characters, so the values start at column 21 of rows 11 to 13.
constexpr int kValueCol = 21;
constexpr int kNameRow = 11;

// The browser's table of three fields: columns 3, 28 and 53 from row 5.
constexpr int kTableCol[] = {3, 28, 53};

TEST(TypingBeyondTheCodePage, TheRecordFormStoresAndShowsWhatCodePage437Makes) {
  HostLocale host("C.UTF-8");
  struct Case {
    const char* typed;
    std::string stored;
    long bells;
  };
  const std::vector<Case> cases = {
      {"Ørsted", "Orsted", 0},
      {"Łukasz", "Lukasz", 0},
      {"Zoë", "Zo\x89", 0},
      {"Müller", "M\x81ller", 0},
      {"5 €", "5 EUR", 0},
      {"Café £3", "Caf\x82 \x9C" "3", 0},
      {"Ka漢nji", "Kanji", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir dir;
    writedatabase("t", kAddress, kTwoAddresses);
    std::string script = std::string("Ins u\"") + c.typed + "\"";
    Browsed b = browsedb("t", script);
    EXPECT_EQ(text(kValueCol, kNameRow, static_cast<int>(c.stored.size()) + 1), c.stored + " ")
        << dump();
    EXPECT_EQ(b.run.bells, c.bells);
    EXPECT_EQ(b.run.keysleft, 0u);

    writedatabase("t", kAddress, kTwoAddresses);
    b = browsedb("t", script + " Esc");
    EXPECT_EQ(b.run.bells, c.bells);
    EXPECT_EQ(fileblock("t.db", 3), recordblock({c.stored, "", ""}));
  }
}

// A terminal started without a locale types the same characters: the
// record stores the same bytes as under a UTF-8 one.
TEST(TypingBeyondTheCodePage, TheSameBytesAreStoredInTheCLocale) {
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    SCOPED_TRACE(locale);
    HostLocale host(locale);
    TempDir dir;
    writedatabase("t", kAddress, kTwoAddresses);
    Browsed b = browsedb("t", "Ins u\"Łukasz\" Down u\"Tromsø 5\" Down u\"Zoë €\" Esc");
    EXPECT_EQ(b.run.bells, 0);
    EXPECT_EQ(fileblock("t.db", 3), recordblock({"Lukasz", "Tromso 5", "Zo\x89 EUR"}));
  }
}

TEST(TypingBeyondTheCodePage, ADanishAddressSortsUnderItsTransliteration) {
  HostLocale host("C.UTF-8");
  TempDir dir;
  writedatabase("t", kAddress, kTwoAddresses);
  Browsed b = browsedb(
      "t", "Ins u\"Ørsted, Hans Christian\" Down u\"Nørregade 10\" Down u\"København\" Esc");
  EXPECT_EQ(b.run.bells, 0);
  EXPECT_EQ(fileblock("t.db", 3), recordblock({"Orsted, Hans Christian", "Norregade 10", "Kobenhavn"}));
  // Between Nielsen and Rasmussen, with the bar on it.
  EXPECT_EQ(text(kTableCol[0], 5, 7), "Nielsen");
  EXPECT_EQ(text(kTableCol[0], 6, 22), "Orsted, Hans Christian");
  EXPECT_EQ(text(kTableCol[1], 6, 12), "Norregade 10");
  EXPECT_EQ(text(kTableCol[2], 6, 9), "Kobenhavn");
  EXPECT_EQ(text(kTableCol[0], 7, 9), "Rasmussen");
  EXPECT_EQ(text(52, 23, 15), "__2 / __3 (__0)");
}

TEST(TypingBeyondTheCodePage, ATransliterationLongerThanTheRoomLeftRingsAndEntersNothing) {
  HostLocale host("C.UTF-8");
  // With 1016 bytes of notes the key k has room for two characters more
  // (the form lets a field grow to 1022 less the bytes the fields use).
  const std::string notes(1016, 'n');
  // € rings; L and then ó (0xA2, a byte of its own) fill the two places;
  // € rings again; é, a byte of its own, is ignored silently like any
  // printable key when the text is full.
  const char* script = "End u\"€Łó€é\"";
  TempDir dir;
  writedatabase("t", {"Key", "Notes"}, {{"k", notes}});
  RunResult r = runwith(script, [] {
    ASSERT_GE(dbopen("t"), 0);
    editrecords(1, 0);
  });
  EXPECT_EQ(r.bells, 2);
  // A two-field form: values from column 20 of rows 11 and 12.
  EXPECT_EQ(text(20, 11, 4), "kL\xA2 ") << dump();
  closedatafile();

  r = runwith(std::string(script) + " Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(editrecords(1, 0), 1);
  });
  EXPECT_EQ(r.bells, 2);
  std::string expected = "kL\xA2\n" + notes + "\n";
  expected.resize(1022, '-');
  expected += "-\n";
  EXPECT_TRUE(fileblock("t.db", 1) == expected);
}

// Outside a text a character code page 437 lacks enters nothing and rings
// nothing: as "O", "l" or "s" it would be the browser's options, limited
// view or selection.
TEST(TypingBeyondTheCodePage, KeysOfTheBrowserAndItsMenusAreUnchanged) {
  HostLocale host("C.UTF-8");
  TempDir dir;
  writedatabase("t", kAddress, kTwoAddresses);
  browsedb("t", "");
  const std::string browser = dump();
  for (const char* typed : {"Ø", "ł", "ś", "€", "漢"}) {
    SCOPED_TRACE(typed);
    Browsed b = browsedb("t", std::string("u\"") + typed + "\"");
    EXPECT_EQ(dump(), browser);
    EXPECT_EQ(b.run.bells, 0);
    EXPECT_EQ(b.run.keysleft, 0u);
  }
  for (const char* typed : {"O", "l", "s"}) {
    SCOPED_TRACE(typed);
    browsedb("t", std::string("u\"") + typed + "\"");
    EXPECT_NE(dump(), browser) << "the ASCII letter is the command";
  }
  // The main menu's hot key o (the options) is not typed by "Ø" either.
  browsedb("t", "Esc");
  const std::string mainmenu = dump();
  browsedb("t", "Esc u\"Øœ\"");
  EXPECT_EQ(dump(), mainmenu);
}

TEST(TypingBeyondTheCodePage, TheOpeningMenuTakesNoTransliteratedHotKey) {
  HostLocale host("C.UTF-8");
  TempDir dir;
  runprogram("Enter");
  const std::string menu = dump();
  RunResult r = runprogram("Enter u\"ØŒœ\"");
  EXPECT_EQ(dump(), menu);
  EXPECT_EQ(r.bells, 0);
  EXPECT_EQ(r.keysleft, 0u);
  runprogram("Enter u\"Øo\"");
  EXPECT_EQ(text(12, 12, 5), "Title") << "o opens the prompt";
}

}  // namespace
}  // namespace kimo
