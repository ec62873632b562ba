// What a CSL run tells of the lines it did not store as they stood: each
// discarded line with why, each value cut to fit or changed on its way to
// code page 437, with the line's number in the file; how values that do not
// fit a record are cut; a merged file's header known by its field names; a
// file in a named character set; and the full-screen totals box with its
// line for values cut and its box of named lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dbfile.h"
#include "maint/csl.h"
#include "maint/cslfile.h"
#include "maint/exchange.h"
#include "maint/namedlines.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

const Fields kThree = {"Name", "Phone", "Note"};

struct Outcome {
  CslTotals run;
  Refusal refusal;
  std::vector<Fields> added;   // in file order
  std::vector<std::string> rows;   // namedrows, while the database was open
};

// Merges the bytes into database "t" of the fields (holding existing) the
// way the command line's merge reads them: options say how.
Outcome mergebytes(const std::string& bytes, const Fields& names, const CslOptions& options = {},
                   const std::vector<Fields>& existing = {}) {
  writedatabase("t", names, existing);
  writefile("in.csl", bytes);
  Outcome o;
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    FileHandle csl(fileopen("in.csl", kOpenRead));
    ASSERT_TRUE(csl.valid());
    MergeResult r = mergeflow(csl.get(), options);
    o.run = r.totals;
    o.refusal = r.refusal;
    o.rows = namedrows(o.run);
    dbclose();
  });
  std::vector<Fields> all = liverecords("t.db", static_cast<int>(names.size()));
  o.added.assign(all.begin() + static_cast<long>(existing.size()), all.end());
  return o;
}

// The named lines as "LINE kind values/expected field:had/kept/changed" words.
std::string shown(const CslTotals& run) {
  std::string out;
  for (const CslNamedLine& n : run.named) {
    out += std::to_string(n.line);
    switch (n.kind) {
      case CslNamedLine::Kind::values:
        out += " values " + std::to_string(n.values) + "/" + std::to_string(n.expected);
        break;
      case CslNamedLine::Kind::quotes: out += " quotes"; break;
      case CslNamedLine::Kind::nokey: out += " nokey"; break;
      case CslNamedLine::Kind::changed:
        for (const CslValueNote& v : n.notes)
          out += " f" + std::to_string(v.field) + ":" + std::to_string(v.had) + "/" + std::to_string(v.kept) +
                 "/" + std::to_string(v.changed);
        break;
    }
    out += "; ";
  }
  return out;
}

// ---- the lines named, and their numbers in the file -------------------------

