// Structure editing: fields inserted at every position, removed and
// renamed, byte for byte in the header and every block; the refusals; the
// index rebuilt with the tags kept; the screens; copyback's fatal codes and
// a power cut at every file operation.
#include "maint/structure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/dbmenu.h"
#include "maint/pack.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/layout.h"
#include "support/opendatabase.h"
#include "support/powercut.h"
#include "support/scripts.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Field 0 is the key field. Insertion and removal are refused there, so the tests edit positions 1
// and up, and position 3 means behind the last name.
const Fields kNames = {"Name", "City", "Phone"};
// Six records in block order; block 3 is deleted.
const std::vector<Fields> kRecords = {
    {"smith", "Rome", "1"}, {"Adams", "Oslo", "22"}, {"jones", "Riga", "333"},
    {"Brown", "", ""},      {"clark", "Bonn", "4444"}, {"Baker", "Kiel", "5"},
};
// An index into kRecords counted from 0, not a block number: record i lies in block i + 1 because
// block 0 is the header. So 2 stands for "jones" in block 3.
const std::vector<int> kDeleted = {2};
const char* const kNoRoom = "Cannot insert: a record has no room for a new field";

// Takes the index of a record counted from 0, as kDeleted does; a block number passed here would
// be off by one.
bool isdeleted(const std::vector<int>& deleted, size_t i) {
  return std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) != deleted.end();
}

// The data file of title "t" as writedatabase makes it.
std::string database(const Fields& names, const std::vector<Fields>& records,
                     const std::vector<int>& deleted) {
  // Expects each deleted index once and in range, or the live count in the header comes out wrong.
  // With six records and one deleted it is 5, and the block count on the next line is 6 + 1 = 7,
  // header included.
  int live = static_cast<int>(records.size() - deleted.size());
  std::string bytes = headerblock("t", names, live, static_cast<int>(records.size()) + 1);
  for (size_t i = 0; i < records.size(); ++i)
    bytes += recordblock(records[i], isdeleted(deleted, i));
  return bytes;
}

// Works on its own copy, so kNames and the records stay as they are. The position may run from 0
// to the size: at 3 in a list of three the value is appended. The same helper serves names and
// record values, which keeps header and records in step.
Fields inserted(Fields f, int at, const std::string& value) {
  f.insert(f.begin() + at, value);
  return f;
}

// The position must name an existing field, since erasing at the end is undefined; unlike
// inserted(), the size itself is not allowed.
Fields removed(Fields f, int at) {
  f.erase(f.begin() + at);
  return f;
}

// Deleted records are changed along with the live ones: a structure edit has to reshape their
// blocks too, or the byte comparison of the whole file fails.
std::vector<Fields> everyrecord(const std::function<Fields(const Fields&)>& change) {
  std::vector<Fields> out;
  for (const Fields& r : kRecords) out.push_back(change(r));
  return out;
}

// The whole data file expected after an insertion: the name goes into the header at the position,
// and every record gets an empty value at the same position. Counts and deletion marks stay, so
// afterinsert(1, "Fax") still has 5 live records in 7 blocks.
std::string afterinsert(int at, const std::string& name) {
  return database(inserted(kNames, at, name),
                  everyrecord([&](const Fields& r) { return inserted(r, at, ""); }), kDeleted);
}

// The counterpart for a removal: the name and the value at one position go from the header and
// from every record, with the same block deleted as before.
std::string afterremove(int at) {
  return database(removed(kNames, at), everyrecord([&](const Fields& r) { return removed(r, at); }),
                  kDeleted);
}

// Reads the names of the open database from memory, not from the file. A null entry becomes
// "(none)" because a string cannot be built from a null pointer, and the entry behind the last
// name has to be null.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < db.fieldcount; ++i) out.push_back(db.fieldnames[i] ? db.fieldnames[i] : "(none)");
  EXPECT_EQ(db.fieldnames[db.fieldcount], nullptr);
  return out;
}

// Tags the records of the given blocks.
void tagblocks(std::initializer_list<int> blocks) {
  // Tags are kept by position in the index, counted from 1, and a position can change when the
  // index is rebuilt. The tests therefore name records by block and look up the position here.
  settags(0);
  for (int p = 1; p <= db.reccount; ++p)
    if (std::find(blocks.begin(), blocks.end(), dbblockof(p)) != blocks.end()) settag(p, true);
}

