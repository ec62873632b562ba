// CSL exchange and the database menu the way a user meets them: importing a
// file as a new database, merging and exporting through the database menu,
// the information box, files from and for other programs, and a merge cut
// short at every file operation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/browse.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/csl.h"
#include "maint/dbmenu.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "support/invariants.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr const char* kTitle = "PHONES";
const Fields kNames = {"Name", "Phone", "City"};

// Pads with underscores to at least three characters, the way the program's boxes print their
// numbers: 5 gives "__5", 12 gives "_12", 512 stays as it is.
std::string counter(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 3) s = "_" + s;
  return s;
}

// Reads the totals box from the screen, which still shows it after the run has ended. text() takes
// column, row and length, and each length is exact: "__3 records merged" is 18 characters. Call
// this before the next run draws over the box.
void expecttotals(int merged, int skipped, int discarded) {
  EXPECT_EQ(text(29, 6, 18), counter(merged) + " records merged") << dump();
  EXPECT_EQ(text(29, 7, 19), counter(skipped) + " records skipped");
  EXPECT_EQ(text(29, 8, 21), counter(discarded) + " records discarded");
}

// File hooks set by a test end with it.
struct HookGuard {
  // A destructor also runs when a failed ASSERT leaves the test early, so no hook that refers to
  // the locals of one test can fire in the next.
  ~HookGuard() { resetfilehooks(); }
};

// Opens kTitle and runs the database menu once per entry of menus, each
// with the keys that follow in the script; closes the database when all
// returned. inside runs while the database is still open.
RunResult maintain(std::string_view script, int menus = 1,
                   const std::function<void()>& inside = {}) {
  RunResult r = runwith(script, [&] {
    ASSERT_GE(dbopen(kTitle), 0);
    for (int i = 0; i < menus; ++i) dbmenu();
    if (inside) inside();
    dbclose();
  });
  if (db.dbfile >= 0) {
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }
  return r;
}

// The length must be given: the third byte is zero, and a string made from the bare literal would
// stop after two bytes.
void expertmode() { writefile("KIMO-OPTS", std::string("\xFF\xFF\x00\xFF\x3B", 5)); }

// ---- import ---------------------------------------------------------------

TEST(CslImportScenario, AHeaderAndThreeRecordsBecomeADatabase) {
  TempDir dir;
  writefile("people.csl",
            "\"Name\",\"Phone\",\"City\"\n\"Smith\",\"555-1234\",\"Oslo\"\n"
            "\"Adams\",\"555-9876\",\"Rome\"\n\"Baker\",\"\",\"Bern\"\n");
  int result = -1;
  runwith("\"people.csl\" Enter \"phone\" Enter", [&] { result = importcsl(); });
  expecttotals(3, 1, 0);
  EXPECT_EQ(text(0, 23, 80).find(" Merging done - press [ENTER] "), 24u);
  runwith("\"people.csl\" Enter \"phone2\" Enter Enter", [&] { result = importcsl(); });
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(db.dbtitle, "phone2");
  EXPECT_EQ(readfile("phone2.db"),
            headerblock("phone2", kNames, 3, 4) + recordblock({"Smith", "555-1234", "Oslo"}) +
                recordblock({"Adams", "555-9876", "Rome"}) + recordblock({"Baker", "", "Bern"}));
  // The database was closed properly: it opens from its index file, with
  // the records in key order and none tagged.
  EXPECT_EQ(readfile("phone2.x").size(), 96u);
  runwith("", [] {
    ASSERT_GE(dbopen("phone2"), 0);
    EXPECT_EQ(checkopendatabase(), "");
    EXPECT_EQ(std::string(db.ndx[0].key, 5), "adams");
    EXPECT_EQ(std::string(db.ndx[2].key, 5), "smith");
    EXPECT_EQ(db.tagcount, 0);
    dbclose();
  });
}