TEST(CslNamedLines, EachLineNotStoredAsItStoodIsNamedWithItsNumberInTheFile) {
  struct Case {
    const char* name;
    std::string csl;
    const char* named;
    int discarded, cut, changed;
  };
  const std::string n2000(2000, 'n');
  const Case cases[] = {
      {"nothing to name", "a,1,x\nb,2,y\n", "", 0, 0, 0},
      {"too few and too many values", "a,1,x\nb,2\nc,3,z,w\n", "2 values 2/3; 3 values 4/3; ", 2, 0, 0},
      {"an empty line is one value", "a,1,x\n\nb,2,y\n", "2 values 1/3; ", 1, 0, 0},
      {"quotes not closed at the end of the file", "a,1,x\nb,2,\"y\n", "2 quotes; ", 1, 0, 0},
      {"the end of the file ends a line that waits", "a,1,\"x\n", "1 quotes; ", 1, 0, 0},
      // Joined, "b,2,"y z,w" has three values but its quotes stay open: the
      // first line goes alone, and the second is read afresh.
      {"a refused join names the first line", "b,2,\"y\nz,w\na,1,x\n", "1 quotes; 2 values 2/3; ", 2, 0, 0},
      // The joined line is named by its first line; the lines after it keep
      // their numbers in the file.
      {"after a joined line", "\"a\nb\",1,x\nc,2\n", "3 values 2/3; ", 1, 0, 0},
      {"a value cut to fit", "x,y," + n2000 + "\n", "1 f2:2000/1017/0; ", 0, 1, 0},
      {"two values cut, a third kept whole",
       std::string(800, 'a') + ",1," + std::string(900, 'c') + "\n", "1 f0:800/509/0 f2:900/509/0; ", 0, 2, 0},
      {"a value without its last byte", "x,y," + std::string(1018, 'n') + "\n", "1 f2:1018/1017/0; ", 0, 1, 0},
      {"the longest value that fits is whole", "x,y," + std::string(1017, 'n') + "\n", "", 0, 0, 0},
      {"characters changed in two fields", "\xC5\x81ukasz,1,Troms\xC3\xB8\n", "1 f0:6/6/1 f2:6/6/1; ", 0, 0, 2},
      {"the last line without LF", "a,1,x\nb,2", "2 values 2/3; ", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome o = mergebytes(c.csl, kThree);
    EXPECT_EQ(shown(o.run), c.named);
    EXPECT_EQ(o.run.discarded, c.discarded);
    EXPECT_EQ(o.run.cut, c.cut);
    EXPECT_EQ(o.run.changed, c.changed);
    EXPECT_EQ(o.run.namedcount, static_cast<int>(o.run.named.size()));
    EXPECT_EQ(o.run.leftout(), c.discarded + c.cut > 0);
    EXPECT_EQ(o.run.asitstood(), c.discarded + c.cut + c.changed == 0);
  }
}

TEST(CslNamedLines, AChangedValueKeepsWhatTheFileHeldAndWhatWasStored) {
  TempDir dir;
  Outcome o = mergebytes("\xC5\x81ukasz,\"5 \xE2\x82\xAC\",Caf\xC3\xA9\n", kThree);
  ASSERT_EQ(o.run.named.size(), 1u);
  const std::vector<CslValueNote>& notes = o.run.named[0].notes;
  ASSERT_EQ(notes.size(), 2u) << "the e acute is code page 437's own";
  EXPECT_EQ(notes[0].was, "\xC5\x81ukasz");
  EXPECT_EQ(notes[0].stored, "Lukasz");
  EXPECT_EQ(notes[1].was, "5 \xE2\x82\xAC");
  EXPECT_EQ(notes[1].stored, "5 EUR");
  EXPECT_EQ(o.added, (std::vector<Fields>{{"Lukasz", "5 EUR", "Caf\x82"}}));
}

TEST(CslNamedLines, ASkippedLineIsNotNamedAndOnlyTheFirstThousandAreKept) {
  TempDir dir;
  // A line the database holds already lost nothing: nothing of it is stored.
  Outcome o = mergebytes("\xC5\x81ukasz,1,x\n", kThree, {}, {{"Lukasz", "1", "x"}});
  EXPECT_EQ(o.run.skipped, 1);
  EXPECT_EQ(o.run.namedcount, 0);
  EXPECT_EQ(o.run.changed, 0);
  std::string csl;
  for (int i = 0; i < kCslNamedMax + 5; ++i) csl += "x\n";
  o = mergebytes(csl, kThree);
  EXPECT_EQ(o.run.discarded, kCslNamedMax + 5);
  EXPECT_EQ(o.run.namedcount, kCslNamedMax + 5);
  EXPECT_EQ(o.run.named.size(), static_cast<size_t>(kCslNamedMax));
  EXPECT_EQ(o.run.named.back().line, kCslNamedMax);
  EXPECT_EQ(o.rows.back(), "... and 5 more lines");
}

TEST(CslNamedLines, AnImportNamesTheFieldNamesItChanged) {
  HostLocale host("C.UTF-8");
  TempDir dir;
  writefile("in.csl", "Name,Stra\xC3\x9F" "e \xE2\x82\xAC\na,b\n");
  ImportResult r;
  std::vector<std::string> rows;
  runwith("", [&] {
    FileHandle csl(fileopen("in.csl", kOpenRead));
    r = importflow(csl.get(), "new");
    rows = namedrows(r.totals);
    dbclose();
  });
  ASSERT_FALSE(r.refusal) << r.refusal.text;
  EXPECT_EQ(r.totals.skipped, 1);
  ASSERT_EQ(r.totals.named.size(), 1u);
  ASSERT_EQ(r.totals.named[0].notes.size(), 1u);
  const CslValueNote& note = r.totals.named[0].notes[0];
  EXPECT_EQ(note.field, -1);
  EXPECT_EQ(note.was, "Stra\xC3\x9F" "e \xE2\x82\xAC");
  EXPECT_EQ(note.stored, "Stra\xE1" "e EUR");
  EXPECT_EQ(rows, (std::vector<std::string>{"line 1: field name stored as \"Stra\xE1" "e EUR\" (1 character changed)"}));
}

TEST(CslNamedLines, TheirTextsOnTheScreen) {
  TempDir dir;
  Outcome o = mergebytes("Name,Phone,Note\n"            // a record here: no header for the screen's merge
                         "b,2\n"
                         "x,y," + std::string(2000, 'n') + "\n"
                         "\xC5\x81ukasz,\xE2\x82\xAC\xE2\x82\xAC,Troms\xC3\xB8\n"
                         "z,9,\"open\n",
                         kThree);
  EXPECT_EQ(o.rows, (std::vector<std::string>{
                        "line 2: 2 values, 3 expected",
                        "line 3: Note: cut to fit (2000 characters, 1017 kept)",
                        "line 4: Name: stored as \"Lukasz\" (1 character changed)",
                        "line 4: Phone: stored as \"EUREUR\" (2 characters changed)",
                        "line 4: Note: stored as \"Tromso\" (1 character changed)",
                        "line 5: quotes not closed",
                    }));
  CslNamedLine one;
  one.kind = CslNamedLine::Kind::values;
  one.values = 1;
  one.expected = 3;
  EXPECT_EQ(cslwhy(one), "1 value, 3 expected");
  CslValueNote cut;
  cut.had = 1;
  EXPECT_EQ(cslcutwhy(cut), "cut to fit (1 character, 0 kept)");
}

// ---- values that do not fit -------------------------------------------------

TEST(CslFit, TheLongestValuesAreCutSoThatTheShortOnesStayWhole) {
  struct Case {
    const char* name;
    std::vector<int> lengths;   // of the values of one line
    std::vector<int> kept;
  };
  // Three fields: 1019 bytes of values beside the two LFs.
  const Case cases[] = {
      {"they fit", {1000, 10, 9}, {1000, 10, 9}},
      {"the last one long", {1, 1, 2000}, {1, 1, 1017}},
      {"the first one long", {2000, 1, 1}, {1017, 1, 1}},
      {"two long ones share the room", {700, 5, 700}, {507, 5, 507}},
      // 1019 - 3 * 339 = 2 bytes over: the first two of the cut ones get one each.
      {"a byte more for the first of them", {500, 500, 500}, {340, 340, 339}},
      {"all empty but one", {0, 5000, 0}, {0, 1019, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string line;
    Fields want;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      std::string value(static_cast<size_t>(c.lengths[i]), static_cast<char>('a' + i));
      line += (i ? "," : "") + value;
      want.push_back(value.substr(0, static_cast<size_t>(c.kept[i])));
    }
    Outcome o = mergebytes(line + "\n", kThree);
    EXPECT_EQ(o.added, (std::vector<Fields>{want}));
    int cut = 0;
    for (size_t i = 0; i < c.lengths.size(); ++i) cut += c.kept[i] < c.lengths[i];
    EXPECT_EQ(o.run.cut, cut);
  }
}

// ---- a merged file's header -------------------------------------------------

TEST(CslHeaderColumns, AFirstLineOfFieldNamesSaysWhereItsColumnsGo) {
  struct Case {
    const char* name;
    std::string csl;
    bool skipheader;
    const char* refusal;           // or null
    std::vector<Fields> added;
    int skipped;
  };
  const Case cases[] = {
      {"the fields in order", "Name,Phone,Note\nAnn,1,x\n", false, nullptr, {{"Ann", "1", "x"}}, 1},
      {"another order", "Note,Name,Phone\nx,Ann,1\n", false, nullptr, {{"Ann", "1", "x"}}, 1},
      {"some of them, in any case, blanks at the ends", " phone ,NAME\n1,Ann\n", false, nullptr,
       {{"Ann", "1", ""}}, 1},
      {"quoted, as exports write them", "\"Note\",\"Name\"\r\n\"x\",\"Ann\"\r\n", false, nullptr,
       {{"Ann", "", "x"}}, 1},
      {"a value that is no field's name: a record", "Name,Phone,Town\nAnn,1,x\n", false, nullptr,
       {{"Name", "Phone", "Town"}, {"Ann", "1", "x"}}, 0},
      {"open quotes: a record that waits", "\"Name,Phone,Note\nAnn\",1,x\n", false, nullptr,
       {{"Name,Phone,Note Ann", "1", "x"}}, 0},
      {"without the key field", "Phone,Note\n1,x\n", false, "no column for the key field Name", {}, 0},
      {"a field twice", "Name,Phone,Name\nAnn,1,x\n", false, "two columns for the field Name", {}, 0},
      {"--skip-header of names that are no fields", "Nom,Tel,Remarque\nAnn,1,x\n", true, nullptr,
       {{"Ann", "1", "x"}}, 1},
      {"--skip-header of a line of another shape", "Nom;Tel\nAnn,1,x\n", true, nullptr, {{"Ann", "1", "x"}}, 1},
      {"--skip-header of field names", "Note,Name\nx,Ann\n", true, nullptr, {{"Ann", "", "x"}}, 1},
      {"a header and nothing else, without LF", "Name,Phone,Note", false, nullptr, {}, 1},
      {"a byte order mark before it", "\xEF\xBB\xBFNote,Name\n\xC3\xA9,Ann\n", false, nullptr,
       {{"Ann", "", "\x82"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CslOptions options;
    options.findheader = true;
    options.skipheader = c.skipheader;
    Outcome o = mergebytes(c.csl, kThree, options);
    EXPECT_EQ(o.refusal.text, c.refusal ? c.refusal : "");
    EXPECT_EQ(o.added, c.added);
    EXPECT_EQ(o.run.skipped, c.skipped);
    if (c.refusal) {
      EXPECT_EQ(o.run.lines, 0) << "nothing is read";
    }
  }
}

TEST(CslHeaderColumns, LinesOfAnotherCountThanTheHeadersColumnsAreDiscarded) {
  TempDir dir;
  CslOptions options;
  options.findheader = true;
  Outcome o = mergebytes("Phone,Name\n1,Ann\n2,Bob,x\n", kThree, options);
  EXPECT_EQ(o.added, (std::vector<Fields>{{"Ann", "1", ""}}));
  EXPECT_EQ(shown(o.run), "3 values 3/2; ");
  EXPECT_EQ(o.rows, (std::vector<std::string>{"line 3: 3 values, 2 expected"}));
}

// ---- the character set of the file -------------------------------------------

TEST(CslCharsets, AFileInANamedCharacterSetOrReadAsCodePage437) {
  struct Case {
    const char* name;
    const char* charset;
    std::string csl;
    const char* refusal;
    std::vector<Fields> added;
    bool guessed;
    int changed;
  };
  // Windows-1252: e acute is 0xE9, the euro sign 0x80.
  const std::string cp1252 = "Caf\xE9,1,5 \x80\n";
  const Case cases[] = {
      {"Windows-1252 named", "windows-1252", cp1252, nullptr, {{"Caf\x82", "1", "5 EUR"}}, false, 1},
      {"its other spelling", "CP1252", cp1252, nullptr, {{"Caf\x82", "1", "5 EUR"}}, false, 1},
      // Not UTF-8, bytes above 127: the code page's bytes, e acute as Theta.
      {"not named", "", cp1252, nullptr, {{"Caf\xE9", "1", "5 \x80"}}, true, 0},
      {"ASCII is no guess", "", "Cafe,1,5\n", nullptr, {{"Cafe", "1", "5"}}, false, 0},
      {"UTF-8 is no guess", "", "Caf\xC3\xA9,1,5\n", nullptr, {{"Caf\x82", "1", "5"}}, false, 0},
      {"code page 437 named", "cp437", "Caf\x82,1,\x9C" "5\n", nullptr, {{"Caf\x82", "1", "\x9C" "5"}}, false, 0},
      {"not valid in the named one", "utf-8", cp1252, "not valid utf-8 at byte 4", {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CslOptions options;
    options.charset = c.charset;
    Outcome o = mergebytes(c.csl, kThree, options);
    EXPECT_EQ(o.refusal.text, c.refusal ? c.refusal : "");
    EXPECT_EQ(o.added, c.added);
    EXPECT_EQ(o.run.guessedcp437, c.guessed);
    EXPECT_EQ(o.run.changed, c.changed);
  }
}

// ---- the totals box and the box of named lines --------------------------------

std::string counter(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 3) s = "_" + s;
  return s;
}

// readcsl over the bytes into "t" (three fields), the script ending where
// the screen is to be looked at.
void readon(const std::string& bytes, const std::string& script) {
  writedatabase("t", kThree, {});
  writefile("in.csl", bytes);
  runwith(script, [&] {
    ASSERT_GE(dbopen("t"), 0);
    FileHandle f(fileopen("in.csl", kOpenRead));
    readcsl(f.get(), 0);
  });
}

TEST(CslTotalsBox, ValuesCutStandBelowTheCharactersChanged) {
  struct Case {
    const char* name;
    std::string csl;
    int merged;
    std::vector<std::string> below;   // from row 9 on
  };
  const std::string long1 = "x,y," + std::string(2000, 'n') + "\n";
  const std::string long2 = std::string(900, 'a') + ",1," + std::string(900, 'c') + "\n";
  const Case cases[] = {
      {"one value cut", long1, 1, {"__1 value cut"}},
      {"two values cut", long2, 1, {"__2 values cut"}},
      {"cut and changed", long1 + "\xC5\x81ukasz,1,x\n", 2, {"__1 characters changed", "__1 value cut"}},
      {"nothing cut", "a,1,x\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    readon(c.csl, "");
    EXPECT_EQ(text(29, 6, 18), counter(c.merged) + " records merged") << dump();
    for (size_t i = 0; i < c.below.size(); ++i) {
      int y = 9 + static_cast<int>(i);
      EXPECT_EQ(text(29, y, static_cast<int>(c.below[i].size()) + 1), c.below[i] + " ") << dump();
      EXPECT_EQ(attr(29, y), msgtextattr);
      EXPECT_EQ(attr(33, y), msgtextattr);
      EXPECT_EQ(attr(26, y), msgframeattr);
    }
    // The column of the three totals stays; the box is as wide as its
    // widest line and ends below the last.
    int bottom = 9 + static_cast<int>(c.below.size());
    int width = c.below.size() == 2 ? 28 : 27;
    for (int x = 26; x < 26 + width; ++x) EXPECT_EQ(attr(x, bottom), msgframeattr) << x;
    EXPECT_EQ(text(26, bottom + 1, width), std::string(static_cast<size_t>(width), ' '));
    EXPECT_EQ(dump().find(" cut") != std::string::npos, c.below.size() != 0);
  }
}

TEST(CslTotalsBox, LShowsTheNamedLinesAndAnyOtherKeyReturns) {
  // Twenty lines of two values: more than the box shows at once.
  std::string csl;
  for (int i = 0; i < 20; ++i) csl += "k" + std::to_string(10 + i) + ",1\n";
  csl += "x,y," + std::string(2000, 'n') + "\n";
  const std::string first = "line 1: 2 values, 3 expected";
  const std::string cutrow = "line 21: Note: cut to fit (2000 characters, 1017 kept)";
  TempDir dir;
  // The widest row sets the box: 54 characters, centred.
  int width = static_cast<int>(cutrow.size());
  int x = 80 / 2 - 1 - (width + 6) / 2;
  readon(csl, "L");
  EXPECT_EQ(text(x + 3, 3, static_cast<int>(first.size())), first) << dump();
  EXPECT_EQ(attr(x + 3, 3), msgtextattr);
  EXPECT_EQ(attr(x, 3), msgframeattr);
  EXPECT_EQ(attr(x + width + 5, 3), msgframeattr);
  // 17 rows from row 3; the rest below the bottom frame's "--more--".
  EXPECT_EQ(text(x + 3, 19, 29), "line 17: 2 values, 3 expected");
  EXPECT_EQ(text(x + 3, 20, 8), "--more--");
  EXPECT_EQ(attr(x + 3, 20), menumoreattr);
  EXPECT_EQ(attr(x + 11, 20), msgframeattr);
  EXPECT_NE(text(x + 3, 2, 8), "--more--");
  EXPECT_EQ(text(0, 23, 80).find("Scroll with the arrow keys - press [ESC]"), 19u);
  EXPECT_EQ(attr(10, 21), listattr) << "over the progress screen";

  readon(csl, "L Down");
  EXPECT_EQ(text(x + 3, 3, 28), "line 2: 2 values, 3 expected") << dump();
  EXPECT_EQ(text(x + 3, 2, 8), "--more--");
  EXPECT_EQ(attr(x + 3, 2), menumoreattr);
  readon(csl, "L End");
  EXPECT_EQ(text(x + 3, 19, width), cutrow) << dump();
  EXPECT_NE(text(x + 3, 20, 8), "--more--");
  readon(csl, "L PgDn PgDn PgUp");
  EXPECT_EQ(text(x + 3, 3, 28), "line 1: 2 values, 3 expected") << dump();
  readon(csl, "L End Home Up");
  EXPECT_EQ(text(x + 3, 3, 28), "line 1: 2 values, 3 expected") << dump();

  for (const char* leave : {"Esc", "Enter"}) {
    SCOPED_TRACE(leave);
    RunResult r;
    writefile("in.csl", csl);
    writedatabase("t", kThree, {});
    bool returned = false;
    r = runwith(std::string("l x ") + leave, [&] {
      ASSERT_GE(dbopen("t"), 0);
      FileHandle f(fileopen("in.csl", kOpenRead));
      readcsl(f.get(), 0);
      returned = true;
    });
    EXPECT_TRUE(returned) << "the box is left, and the totals with it";
    EXPECT_EQ(r.keysleft, 0u);
  }
  // Any other key leaves the totals at once, as before.
  writedatabase("t", kThree, {});
  bool returned = false;
  RunResult r = runwith("x", [&] {
    ASSERT_GE(dbopen("t"), 0);
    FileHandle f(fileopen("in.csl", kOpenRead));
    readcsl(f.get(), 0);
    returned = true;
  });
  EXPECT_TRUE(returned);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(dump().find("line 1:"), std::string::npos);
}

TEST(CslTotalsBox, LWithNothingNamedReturnsAsAnyKey) {
  TempDir dir;
  writedatabase("t", kThree, {});
  writefile("in.csl", "a,1,x\n");
  bool returned = false;
  runwith("L", [&] {
    ASSERT_GE(dbopen("t"), 0);
    FileHandle f(fileopen("in.csl", kOpenRead));
    readcsl(f.get(), 0);
    returned = true;
  });
  EXPECT_TRUE(returned);
}

TEST(CslTotalsBox, TheBoxOfNamedLinesOnTheSmallLayout) {
  TempDir dir;
  writefile("KIMO-OPTS", std::string("\xFF\x00\xFF\xFF\x3B", 5));
  std::string csl;
  for (int i = 0; i < 12; ++i) csl += "k,1\n";
  readon(csl, "L");
  // Ten rows from row 3 on 18 rows; the box's text is 28 wide.
  int x = 64 / 2 - 1 - (29 + 6) / 2;
  EXPECT_EQ(text(x + 3, 3, 28), "line 1: 2 values, 3 expected") << dump();
  EXPECT_EQ(text(x + 3, 12, 29), "line 10: 2 values, 3 expected");
  EXPECT_EQ(text(x + 3, 13, 8), "--more--");
}

}  // namespace
}  // namespace kimo