// Sorted by block number, so the result can be compared whatever the key order is. Each call also
// checks that db.tagcount agrees with the tags actually set.
std::vector<int> taggedblocks() {
  std::vector<int> out;
  for (int p = 1; p <= db.reccount; ++p)
    if (db.tags[p]) out.push_back(dbblockof(p));
  std::sort(out.begin(), out.end());
  EXPECT_EQ(db.tagcount, static_cast<int>(out.size()));
  return out;
}

// Checks the result twice: in memory and on disk while the database is still open, then on disk
// after closing. The edit must be complete in the file before dbclose() has run.
TEST(Structure, InsertsAFieldAtEveryPosition) {
  // Starts at 1 because position 0, before the key field, is refused.
  for (int at = 1; at <= 3; ++at) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    // The picker starts at position 0, so the number of Down presses equals the position. After
    // the name is entered, the last Esc leaves the editor.
    std::string script = "i " + pressed("Down", at) + " Enter \"Fax\" Enter Esc";
    RunResult r = runwith(script, [&] {
      // A failed ASSERT inside the lambda leaves only the lambda; the checks after runwith() still
      // run.
      ASSERT_GE(dbopen("t"), 0);
      tagblocks({1, 6});
      editstructure();
      EXPECT_EQ(db.fieldcount, 4);
      EXPECT_EQ(names(), inserted(kNames, at, "Fax"));
      EXPECT_STREQ(db.headertitle(), "t");
      EXPECT_EQ(db.reccount, 5);
      EXPECT_EQ(db.blockcount, 7);
      EXPECT_EQ(indexedblocks().size(), 5u);
      EXPECT_EQ(taggedblocks(), (std::vector<int>{1, 6})) << "tags stay with their records";
      EXPECT_FALSE(exists("t.db$"));
      EXPECT_EQ(readfile("t.db"), afterinsert(at, "Fax")) << "position " << at;
      EXPECT_EQ(dbclose(), 0);
    });
    // scriptdone is true when the keys ran out while the program still waited for one. False here,
    // with no keys left over, means that editstructure() returned by itself after exactly these
    // keys.
    EXPECT_FALSE(r.scriptdone) << "position " << at;
    EXPECT_EQ(r.keysleft, 0u) << "position " << at;
    EXPECT_EQ(readfile("t.db"), afterinsert(at, "Fax")) << "position " << at;
  }
}

// An empty name is accepted for a new field, and 36 typed characters are cut to 30: the 26 letters
// and "0123".
TEST(Structure, InsertedNamesAreTheFirstLineCutTo30) {
  struct Case {
    const char* typed;
    const char* name;
  };
  const Case cases[] = {
      {"", ""},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    // Three Downs choose the position behind the last field, so the new name is appended.
    std::string script = std::string("i Down*3 Enter \"") + c.typed + "\" Enter Esc";
    runwith(script, [&] {
      ASSERT_GE(dbopen("t"), 0);
      editstructure();
      EXPECT_EQ(names(), inserted(kNames, 3, c.name));
      closedatafile();
    });
    EXPECT_EQ(readfile("t.db"), afterinsert(3, c.name)) << c.typed;
  }
}