TEST(CslImportScenario, AFileThatIsRefusedKeepsTheDatabaseOfThatTitle) {
  TempDir dir;
  writedatabase("phone", {"Name"}, {{"precious"}});
  const std::string before = readfile("phone.db");
  // An empty file, a line without its LF, a header of nothing but blanks, a header line of 2000
  // characters and a header with sixteen names.
  const std::string refused[] = {"", "ab", " , ,\n", std::string(2000, 'x') + "\n",
                                 "\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\","
                                 "\"11\",\"12\",\"13\",\"14\",\"15\",\"16\"\n"};
  for (const std::string& csl : refused) {
    SCOPED_TRACE(csl.substr(0, 20));
    writefile("in.csl", csl);
    int result = -1;
    // The title exists; the user deletes it, and the file is then refused.
    runwith("\"in.csl\" Enter \"phone\" Enter Down Enter Esc", [&] { result = importcsl(); });
    EXPECT_EQ(result, 0);
    // Deleting the title in the dialog must not touch the old file before the new one is accepted;
    // otherwise a refused import would cost the user the records.
    EXPECT_EQ(readfile("phone.db"), before);
  }
}

TEST(CslImportScenario, ALastLineWithoutLineFeedIsARecord) {
  TempDir dir;
  writefile("in.csl", "\"N\",\"V\"\n\"a\",\"1\"\n\"b\",\"2\"");
  runwith("\"in.csl\" Enter \"t\" Enter", [] { importcsl(); });
  EXPECT_EQ(text(29, 6, 18), "__2 records merged") << dump();
  EXPECT_EQ(text(29, 7, 19), "__1 records skipped");
  runwith("\"in.csl\" Enter \"t2\" Enter Enter", [] { importcsl(); });
  EXPECT_EQ(readfile("t2.db"), headerblock("t2", {"N", "V"}, 2, 3) + recordblock({"a", "1"}) + recordblock({"b", "2"}));
}