// Covers refusals by the program and withdrawals by Esc. Each must leave field count, block count
// and file bytes alone and no copy file behind.
TEST(Structure, RefusedInsertionsChangeNothing) {
  struct Case {
    const char* what;
    Fields names;
    std::vector<Fields> records;
    std::vector<int> deleted;
    const char* keys;
  };
  Fields sixteen;
  for (int i = 1; i <= 16; ++i) sixteen.push_back("F" + std::to_string(i));
  // 2 + 1018 + 2 = 1022 bytes of text, one more than a record may have if it is to take another
  // field. ARecordEndingAtOffset1021StillTakesAField holds the other side of this limit.
  std::string full(1018, 'x');   // "k\n" + full + "\n\n" ends at offset 1022
  // The keys show when each refusal comes. Sixteen fields or a full record are refused right after
  // "i", before a position is offered; the key field only once its position is chosen. One Esc
  // then closes the box and the next leaves the editor. A full record counts even if it is
  // deleted, since its block would be rewritten as well.
  const Case cases[] = {
      {"before the key field", kNames, kRecords, kDeleted, "i Enter Esc Esc"},
      {"sixteen fields", sixteen, {}, {}, "i Esc Esc"},
      {"a full record", kNames, {{"a", "b", "c"}, {"k", full, ""}}, {}, "i Esc Esc"},
      {"a full deleted record", kNames, {{"a", "b", "c"}, {"k", full, ""}}, {1}, "i Esc Esc"},
      {"Esc at the position", kNames, kRecords, kDeleted, "i Esc Esc"},
      {"Esc at the name", kNames, kRecords, kDeleted, "i Down Enter \"Fax\" Esc Esc"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", c.names, c.records, c.deleted);
    std::string before = readfile("t.db");
    RunResult r = runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      // Taken from the open database because the cases differ in size: sixteen fields in one,
      // three in the others.
      int fields = db.fieldcount;
      int blocks = db.blockcount;
      editstructure();
      EXPECT_EQ(db.fieldcount, fields) << c.what;
      EXPECT_EQ(db.blockcount, blocks) << c.what;
      closedatafile();
    });
    EXPECT_EQ(r.keysleft, 0u) << c.what;
    EXPECT_FALSE(r.scriptdone) << c.what;
    EXPECT_EQ(readfile("t.db"), before) << c.what;
    EXPECT_FALSE(exists("t.db$")) << c.what;
  }
}

// The error box of a refusal, seen while it waits for its key.
TEST(Structure, RefusalsShowTheirMessage) {
  // Each script stops at the error box on purpose, without the key that would close it, so the
  // screen can be read after runwith() returns.
  struct Case {
    const char* keys;
    bool fullrecord;
    const char* message;
  };
  const Case cases[] = {
      {"i Enter", false, "Cannot insert a new key field"},
      {"i", true, kNoRoom},
      {"r Enter", false, "Cannot delete the key field"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<Fields> records = kRecords;
    // Added as a seventh record behind the usual six: one full record anywhere is enough to refuse
    // the insertion.
    if (c.fullrecord) records.push_back({"k", std::string(1018, 'x'), ""});
    writedatabase("t", kNames, records);
    RunResult r = runwith(c.keys, [] {
      ASSERT_GE(dbopen("t"), 0);
      editstructure();
    });
    // Must be true here: keys running out inside editstructure() is what proves that the box was
    // waiting.
    ASSERT_TRUE(r.scriptdone) << c.keys;
    EXPECT_NE(dump().find(c.message), std::string::npos) << c.keys << "\n" << dump();
    EXPECT_NE(row(23).find(" Press [ESC] "), std::string::npos) << c.keys;
  }
}

// The longest record that can still grow. With 1017 characters the text is 2 + 1017 + 2 = 1021
// bytes, and the line feed of the new empty field brings it to 1022.
TEST(Structure, ARecordEndingAtOffset1021StillTakesAField) {
  TempDir dir;
  std::string long1(1017, 'x');   // "k\n" + long1 + "\n\n" ends at offset 1021
  writedatabase("t", kNames, {{"k", long1, ""}});
  runwith("i Down*3 Enter \"Fax\" Enter Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
    EXPECT_EQ(db.fieldcount, 4);
    closedatafile();
  });
  std::string bytes = readfile("t.db");
  // Two blocks of 1024 bytes, header and record; the longer record must not spill into a third.
  ASSERT_EQ(bytes.size(), 2048u);
  EXPECT_EQ(bytes.substr(1024), recordblock({"k", long1, "", ""}));
  // Within the block the long value fills offsets 2 to 1018. Its line feed is at 1019, those of
  // the two empty fields at 1020 and 1021, and filler follows at 1022.
  EXPECT_EQ(bytes.substr(1024 + 1019, 4), "\n\n\n-") << "the last filler byte went";
}

// A new field can go before each of the 15 fields or behind the last, which makes 16 entries. F1
// is on row 4, F15 on row 4 + 14 = 18 and the blank entry on row 19.
TEST(Structure, FifteenFieldsOfferSixteenPositions) {
  TempDir dir;
  Fields fifteen;
  for (int i = 1; i <= 15; ++i) fifteen.push_back("F" + std::to_string(i));
  writedatabase("t", fifteen, {});
  RunResult r = runwith("i Up", [] {
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
  });
  ASSERT_TRUE(r.scriptdone);
  // The picker lies over the list, entries from row 4; Up wrapped to the
  // sixteenth, the blank entry after the last field.
  EXPECT_EQ(text(7, 4, 2), "F1");
  EXPECT_EQ(text(7, 18, 3), "F15");
  EXPECT_EQ(text(7, 19, 10), std::string(10, ' '));
  EXPECT_EQ(attr(7, 19), menubarattr);
  EXPECT_EQ(attr(7, 4), menuitemattr);
  EXPECT_NE(row(23).find(" Select the position of the new field "), std::string::npos);
}

// Runs the removal with and without the confirming question. In both ways the tags must stay with
// their blocks and the file must match byte for byte.
TEST(Structure, RemovesAFieldEverywhere) {
  struct Case {
    int at;
    bool expertmode;
    const char* keys;
  };
  // Expert mode skips the question, so its scripts go from choosing the field straight to leaving.
  // The other two confirm, once by the letter r and once by moving Left from Cancel to Remove.
  const Case cases[] = {
      {1, true, "r Down Enter Esc"},
      {2, true, "r Down*2 Enter Esc"},
      {1, false, "r Down Enter r Esc"},
      {2, false, "r Down*2 Enter Left Enter Esc"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    RunResult r = runwith(c.keys, [&] {
      settings.expertmode = c.expertmode ? kOn : kOff;
    expertmode = c.expertmode;
      ASSERT_GE(dbopen("t"), 0);
      tagblocks({2, 4});
      editstructure();
      EXPECT_EQ(db.fieldcount, 2);
      EXPECT_EQ(names(), removed(kNames, c.at));
      EXPECT_EQ(indexedblocks().size(), 5u);
      EXPECT_EQ(taggedblocks(), (std::vector<int>{2, 4}));
      closedatafile();
    });
    EXPECT_EQ(r.keysleft, 0u) << c.keys;
    EXPECT_EQ(readfile("t.db"), afterremove(c.at)) << c.keys;
  }
}

// Three ways to decline: Enter on the preselected choice, Esc, and the letter c. The first would
// remove the field if the bar started on Remove. The final Esc in each script leaves the editor.
TEST(Structure, TheRemovalQuestionStartsOnCancel) {
  for (const char* keys : {"r Down Enter Enter Esc", "r Down Enter Esc Esc", "r Down Enter c Esc"}) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string before = readfile("t.db");
    RunResult r = runwith(keys, [] {
      ASSERT_GE(dbopen("t"), 0);
      editstructure();
      EXPECT_EQ(db.fieldcount, 3);
      closedatafile();
    });
    EXPECT_EQ(r.keysleft, 0u) << keys;
    EXPECT_EQ(readfile("t.db"), before) << keys;
  }
}

// Checks the warning and the question below it on a screen of 80 columns and on the small one of
// 64. The script stops at the question, so both boxes are still visible.
TEST(Structure, TheRemovalWarningNamesTheField) {
  struct Case {
    bool zoom;
    int boxrow, choicerow;
  };
  for (Case c : {Case{false, 5, 15}, Case{true, 1, 10}}) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    RunResult r = runwith("r Down*2 Enter", [&] {
      if (c.zoom) smalllayout();
      ASSERT_GE(dbopen("t"), 0);
      editstructure();
    });
    ASSERT_TRUE(r.scriptdone);
    int cols = c.zoom ? 64 : 80;
    // The column follows from the longest line, 32 characters; the question below has its own
    // column because its text is 25 wide.
    int x = boxcolumn(32, cols);
    EXPECT_EQ(text(x, c.boxrow + 1, 32), "All information currently stored") << dump();
    EXPECT_EQ(text(x, c.boxrow + 2, 18), "in the field named");
    EXPECT_EQ(text(x, c.boxrow + 4, 5), "Phone");
    EXPECT_EQ(text(x, c.boxrow + 6, 29), "will get lost in ALL records.");
    EXPECT_EQ(attr(x, c.boxrow + 4), msgtextattr);
    int q = boxcolumn(25, cols);
    EXPECT_EQ(text(q, c.choicerow + 1, 25), "Remove this field anyway?");
    EXPECT_EQ(text(q, c.choicerow + 3, 6), "Remove");
    EXPECT_EQ(attr(q, c.choicerow + 3), choicetextattr);
    // "Cancel" ends flush with the question: 19 + 6 = 25. It carries the bar, which makes it the
    // choice that a plain Enter takes.
    EXPECT_EQ(text(q + 19, c.choicerow + 3, 6), "Cancel");
    EXPECT_EQ(attr(q + 19, c.choicerow + 3), choicebarattr);
  }
}