// The program's own transliteration, whatever the locale: the file stores
// the same bytes through the import and the merge.
TEST(CslImportScenario, TheSameUtf8FileStoresTheSameBytesInEitherLocale) {
  const std::string records = "\xc5\x81ukasz,Troms\xc3\xb8,5 \xe2\x82\xac\nM\xc3\xbcller,K\xc3\xb6ln,\xc3\x98re\n";
  const std::string blocks =
      recordblock({"Lukasz", "Tromso", "5 EUR"}) + recordblock({"M\x81ller", "K\x94ln", "Ore"});
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    SCOPED_TRACE(locale);
    HostLocale host(locale);
    TempDir dir;
    writefile("in.csl", "Name,Phone,City\n" + records);
    int result = 0;
    runwith("\"in.csl\" Enter \"new\" Enter Enter", [&] { result = importcsl(); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(readfile("new.db"), headerblock("new", kNames, 2, 3) + blocks);
    writedatabase(kTitle, kNames, {});
    writefile("in.csl", records);
    maintain("m Enter \"in.csl\" Enter Enter");
    EXPECT_EQ(readfile(std::string(kTitle) + ".db"), headerblock(kTitle, kNames, 2, 3) + blocks);
  }
}

// ---- merge ----------------------------------------------------------------

struct MergeCase {
  const char* name;
  // A std::string, not a char pointer, because two cases contain zero bytes and are built with an
  // explicit length.
  std::string csl;
  // The three counts add up to the number of lines that end in LF. A last line without LF appears
  // in none of them: "Lee,1,Oslo", LF, "May,2,Rome" gives 1, 0, 0.
  int merged, skipped, discarded;
  std::vector<Fields> added;   // in file order
};

TEST(CslMergeScenario, LinesAreMergedSkippedOrDiscarded) {
  const MergeCase cases[] = {
      {"header line read as a record", "\"Name\",\"Phone\",\"City\"\n", 1, 0, 0,
       {{"Name", "Phone", "City"}}},
      {"two names separated by a blank", "\"Name\" \"Phone\",\"City\"\n", 0, 0, 1, {}},
      {"comma inside quotes", "\"Lee, Ann\",\"1\",\"Oslo\"\n", 1, 0, 0, {{"Lee, Ann", "1", "Oslo"}}},
      {"same without quotes", "Lee, Ann,1,Oslo\n", 0, 0, 1, {}},
      {"bare words", "Lee,1,Oslo\n", 1, 0, 0, {{"Lee", "1", "Oslo"}}},
      {"odd number of quotes", "\"Lee\",\"1,Oslo\n", 0, 0, 1, {}},
      {"empty value", "\"Lee\",\"\",\"Oslo\"\n", 1, 0, 0, {{"Lee", "", "Oslo"}}},
      {"CR LF", "Lee,1,Oslo\r\nMay,2,Rome\r\n", 2, 0, 0, {{"Lee", "1", "Oslo"}, {"May", "2", "Rome"}}},
      {"CR between quotes", "\"Lee\r\",\"1\",\"Os\rlo\"\n", 1, 0, 0, {{"Lee", "1", "Oslo"}}},
      {"last line without LF", "Lee,1,Oslo\nMay,2,Rome", 2, 0, 0,
       {{"Lee", "1", "Oslo"}, {"May", "2", "Rome"}}},
      {"existing record", "Smith,555-1234,Oslo\n", 0, 1, 0, {}},
      {"existing record in capitals", "SMITH,555-1234,OSLO\n", 0, 1, 0, {}},
      {"beginning of an existing record", "Smith,555,Oslo\n", 1, 0, 0, {{"Smith", "555", "Oslo"}}},
      {"same line twice", "Lee,1,Oslo\nLee,1,Oslo\n", 1, 1, 0, {{"Lee", "1", "Oslo"}}},
      {"zero bytes", std::string("L\0ee,1,Os\0lo\n", 13), 1, 0, 0, {{"Lee", "1", "Oslo"}}},
      {"binary", std::string("\x00\xFF\x01,\x80\x90,\"\xFE\"\n", 11), 1, 0, 0,
       {{"\xFF\x01", "\x80\x90", "\xFE"}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase(kTitle, kNames, {{"Smith", "555-1234", "Oslo"}});
    writefile("in.csl", c.csl);
    maintain("m Enter \"in.csl\" Enter");
    expecttotals(c.merged, c.skipped, c.discarded);
    maintain("m Enter \"in2.csl\" Enter Esc");   // nothing: that file is missing
    std::vector<Fields> expected = {{"Smith", "555-1234", "Oslo"}};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(storedrecords(kTitle), expected);
    EXPECT_EQ(checkdatafile(kTitle), "");
  }
}

// From the database menu: the totals, and with L the lines the merge did
// not store as they stood; Esc leaves them, and the menu returns.
TEST(CslMergeScenario, TheTotalsLeadToTheLinesNotStoredAsTheyStood) {
  TempDir dir;
  writedatabase(kTitle, kNames, {});
  writefile("in.csl", "Lee,1,Oslo\nMay,2\nx,y," + std::string(1500, 'z') + "\n\"open,3,x\n");
  maintain("m Enter \"in.csl\" Enter L");
  // Centred by its widest row, 53 characters: the frame from column 10.
  EXPECT_EQ(text(13, 3, 28), "line 2: 2 values, 3 expected") << dump();
  EXPECT_EQ(text(13, 4, 53), "line 3: City: cut to fit (1500 characters, 1017 kept)");
  EXPECT_EQ(text(13, 5, 25), "line 4: quotes not closed");
  EXPECT_EQ(attr(13, 3), msgtextattr);
  EXPECT_EQ(attr(10, 3), msgframeattr);
  EXPECT_EQ(attr(10, 2), msgframeattr);
  EXPECT_EQ(attr(68, 4), msgframeattr);
  EXPECT_EQ(attr(10, 6), msgframeattr) << "three rows, then the bottom of the frame";
  EXPECT_EQ(attr(11, 7), listattr) << "the progress screen below";
  writedatabase(kTitle, kNames, {});
  RunResult r = maintain("m Enter \"in.csl\" Enter L Esc");
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_FALSE(r.scriptdone) << "the merge returned to the browser's caller";
  EXPECT_EQ(storedrecords(kTitle),
            (std::vector<Fields>{{"Lee", "1", "Oslo"}, {"x", "y", std::string(1017, 'z')}}));
}

TEST(CslMergeScenario, MergedRecordsAreTaggedAndNothingElse) {
  TempDir dir;
  writedatabase(kTitle, kNames, {{"Baker", "1", "x"}, {"Smith", "2", "y"}, {"Jones", "3", "z"}});
  writefile("in.csl", "Adams,4,a\nSmith,2,y\nMiller,5,b\n\"broken\n");
  std::string tagged;
  maintain("m Enter \"in.csl\" Enter Enter", 1, [&] {
    for (int p = 1; p <= db.reccount; ++p) {
      dbreadrec(p, recordbuffer);
      if (db.tags[p]) tagged += std::string(recordbuffer, 5) + " ";
    }
    EXPECT_EQ(db.tagcount, 2);
    EXPECT_EQ(checkopendatabase(), "");
  });
  expecttotals(2, 1, 1);
  EXPECT_EQ(tagged, "Adams Mille ");
}

TEST(CslMergeScenario, EarlierTagsAndASuspendedLimitedViewAreDropped) {
  TempDir dir;
  writedatabase(kTitle, kNames, {{"Baker", "1", "x"}, {"Smith", "2", "y"}});
  writefile("in.csl", "Smith,2,y\n");
  runwith("m Enter \"in.csl\" Enter Enter", [] {
    ASSERT_GE(dbopen(kTitle), 0);
    settags(1);
    limitview();
    dbstate.viewsuspended = unlimitview();   // as the browser leaves it for its menu
    ASSERT_NE(db.viewsuspended, 0);
    dbmenu();
    EXPECT_EQ(db.viewsuspended, 0);
    EXPECT_EQ(db.tagcount, 0);
    EXPECT_EQ(counttags(), 0);
    dbclose();
  });
  expecttotals(0, 1, 0);
}

TEST(CslMergeScenario, AFullDatabaseTakesNothingMore) {
  TempDir dir;
  std::vector<Fields> records;
  // Counting from 1000 gives all names the same length, so their key order is also their number
  // order.
  for (int i = 0; i < 512; ++i) records.push_back({"n" + std::to_string(1000 + i), "", ""});
  writedatabase(kTitle, kNames, records);
  writefile("in.csl", "Adams,1,x\nBaker,2,y\n");
  // The database already holds 512 records, so the first new line brings up the message, and the
  // keys end there to keep it on the screen.
  maintain("m Enter \"in.csl\" Enter");
  EXPECT_NE(dump().find("Implementation limit: too many records"), std::string::npos) << dump();
  // Esc leaves the message and the totals follow. Neither line is counted, not even as discarded,
  // because the merge stops at the limit.
  maintain("m Enter \"in.csl\" Enter Esc");
  expecttotals(0, 0, 0);
  EXPECT_EQ(storedrecords(kTitle).size(), 512u);
  EXPECT_EQ(checkdatafile(kTitle), "");
}

// A merge that ends on the fatal screen leaves the database as it was
// before it: the blocks it wrote are cut off and the header rewritten
// before the screen shows. Where cutting back fails too, the screen names
// the first failure all the same.
TEST(CslMergeScenario, AMergeThatEndsOnTheFatalScreenLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, Fault>> writes;   // the nth write of the merge and its fault
    const char* shown;
    bool asbefore;
  };
  // The merge's writes: its three blocks at once (blocks 3 to 5), then the
  // counts; the cut back writes the counts again, then cuts the file.
  const Case cases[] = {
      {"the blocks come up short", {{1, Fault::shortio}}, "dbwriteraw(4)", true},
      {"the counts cannot be written", {{2, Fault::fail}}, "dbwriteraw(0)", true},
      {"the counts come up short", {{2, Fault::shortio}}, "dbwriteraw(0)", true},
      {"the cut back fails too", {{2, Fault::fail}, {3, Fault::fail}}, "dbwriteraw(0)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HookGuard hooks;
    writedatabase(kTitle, kNames, {{"Baker", "1", "x"}, {"Smith", "2", "y"}});
    writefile("in.csl", "Adams,3,a\nJones,4,b\nLee,5,c\n");
    const std::string before = readfile(std::string(kTitle) + ".db");
    int writes = 0;
    RunResult r = runwith("m Enter \"in.csl\" Enter Esc", [&] {
      ASSERT_GE(dbopen(kTitle), 0);
      filefault = [&](FileOp op, long, const char*) {
        if (op != FileOp::write) return Fault::none;
        ++writes;
        for (const auto& [nth, fault] : c.writes)
          if (nth == writes) return fault;
        return Fault::none;
      };
      dbmenu();
      ADD_FAILURE() << "the merge did not end the program";
    });
    resetfilehooks();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(dump().find(c.shown), std::string::npos) << dump();
    EXPECT_EQ(dump().find("dbrollback"), std::string::npos) << dump();
    if (db.dbfile >= 0) {
      fileclose(db.dbfile);
      dbstate.dbfile = -1;
    }
    if (c.asbefore) {
      EXPECT_EQ(readfile(std::string(kTitle) + ".db"), before) << "cut back, header rewritten";
      EXPECT_EQ(storedrecords(kTitle), (std::vector<Fields>{{"Baker", "1", "x"}, {"Smith", "2", "y"}}));
    }
  }
}

TEST(CslMergeScenario, ExpertModeGoesStraightToTheFileName) {
  TempDir dir;
  expertmode();
  writedatabase(kTitle, kNames, {});
  writefile("in.csl", "Lee,1,Oslo\n");
  // No Enter follows the m: expert mode leaves out the question that the other merge scripts
  // confirm.
  maintain("m \"in.csl\" Enter Enter");
  EXPECT_EQ(storedrecords(kTitle), (std::vector<Fields>{{"Lee", "1", "Oslo"}}));
}

TEST(CslMergeScenario, CancelMergesNothing) {
  for (const char* answer : {"c", "Esc", "Right Enter", ":"}) {
    SCOPED_TRACE(answer);
    TempDir dir;
    writedatabase(kTitle, kNames, {});
    writefile("in.csl", "Lee,1,Oslo\n");
    RunResult r = maintain(std::string("m ") + answer);
    // Shows that the answer was read; a run that stopped before it would also leave the database
    // empty.
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_TRUE(storedrecords(kTitle).empty());
  }
}

// ---- export ---------------------------------------------------------------

TEST(CslExportScenario, WithAndWithoutTheHeader) {
  struct Case {
    const char* name;
    const char* script;
    const char* header;
  };
  const Case cases[] = {
      {"Enter keeps Skip", "x \"out.csl\" Enter Enter", ""},
      {"I includes", "x \"out.csl\" Enter I", "\"Name\",\"Phone\",\"City\"\n"},
      {"Esc skips", "x \"out.csl\" Enter Esc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase(kTitle, kNames, {{"Smith", "1", "Oslo"}, {"Adams", "", "Rome"}});
    // The same keys with nothing tagged. This has to come first, because the next run creates the
    // file whose absence is checked here.
    maintain(c.script, 1, {});
    EXPECT_FALSE(exists("out.csl")) << "nothing was tagged";
    // maintain() goes from dbopen() straight to the menu and leaves no place for tagging, so this
    // run is written out.
    runwith(c.script, [] {
      ASSERT_GE(dbopen(kTitle), 0);
      settags(1);
      dbmenu();
      dbclose();
    });
    EXPECT_EQ(readfile("out.csl"),
              std::string(c.header) + "\"Adams\",\"\",\"Rome\"\n\"Smith\",\"1\",\"Oslo\"\n");
  }
}

TEST(CslExportScenario, FiveOfFortyInKeyOrder) {
  TempDir dir;
  std::vector<Fields> records;
  for (int i = 0; i < 40; ++i) {
    int k = (i * 7) % 40;
    records.push_back({"name" + std::to_string(10 + k), std::to_string(k), k % 5 ? "c" : ""});
  }
  writedatabase(kTitle, kNames, records);
  std::string seen;
  HookGuard hooks;
  runwith("x \"out.csl\" Enter Enter", [&] {
    ASSERT_GE(dbopen(kTitle), 0);
    for (int p : {35, 5, 20, 1, 40}) settag(p, true);
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::write) seen += text(40, 6, 3) + "/" + text(47, 6, 3) + " ";
      return Fault::none;
    };
    dbmenu();
    filefault = nullptr;
    dbclose();
  });
  // The lines go out in one write after the last record.
  EXPECT_EQ(seen, "__5/__5 ");
  EXPECT_EQ(readfile("out.csl"),
            "\"name10\",\"0\",\"\"\n\"name14\",\"4\",\"c\"\n\"name29\",\"19\",\"c\"\n"
            "\"name44\",\"34\",\"c\"\n\"name49\",\"39\",\"c\"\n");
}

TEST(CslExportScenario, AFullDiskLeavesNoFile) {
  struct Case {
    const char* name;
    const char* script;
    // With 1 the header goes out whole, the second write is cut short and the third and later ones
    // fail; with 0 the first write is already cut short.
    int goodwrites;   // writes that succeed before the disk is full
  };
  const Case cases[] = {
      {"at the header", "x \"out.csl\" Enter I", 0},
      {"at the first record", "x \"out.csl\" Enter Enter", 0},
      {"behind the header", "x \"out.csl\" Enter I", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<Fields> records;
    for (int i = 0; i < 12; ++i) records.push_back({"r" + std::to_string(10 + i), "1", "2"});
    writedatabase(kTitle, kNames, records);
    HookGuard hooks;
    int writes = 0;
    runwith(c.script, [&] {
      ASSERT_GE(dbopen(kTitle), 0);
      settags(1);
      // A full disk: the write that does not fit stores part of its bytes,
      // every later one stores nothing.
      filefault = [&](FileOp op, long, const char*) {
        if (op != FileOp::write) return Fault::none;
        ++writes;
        return writes <= c.goodwrites ? Fault::none
               : writes == c.goodwrites + 1 ? Fault::shortio
                                            : Fault::fail;
      };
      dbmenu();
    });
    // The hook refers to this pass's writes and c. HookGuard was declared before writes and so
    // would clear it only after writes is gone.
    filefault = nullptr;
    EXPECT_FALSE(exists("out.csl"));
    // A failed header and a failed record are reported with different messages, and the cases
    // cover both.
    bool reported = dump().find("File write error") != std::string::npos ||
                    dump().find("Error writing header") != std::string::npos;
    EXPECT_TRUE(reported) << dump();
  }
}

TEST(CslExportScenario, ExportThenMergeIntoAnotherInstallation) {
  TempDir dir;
  // Values that are easily damaged on the way: one with a comma, empty ones, blanks at both ends,
  // a single blank and one of 900 characters.
  std::vector<Fields> records = {{"Smith", "555, ext 2", "Oslo"},
                                 {"Adams", "", "Rome"},
                                 {"  blank  ", "x", " "},
                                 {std::string(900, 'L'), "", "z"}};
  writedatabase(kTitle, kNames, records);
  runwith("x \"out.csl\" Enter Enter", [] {
    ASSERT_GE(dbopen(kTitle), 0);
    settags(1);
    dbmenu();
    dbclose();
  });
  writedatabase("OTHER", kNames, {});
  runwith("Enter \"out.csl\" Enter Enter", [] {
    ASSERT_GE(dbopen("OTHER"), 0);
    mergecsl();
  });
  std::vector<Fields> expected = records;
  std::vector<Fields> got = storedrecords("OTHER");
  // The export writes in key order, so the records reach the other database in a different order;
  // sorting both sides leaves only the contents to compare.
  std::sort(expected.begin(), expected.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST(CslExportScenario, MergedRecordsExportThroughTheBrowser) {
  TempDir dir;
  writedatabase(kTitle, kNames, {{"Smith", "1", "Oslo"}});
  writefile("in.csl", "Lee,2,Rome\nAdams,3,Bern\nSmith,1,Oslo\n");
  // The main menu, its database menu, the merge and its totals; then the
  // same way to the export of what the merge left tagged; then close.
  bool closed = false;
  runwith("Esc d m Enter \"in.csl\" Enter Enter "
          "Esc d x \"out.csl\" Enter Enter "
          "Esc c",
          [&] {
            ASSERT_GE(dbopen(kTitle), 0);
            browse();
            dbclose();
            closed = true;
          });
  // False means that the keys ran out before browse() returned, and the screen then shows where.
  EXPECT_TRUE(closed) << dump();
  EXPECT_EQ(readfile("out.csl"), "\"Adams\",\"3\",\"Bern\"\n\"Lee\",\"2\",\"Rome\"\n");
}

// ---- database menu and information ----------------------------------------

TEST(DatabaseMenuScenario, InformationCountsBeforeAndAfterAPack) {
  TempDir dir;
  expertmode();
  std::vector<Fields> records;
  for (int i = 0; i < 12; ++i) records.push_back({"r" + std::to_string(10 + i), "", ""});
  // Records 2 and 9 are deleted but still take up their blocks: 10 records in 13 blocks, the
  // header included. The pack brings that down to 11.
  writedatabase(kTitle, kNames, records, {2, 9});
  int handle = -1;
  runwith("i", [&] {
    handle = dbopen(kTitle);
    ASSERT_GE(handle, 0);
    dbmenu();
  });
  EXPECT_EQ(text(29, 10, 21), "__3  Fields (columns)") << dump();
  EXPECT_EQ(text(29, 11, 19), "_10  Records (rows)");
  EXPECT_EQ(text(29, 12, 16), "_13  Disk blocks");
  EXPECT_EQ(text(29, 14, 21), "File descriptor = " + counter(handle));
  // Pack (no question in expert mode), a key for its result, then the box.
  runwith("p Enter i", [&] {
    ASSERT_GE(dbopen(kTitle), 0);
    dbmenu();
    // The menu returns after one command, so the information box needs a second call.
    dbmenu();
  });
  EXPECT_EQ(text(29, 11, 19), "_10  Records (rows)") << dump();
  EXPECT_EQ(text(29, 12, 16), "_11  Disk blocks");
}

TEST(DatabaseMenuScenario, EscReturnsWithoutDoingAnything) {
  TempDir dir;
  writedatabase(kTitle, kNames, {{"a", "b", "c"}});
  std::string before = readfile(std::string(kTitle) + ".db");
  RunResult r = maintain("Esc");
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(readfile(std::string(kTitle) + ".db"), before);
}

// ---- files from and for other programs -------------------------------------

bool have(const char* program) {
  // The shell's command -v exits with 0 only when it finds the program; its output is thrown away.
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(CslRoundTrip, AFileFromPythonsCsvModuleImports) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  // Every value quoted, CR LF line ends (the module's default).
  writefile("make.py",
            "import csv\n"
            "rows = [['Name', 'Phone', 'City'],\n"
            "        ['Smith, John', '555-1234', 'Oslo'],\n"
            "        ['Adams', '', 'Rome'],\n"
            "        ['  Baker  ', '1,2,3', 'S\\u00e3o Paulo'],\n"
            "        ['Zed', '0', '']]\n"
            "with open('py.csl', 'w', newline='', encoding='utf-8') as f:\n"
            "    csv.writer(f, quoting=csv.QUOTE_ALL).writerows(rows)\n");
  ASSERT_EQ(std::system("python3 make.py"), 0);
  ASSERT_NE(readfile("py.csl").find("\r\n"), std::string::npos);
  int result = -1;
  runwith("\"py.csl\" Enter \"py\" Enter Enter", [&] { result = importcsl(); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readfile("py.db").substr(0, 1024), headerblock("py", kNames, 4, 5));
  // The file is UTF-8, and code page 437 has no "a" with a tilde: it is
  // transliterated, as in every locale (the test runs in the C locale).
  EXPECT_EQ(storedrecords("py"), (std::vector<Fields>{{"Smith, John", "555-1234", "Oslo"},
                                                       {"Adams", "", "Rome"},
                                                       {"  Baker  ", "1,2,3", "Sao Paulo"},
                                                       {"Zed", "0", ""}}));
}

TEST(CslRoundTrip, AnExportWithItsHeaderImportsIntoSqlite) {
  if (!have("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  TempDir dir;
  std::vector<Fields> records = {{"Smith, John", "555-1234", "Oslo"},
                                 {"Adams", "", "Rome"},
                                 {"  Baker  ", "1,2,3", "Bern"}};
  writedatabase(kTitle, kNames, records);
  runwith("x \"out.csl\" Enter I", [] {
    ASSERT_GE(dbopen(kTitle), 0);
    settags(1);
    dbmenu();
    dbclose();
  });
  // .import creates the missing table and takes its column names from the first line, so the
  // export must include the header. Rows get their rowid in the order of the lines, which lets the
  // second query show the order of the export. The commands are joined by &&, so a failure in one
  // of them makes the status non-zero.
  ASSERT_EQ(std::system("sqlite3 t.sqlite '.import --csv out.csl people' && "
                        "sqlite3 -batch -noheader -separator '|' t.sqlite "
                        "'select name from pragma_table_info(\"people\") order by cid' > cols.txt && "
                        "sqlite3 -batch -noheader -separator '|' t.sqlite "
                        "'select Name, Phone, City from people order by rowid' > rows.txt"),
            0);
  EXPECT_EQ(readfile("cols.txt"), "Name\nPhone\nCity\n");
  // In key order: a blank sorts before the letters.
  EXPECT_EQ(readfile("rows.txt"), "  Baker  |1,2,3|Bern\nAdams||Rome\nSmith, John|555-1234|Oslo\n");
}

// ---- a merge cut short ------------------------------------------------------

// The merge of csl into kTitle in a child process that ends abruptly, with
// nothing flushed or closed, at file operation n (counted from the menu
// on). Returns the exit status, and in reported the merged count the totals
// box showed before the end, or -1 when it was not shown yet.
int cutmerge(long n, int& reported) {
  // The child dies without flushing anything, but bytes already written to a pipe stay readable
  // for the parent.
  int channel[2];
  if (pipe(channel) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    runwith("m Enter \"in.csl\" Enter Enter", [&] {
      // _exit, here and below, ends the child without running the exit handlers or flushing the
      // buffers it copied from the test program.
      if (dbopen(kTitle) < 0) _exit(1);
      // Starts the count anew after the opening, so that operation 1 is the first one of the menu.
      // It has to come before filefault is set, since it would clear that too.
      resetfilehooks();
      filefault = [&](FileOp, long seq, const char*) {
        if (seq != n) return Fault::none;
        std::string shown = text(29, 6, 18);
        if (shown.find("records merged") != std::string::npos) {
          // Sends the three characters of the padded count, such as "__3", with a plain write()
          // because a buffered one would be lost in the crash.
          ssize_t w = write(channel[1], shown.data(), 3);
          (void)w;
        }
        return Fault::crash;
      };
      dbmenu();
    });
    // Reached when the merge has fewer than n operations; status 0 tells the caller that all of
    // them have been tried.
    _exit(0);
  }
  // The parent's copy of the write end must be closed first. Otherwise read() would wait forever
  // when the child ends without sending a count.
  close(channel[1]);
  char count[4] = {};
  ssize_t got = read(channel[0], count, 3);
  close(channel[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  reported = -1;
  if (got == 3) {
    std::string s(count, 3);
    // Strips the padding, which std::stoi would reject: "__3" becomes "3".
    s.erase(0, s.find_first_not_of('_'));
    reported = std::stoi(s);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CslCrash, AMergeCutAtAnyFileOperationKeepsWholeRecords) {
  TempDir dir;
  const std::vector<Fields> old = {{"Baker", "1", "x"}, {"Smith", "2", "y"}};
  const std::vector<Fields> fresh = {{"Adams", "3", "a"}, {"Jones", "4", "b"}, {"Lee", "5", "c"}};
  // Of the five lines Smith is already stored and the one with a single quote is discarded, which
  // leaves the three in fresh.
  const std::string csl = "Adams,3,a\nSmith,2,y\nJones,4,b\n\"bad\nLee,5,c\n";
  bool finished = false;
  // Each pass cuts the merge one operation later, until one runs to its end. The bound of 500
  // stops the test if that never happens.
  for (long n = 1; n < 500 && !finished; ++n) {
    SCOPED_TRACE(n);
    writedatabase(kTitle, kNames, old);
    // An index left by the pass before must not be taken for the index of the database just
    // written.
    fileremove((std::string(kTitle) + ".x").c_str());
    writefile("in.csl", csl);
    int reported = -1;
    int status = cutmerge(n, reported);
    ASSERT_TRUE(status == 0 || status == kCrashExitStatus) << status;
    // Set before the checks, so the pass that was not cut goes through them as well.
    finished = status == 0;
    // The database opens and holds together (the opening brings the
    // header's counts up to the blocks the file holds), and it holds the old
    // records and a beginning of the merged ones, each whole.
    runwith("", [] {
      ASSERT_GE(dbopen(kTitle), 0);
      EXPECT_EQ(checkopendatabase(), "");
      dbclose();
    });
    EXPECT_EQ(checkdatafile(kTitle), "");
    std::vector<Fields> stored = storedrecords(kTitle);
    ASSERT_GE(stored.size(), old.size());
    ASSERT_LE(stored.size(), old.size() + fresh.size());
    // The two ASSERTs above keep these ranges inside the vector.
    EXPECT_EQ(std::vector<Fields>(stored.begin(), stored.begin() + 2), old);
    size_t added = stored.size() - old.size();
    // New records may be missing only from the end: after two of them these must be Adams and
    // Jones, never Adams and Lee.
    EXPECT_EQ(std::vector<Fields>(stored.begin() + 2, stored.end()),
              std::vector<Fields>(fresh.begin(), fresh.begin() + static_cast<long>(added)));
    // Once the user has seen the totals, every merged record must already be in the file, even if
    // the program dies at the very next operation.
    if (reported >= 0 || finished) {
      EXPECT_EQ(added, fresh.size()) << "the totals said so";
    }
    if (reported >= 0) {
      EXPECT_EQ(reported, 3);
    }
  }
  EXPECT_TRUE(finished) << "the merge never ran to its end";
}

}  // namespace
}  // namespace kimo