// The removed field decides the order of two records with equal keys, so their positions swap. A
// rebuild that kept tags by position would leave the tag on the wrong record.
TEST(Structure, RemovingAFieldMovesRecordsAndTheirTags) {
  TempDir dir;
  // Ordered by A before the removal, by B after it.
  writedatabase("t", {"K", "A", "B"}, {{"x", "1", "9"}, {"x", "2", "0"}, {"a", "5", "5"}});
  runwith("r Down Enter Esc", [] {
    settings.expertmode = kOn;
    expertmode = true;
    ASSERT_GE(dbopen("t"), 0);
    ASSERT_EQ(indexedblocks(), (std::vector<int>{3, 1, 2}));
    // Block 1 is at position 2 in the order 3, 1, 2. Without A its text is "x", "9" and sorts
    // behind block 2 with "x", "0", so it ends at position 3.
    tagblocks({1});
    ASSERT_TRUE(db.tags[2]);
    editstructure();
    EXPECT_EQ(indexedblocks(), (std::vector<int>{3, 2, 1}));
    EXPECT_FALSE(db.tags[2]);
    EXPECT_TRUE(db.tags[3]) << "the tag moved with its record";
    EXPECT_EQ(taggedblocks(), (std::vector<int>{1}));
    closedatafile();
  });
}

// Only the first 1024 bytes may change, and the tag has to survive as well. The key field can be
// renamed, though it can be neither removed nor preceded by a new field.
TEST(Structure, RenamesAFieldInTheHeaderOnly) {
  struct Case {
    const char* keys;
    Fields names;
  };
  // The prompt starts with the current name: End and " no." extend "Phone", while ^U clears the
  // line first. An empty name keeps the old one, unlike at an insertion, where it is accepted. Esc
  // keeps the old name too, and the limit is again 30 characters.
  const Case cases[] = {
      {"n Enter ^U \"Surname\" Enter Esc", {"Surname", "City", "Phone"}},
      {"n Down*2 Enter End \" no.\" Enter Esc", {"Name", "City", "Phone no."}},
      {"n Down Enter ^U Enter Esc", kNames},
      {"n Down Enter ^U \"Town\" Esc Esc", kNames},
      {"n Esc Esc", kNames},
      {"n Down Enter ^U \"abcdefghijklmnopqrstuvwxyz0123456789\" Enter Esc",
       {"Name", "abcdefghijklmnopqrstuvwxyz0123", "Phone"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string before = readfile("t.db");
    RunResult r = runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      tagblocks({5});
      editstructure();
      EXPECT_EQ(names(), c.names) << c.keys;
      EXPECT_EQ(db.fieldcount, 3);
      EXPECT_EQ(taggedblocks(), std::vector<int>{5});
      EXPECT_STREQ(db.headertitle(), "t");
      closedatafile();
    });
    EXPECT_EQ(r.keysleft, 0u) << c.keys;
    std::string after = readfile("t.db");
    EXPECT_EQ(after.substr(0, 1024), headerblock("t", c.names, 5, 7)) << c.keys;
    EXPECT_EQ(after.substr(1024), before.substr(1024)) << c.keys << ": records untouched";
  }
}

TEST(Structure, TheRenamePromptHoldsTheCurrentName) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  RunResult r = runwith("n Down*2 Enter", [] {
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
  });
  ASSERT_TRUE(r.scriptdone);
  EXPECT_NE(dump().find("Phone"), std::string::npos);
  EXPECT_NE(row(23).find(" Edit the field name. [ENTER]=change, [ESC]=back "), std::string::npos);
}

// One session inserts, renames and removes, so each step works on the header the step before left:
// Name, Fax, City, Phone, then Phone becomes Tel, then City goes.
TEST(Structure, AHeaderWhoseByte5IsNoLineFeed) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  std::string bytes = readfile("t.db");
  bytes[5] = 'x';
  writefile("t.db", bytes);
  runwith("i Down Enter \"Fax\" Enter n Down*3 Enter ^U \"Tel\" Enter r Down*2 Enter Esc", [] {
    settings.expertmode = kOn;
    expertmode = true;
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
    EXPECT_EQ(names(), (Fields{"Name", "Fax", "Tel"}));
    EXPECT_STREQ(db.headertitle(), "t");
    closedatafile();
  });
  // Built from the original records: the value for Fax is empty, City (r[1]) is dropped and Phone
  // (r[2]) stays under its new name.
  std::string expect = database({"Name", "Fax", "Tel"},
                                everyrecord([](const Fields& r) {
                                  return Fields{r[0], "", r[2]};
                                }),
                                kDeleted);
  // The odd byte has to come through all three edits unchanged, while title and names are still
  // read correctly around it.
  expect[5] = 'x';
  EXPECT_EQ(readfile("t.db"), expect);
}

// With an empty script the editor stops at its first wait for a key, so this is the screen as it
// opens, with the bar on the first menu entry.
TEST(Structure, TheScreenListsTheFieldsBesideItsMenu) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  RunResult r = runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
  });
  ASSERT_TRUE(r.scriptdone);
  EXPECT_EQ(attr(5, 3), headingattr) << "the frame's corner";
  EXPECT_EQ(attr(38, 20), headingattr) << "the opposite corner";
  // One column right of the corner the plain background must show, which fixes the width of the
  // frame.
  EXPECT_EQ(attr(39, 20), screenattr);
  EXPECT_EQ(text(7, 4, 4), "Name");
  EXPECT_EQ(text(7, 5, 4), "City");
  EXPECT_EQ(text(7, 6, 5), "Phone");
  EXPECT_EQ(attr(7, 6), headingattr);
  EXPECT_EQ(text(30, 10, 18), "Insert field   [I]");
  EXPECT_EQ(attr(30, 10), menubarattr);
  EXPECT_EQ(text(30, 11, 18), "Remove field   [R]");
  EXPECT_EQ(text(30, 12, 18), "Rename field   [N]");
  EXPECT_EQ(text(30, 13, 18), "Done              ");
  EXPECT_EQ(attr(30, 13), menuitemattr);
  EXPECT_NE(row(23).find(" Add a new field and fill with empty values "), std::string::npos);
}

// Up from the first entry wraps to Done, the fourth; ":" and Left leave without Enter. Leaving
// must use every key and must not wait for another.
TEST(Structure, DoneAndEscLeave) {
  for (const char* keys : {"Esc", "Down*3 Enter", "Up Enter", ":", "Left"}) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    RunResult r = runwith(keys, [] {
      ASSERT_GE(dbopen("t"), 0);
      editstructure();
      closedatafile();
    });
    EXPECT_FALSE(r.scriptdone) << keys;
    EXPECT_EQ(r.keysleft, 0u) << keys;
  }
}

// The small frame has room for ten names, rows 3 to 12. The other six must not be drawn below it.
TEST(Structure, TheSmallLayoutKeepsTheNamesInsideTheFrame) {
  TempDir dir;
  Fields sixteen;
  for (int i = 1; i <= 16; ++i) sixteen.push_back("F" + std::to_string(i));
  writedatabase("t", sixteen, {});
  RunResult r = runwith("", [] {
    smalllayout();
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
  });
  ASSERT_TRUE(r.scriptdone);
  EXPECT_EQ(attr(5, 2), headingattr) << "the frame from row 2";
  EXPECT_EQ(text(7, 3, 2), "F1");
  EXPECT_EQ(text(7, 12, 3), "F10");
  // F11 would be the first name to run over, so it is looked for on every row from 13 to 24.
  for (int y = 13; y < 25; ++y) EXPECT_EQ(row(y).find("F11"), std::string::npos) << y;
}

TEST(Structure, CopybackShowsItsProgress) {
  struct Case {
    bool zoom;
    int x, y;
  };
  // The small screen is 16 columns narrower, which moves the centred text left by 8, from column
  // 30 to 22.
  for (Case c : {Case{false, 30, 12}, Case{true, 22, 9}}) {
    TempDir dir;
    HookReset reset;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string progress;
    runwith("", [&] {
      if (c.zoom) smalllayout();
      ASSERT_GE(dbopen("t"), 0);
      // The hook makes nothing fail; it only reads the screen at the moment of the rename, when
      // the copying is over and the progress line still stands.
      filefault = [&](FileOp op, long, const char*) {
        if (op == FileOp::rename) progress = text(c.x, c.y, 19);
        return Fault::none;
      };
      // Calling copyback() directly skips the prompt for the name, so the name must be in
      // workbuffer before the call.
      std::strcpy(workbuffer, "Fax");
      EXPECT_EQ(copyback(2, -1), 0);
      closedatafile();
    });
    EXPECT_EQ(progress, "Copyback: __7 / __5");
  }
}

// A copy file that cannot be opened is no fatal error: the editor goes on, with names, index and
// data file as they were. The script has one Esc more than a successful insertion needs.
TEST(Structure, CopybackWithoutACopyFileChangesNothing) {
  TempDir dir;
  HookReset reset;
  writedatabase("t", kNames, kRecords, kDeleted);
  std::string before = readfile("t.db");
  RunResult r = runwith("i Down Enter \"Fax\" Enter Esc Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    // Only the open of the copy fails; the data file and the index stay usable. The name is tested
    // first because strcmp() must not get a null pointer.
    filefault = [](FileOp op, long, const char* name) {
      return op == FileOp::open && name && std::strcmp(name, "t.db$") == 0 ? Fault::fail
                                                                            : Fault::none;
    };
    editstructure();
    filefault = nullptr;
    EXPECT_EQ(db.fieldcount, 3);
    EXPECT_EQ(names(), kNames);
    EXPECT_EQ(indexedblocks().size(), 5u);
    closedatafile();
  });
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("t.db"), before);
}

// These failures come after the copy has been opened and end the program. The data file must still
// be the old one and must open normally afterwards.
TEST(Structure, CopybackFailuresEndWithTheirCodes) {
  // Once the copy is open (the data file was read whole for the room
  // check before): the copy's one write, its sync, the rename. The new
  // file is the open copy: there is no opening again that could fail.
  const FatalCase cases[] = {
      {"the copy write comes up short", FileOp::write, 1, Fault::shortio, nullptr, 2, true},
      {"the copy cannot be synced", FileOp::sync, 1, Fault::fail, nullptr, 2, true},
      {"the rename fails", FileOp::rename, 1, Fault::fail, nullptr, 4, true},
  };
  const std::string after = afterinsert(1, "Fax");
  for (const FatalCase& c : cases) {
    TempDir dir;
    HookReset reset;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string before = readfile("t.db");
    RunResult r = runwith("i Down Enter \"Fax\" Enter Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      // Counting starts when the copy is opened, so "write 1" is the first write after that and
      // not one made while opening the database.
      filefault = faultafteropen("t.db$", c);
      editstructure();
      // Reached only if editstructure() comes back, which a fatal error must not allow.
      ADD_FAILURE() << c.what << ": returned";
    });
    // Lifted before the files are read and the database is opened again, so that no planted
    // failure reaches the checks.
    resetfilehooks();
    EXPECT_TRUE(r.ended) << c.what;
    std::string code = "copyback(" + std::to_string(c.code) + ")";
    EXPECT_EQ(text(33, 16, static_cast<int>(code.size())), code) << c.what << "\n" << dump();
    EXPECT_EQ(readfile("t.db"), c.olddata ? before : after) << c.what;
    EXPECT_FALSE(exists("t.db$")) << c.what << ": the copy goes before the fatal screen";
    // A new start on the files left behind: the old three fields and all five live records must be
    // there.
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0) << c.what;
      EXPECT_EQ(db.fieldcount, c.olddata ? 3 : 4) << c.what;
      EXPECT_EQ(indexedblocks().size(), 5u) << c.what;
      closedatafile();
    });
  }
}

// The data file is read whole once, for the room check of an insertion and
// for the copy of a removal; a read that fails, or one that comes up short
// and then fails, ends with copyback(1) and changes nothing.
TEST(Structure, AReadThatFailsEndsWithCopybackOne) {
  struct Case {
    const char* what;
    const char* keys;
    bool thenfails;   // a short read first, then the failure
  };
  const Case cases[] = {
      {"inserting", "i Down Enter \"Fax\" Enter Esc", false},
      {"inserting, short first", "i Down Enter \"Fax\" Enter Esc", true},
      {"removing", "r Down Enter Esc", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    HookReset reset;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string before = readfile("t.db");
    RunResult r = runwith(c.keys, [&] {
      // Lets the removal run without its question, for which the script has no answer.
      expertmode = true;
      ASSERT_GE(dbopen("t"), 0);
      int reads = 0;
      // Set after dbopen(), so the count begins with the editor's own reads and read 1 is the
      // first one of the edit.
      filefault = [&](FileOp op, long, const char*) {
        if (op != FileOp::read) return Fault::none;
        ++reads;
        // A short read alone is not the end: the program has to ask for the rest, and that second
        // read is the one that fails.
        if (c.thenfails) return reads == 1 ? Fault::shortio : reads == 2 ? Fault::fail : Fault::none;
        return reads == 1 ? Fault::fail : Fault::none;
      };
      editstructure();
      ADD_FAILURE() << c.what << ": returned";
    });
    resetfilehooks();
    EXPECT_TRUE(r.ended) << c.what;
    EXPECT_EQ(text(33, 16, 11), "copyback(1)") << c.what << "\n" << dump();
    EXPECT_EQ(readfile("t.db"), before) << c.what;
    EXPECT_FALSE(exists("t.db$")) << c.what;
  }
}

// The part of a block that a short write left behind the last block is cut
// off when opening rebuilds the index, so the copy finds whole blocks only.
TEST(Structure, ATornLastBlockIsGoneBeforeTheCopy) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  // Seven whole blocks are 7168 bytes; the 100 added make a length that is no multiple of 1024.
  // The expected file has exactly seven blocks again.
  writefile("t.db", readfile("t.db") + std::string(100, '-'));
  RunResult r = runwith("i Down Enter \"Fax\" Enter Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    editstructure();
    closedatafile();
  });
  EXPECT_FALSE(r.ended) << dump();
  EXPECT_EQ(readfile("t.db"), afterinsert(1, "Fax"));
}

// Before the change positions and blocks agree, so the tags stand at 2 and 4. Afterwards the order
// is a, f, h, z, that is blocks 2, 3, 4, 1, and the tags belong at positions 1 and 3.
TEST(Structure, ReindexingKeepsTheTagsOfTheBlocks) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}, {"d"}, {"f"}, {"h"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    tagblocks({2, 4});
    // Block 2 becomes the first in key order and block 1 the last.
    dbwriteraw(2, recordblock({"a"}).c_str());
    dbwriteraw(1, recordblock({"z"}).c_str());
    dbreindex();
    EXPECT_EQ(indexedblocks(), (std::vector<int>{2, 3, 4, 1}));
    EXPECT_TRUE(db.tags[1]);
    EXPECT_FALSE(db.tags[2]);
    EXPECT_TRUE(db.tags[3]);
    EXPECT_FALSE(db.tags[4]);
    EXPECT_EQ(db.tagcount, 2);
    closedatafile();
  });
}

// Repeats the edit with the cut at one operation after another. Whatever the moment, the data file
// must equal the old or the new one completely and must open with a matching index.
TEST(Structure, APowerCutAtAnyOperationLeavesOneWholeDataFile) {
  struct Case {
    const char* what;
    const char* keys;
    std::string after;
    int fields;
  };
  const Case cases[] = {
      {"insertion", "i Down Enter \"Fax\" Enter Esc", afterinsert(1, "Fax"), 4},
      {"removal", "r Down*2 Enter Esc", afterremove(2), 2},
  };
  for (const Case& c : cases) {
    std::string before;
    int newseen = 0;
    cutateveryoperation(
        c.what, "t",
        [&] {
          // Run as the setup, so the edit starts from the same files and "before" holds their
          // bytes for the check.
          writedatabase("t", kNames, kRecords, kDeleted);
          before = readfile("t.db");
        },
        c.keys, [] { editstructure(); },
        [&](long n) {
          std::string now = readfile("t.db");
          bool isnew = now == c.after;
          // A failure here leaves only this lambda, so a file that is neither old nor new is not
          // opened below.
          ASSERT_TRUE(now == before || isnew) << c.what << ", operation " << n;
          if (isnew) ++newseen;
          runwith("", [&] {
            ASSERT_GE(dbopen("t"), 0) << c.what << ", operation " << n;
            EXPECT_EQ(db.fieldcount, isnew ? c.fields : 3) << c.what << ", operation " << n;
            EXPECT_EQ(indexedblocks().size(), 5u) << c.what << ", operation " << n;
            closedatafile();
          });
        });
    if (HasFatalFailure()) return;   // the walk stopped at a data file neither old nor new
    // The new file has to turn up after more than one cut. Otherwise the walk might have ended
    // before the new file took the old one's place, and the check would have seen old files only.
    EXPECT_GT(newseen, 1) << c.what;
  }
}

}  // namespace
}  // namespace kimo
