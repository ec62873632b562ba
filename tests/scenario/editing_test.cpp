// The record editor, entering new records and the delete command, on the test screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/editing.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "support/browsing.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/layout.h"
#include "support/opendatabase.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// The two-field layout that the form positions below assume. recordat joins the field values with
// a bar, so {"adams", "1"} reads back as "adams|1".
const Fields kNameCity = {"Name", "City"};

// Walks the index positions 1 to db.reccount, so the list comes in index order and not in block
// order. It reads the open database and therefore belongs inside a runwith callback, after dbopen.
std::vector<std::string> allrecords() {
  std::vector<std::string> out;
  for (int p = 1; p <= db.reccount; ++p) out.push_back(recordat(p));
  return out;
}

// Where the hint bar puts the first character of the insert hint.
int hintcol() { return 40 - 2 - static_cast<int>(std::strlen(kInsertHint)) / 2 + 1; }

// The form of a two-field database: frame at column 9, rows 10 to 13;
// values from column 19 (labels "Name" and "City").
constexpr int kValueCol = 19;
// One row below the top of the frame; the City value is on the row after it.
constexpr int kFirstValueRow = 11;

// ---- editing --------------------------------------------------------------

TEST(EditRecord, AKeyChangeMovesTheRecordAndItsPositionFollows) {
  TempDir dir;
  // The records take blocks 1, 2 and 3 in the order given here, since block 0 is the header.
  // Positions and block numbers agree only until an edit moves an index entry.
  writedatabase("t", kNameCity, {{"adams", "1"}, {"jones", "2"}, {"smith", "3"}});
  int result = 0;
  runwith("^U \"zed\" Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    settag(1, true);   // adams
    settag(2, true);   // and jones
    // The second argument 0 allows changes; the show-only test below passes -1. The return value
    // is the position where the record ends up.
    result = editrecords(1, 0);
    EXPECT_EQ(allrecords(), (std::vector<std::string>{"jones|2", "smith|3", "zed|1"}));
    EXPECT_EQ(dbblockof(3), 1) << "the record keeps its block";
    // The re-inserted record loses its tag, and the count drops with it.
    EXPECT_EQ(db.tags[1], kTagged);
    // Tags go by position, not by block: jones moved from 2 to 1 and took its tag along, while zed
    // arrives at 3 without one.
    EXPECT_EQ(db.tags[3], 0);
    EXPECT_EQ(db.tagcount, 1);
    EXPECT_EQ(counttags(), 1);
    EXPECT_EQ(ndxcheck(), nullptr);
  });
  EXPECT_EQ(result, 3);
  EXPECT_EQ(text(boxcolumn(kKeyChange), 12, 11), kKeyChange);
  EXPECT_EQ(attr(boxcolumn(kKeyChange), 12), msgtextattr);
  // The frame of the notice starts three columns left of its text and one row above it.
  EXPECT_EQ(attr(boxcolumn(kKeyChange) - 3, 11), msgframeattr);
  // Only the index entry moved. The record was rewritten in block 1, where adams had been, and
  // jones still has block 2.
  EXPECT_EQ(fileblock("t.db", 1), recordblock({"zed", "1"}));
  EXPECT_EQ(fileblock("t.db", 2), recordblock({"jones", "2"}));
}

TEST(EditRecord, ContinuingTheLastFieldWithinTheKeyMovesTheEntryToo) {
  // smith becomes smithers: the index must hold the new text, or the same
  // record could be added a second time and quick locate would miss it.
  TempDir dir;
  writedatabase("t", {"Name"}, {{"smith"}, {"smithson"}});
  runwith("End \"ers\" Esc Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    int p = editrecords(1, 0);
    EXPECT_EQ(recordat(p), "smithers");
    // db.ndx counts from 0 while positions count from 1. Nine bytes are compared to take in the
    // newline that ends the field, so an entry still holding "smith" and its newline would not
    // pass.
    EXPECT_EQ(std::string(db.ndx[p - 1].key, 9), "smithers\n");
    // The order stays as it was: at the sixth letter the e of smithers comes before the s of
    // smithson.
    EXPECT_EQ(allrecords(), (std::vector<std::string>{"smithers", "smithson"}));
    std::string again = recordblock({"smithers"});
    // The block is put straight into recordbuffer, so dbaddrec is tried on the same text without
    // going through the form. A negative result is the refusal.
    std::memcpy(recordbuffer, again.data(), kBlockSize);
    EXPECT_LT(dbaddrec(1), 0);
    EXPECT_EQ(db.reccount, 2);
  });
}

TEST(EditRecord, ACollisionDiscardsTheChangesAndShowsTheRecordAgain) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"adams", "1"}, {"jones", "2"}});
  std::string before = readfile("t.db");
  // Stopped at the error box.
  runwith("^U \"jones\" Down ^U \"2\" PgDn", [] {
    ASSERT_GE(dbopen("t"), 0);
    editrecords(1, 0);
  });
  EXPECT_EQ(text(boxcolumn(kChangeCollision), 12, 32), kChangeCollision);
  EXPECT_NE(row(23).find("Press [ESC]"), std::string::npos);
  EXPECT_EQ(readfile("t.db"), before);
  // After the box: the record as it is on disk, and PgDn was not acted on.
  int result = 0;
  runwith("^U \"jones\" Down ^U \"2\" PgDn Enter", [&] {
    ASSERT_GE(dbopen("t"), 0);
    result = editrecords(1, 0);
  });
  // The script runs out while the form is still open, so editrecords does not return and the
  // assignment to result does not happen.
  EXPECT_EQ(result, 0) << "still in the editor";
  EXPECT_EQ(text(kValueCol, kFirstValueRow, 6), "adams ");
  EXPECT_EQ(text(kValueCol, kFirstValueRow + 1, 2), "1 ");
  // The status line still names record 1; had PgDn been carried out after the box, it would show
  // __2.
  EXPECT_EQ(text(52, 23, 3), "__1");
  EXPECT_EQ(readfile("t.db"), before);
}

// The rule works in one direction. An edit is refused when another record begins with the new
// text, as jones does with jon, but jonas is accepted beside jo, because jo does not begin with
// jonas.
TEST(EditRecord, EveryOtherRecordCountsInTheCollisionTest) {
  // One field. A refused edit shows its box, then Enter closes it and Esc
  // leaves the record as it is on disk.
  struct Case {
    const char* name;
    std::vector<Fields> records;
    int position;
    const char* keys;
    // Settles both checks below: the file is unchanged exactly when this is true, and the box
    // appears exactly when this is true.
    bool refused;
  };
  const Case cases[] = {
      {"another record begins with the new text, behind the own entry",
       {{"jonas"}, {"jones"}}, 1, "^U \"jon\" Esc Enter Esc", true},
      {"another record begins with the new text, before the own entry",
       {{"jonas"}, {"jones"}}, 2, "^U \"jon\" Esc Enter Esc", true},
      {"only the record itself begins with the new text",
       {{"adams"}, {"jones"}}, 2, "^U \"jon\" Esc", false},
      {"the new text only continues another record", {{"jo"}, {"smith"}}, 2, "^U \"jonas\" Esc", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name"}, c.records);
    std::string before = readfile("t.db");
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      editrecords(c.position, 0);
      EXPECT_EQ(ndxcheck(), nullptr) << c.name;
    });
    EXPECT_EQ(readfile("t.db") == before, c.refused) << c.name;
    // The second run stops at the box, because the script is cut before " Enter". Scripts without
    // an Enter are used whole: find gives npos and substr then takes everything. The database is
    // not written anew. A refused edit left it as it was, and an accepted one now types the text
    // the record already has, which is no collision.
    runwith(std::string(c.keys).substr(0, std::string(c.keys).find(" Enter")), [&] {
      ASSERT_GE(dbopen("t"), 0);
      editrecords(c.position, 0);
    });
    EXPECT_EQ(text(boxcolumn(kChangeCollision), 12, 32) == kChangeCollision, c.refused) << c.name;
  }
}

TEST(EditRecord, NoEditLeadsToTwoRecordsOfTheSameText) {
  // Were abc allowed to become ab because only its own entry was looked at,
  // its entry would move behind abd (equal up to the shorter text), and abd
  // could then become ab too, the own entry again being the first match.
  TempDir dir;
  writedatabase("t", {"Name"}, {{"abc"}, {"abd"}});
  std::string before = readfile("t.db");
  // One half of the script for each call. End BS Esc tries to shorten the text to ab and is
  // refused, Enter closes the box, and Esc leaves the record that was reloaded from disk.
  runwith("End BS Esc Enter Esc End BS Esc Enter Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(editrecords(1, 0), 1);
    EXPECT_EQ(editrecords(2, 0), 2);
    EXPECT_EQ(allrecords(), (std::vector<std::string>{"abc", "abd"}));
  });
  EXPECT_EQ(readfile("t.db"), before);
}

TEST(EditRecord, WhichEditsAreKeyChanges) {
  // The edited record is tagged; a key change moves its entry, shows the
  // notice and drops the tag, any other edit keeps both place and tag.
  const std::string longcity(30, 'c');
  struct Case {
    const char* name;
    std::vector<Fields> records;
    int position;
    const char* keys;
    bool change;
    int result;
    // The expected record as recordat gives it; null skips that check.
    const char* text;
  };
  // In the second case "jones" and its newline take 6 bytes and the 30 letters c reach byte 36, so
  // the z lands behind the 29 key bytes. In the third, al still sorts before carl: the entry stays
  // at position 1, yet the edit counts as a key change. In the fourth, smithy passes smithson
  // because y follows s.
  const Case cases[] = {
      {"capitals only", {{"adams", "1"}, {"smith", "2"}}, 2, "^U \"SMITH\" Esc", false, 2, "SMITH|2"},
      {"behind the 29 key bytes", {{"adams", "1"}, {"jones", longcity}}, 2, "Down End \"z\" Esc",
       false, 2, nullptr},
      {"the second field within the key", {{"smith", "bob"}, {"smith", "carl"}}, 2,
       "Down ^U \"al\" Esc", true, 1, "smith|al"},
      {"the key field continued", {{"smith", "1"}, {"smithson", "2"}}, 1, "End \"y\" Esc", true, 2,
       "smithy|1"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", kNameCity, c.records);
    int result = 0;
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settag(c.position, true);
      result = editrecords(c.position, 0);
      EXPECT_EQ(db.tags[result] != 0, !c.change) << c.name;
      EXPECT_EQ(db.tagcount, c.change ? 0 : 1) << c.name;
      EXPECT_EQ(counttags(), db.tagcount) << c.name;
      if (c.text) {
        EXPECT_EQ(recordat(result), c.text) << c.name;
      }
      // The start position can stand for the block number because each case lists its records in
      // index order, which makes record n the owner of block n.
      EXPECT_EQ(dbblockof(result), c.position) << c.name << ": the record keeps its block";
      EXPECT_EQ(ndxcheck(), nullptr) << c.name;
    });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(text(boxcolumn(kKeyChange), 12, 11) == kKeyChange, c.change) << c.name;
  }
}

TEST(EditRecord, AnEditIsSyncedOnceBeforeTheNextKey) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"adams", "1"}, {"jones", "2"}});
  // Starting at -1 keeps a callback that ended early from passing as a count of 0.
  long syncsbefore = -1, syncsafter = -1;
  runwith("^U \"zed\" Esc x", [&] {
    ASSERT_GE(dbopen("t"), 0);
    // The counters start again after dbopen, so that the file operations of opening are not
    // counted.
    resetfilehooks();
    editrecords(1, 0);
    syncsbefore = filestats.ops[static_cast<int>(FileOp::sync)];
    // Reading a key is what carries out the pending sync: the count is 0 when editrecords returns
    // and 1 after this call, which takes the x from the script.
    readkey();
    syncsafter = filestats.ops[static_cast<int>(FileOp::sync)];
  });
  EXPECT_EQ(syncsbefore, 0);
  EXPECT_EQ(syncsafter, 1);
  EXPECT_EQ(fileblock("t.db", 1), recordblock({"zed", "1"}));
}

TEST(EditRecord, AnUnchangedRecordIsWrittenBackAndIsNoCollisionWithItself) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"adams", "1"}, {"jones", "2"}});
  std::string before = readfile("t.db");
  int result = 0;
  long writes = -1;
  runwith("Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    resetfilehooks();
    result = editrecords(2, 0);
    writes = filestats.ops[static_cast<int>(FileOp::write)];
  });
  EXPECT_EQ(result, 2);
  // Leaving with Esc writes even though nothing was typed, and the file must come out byte for
  // byte the same.
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(readfile("t.db"), before);
}

TEST(EditRecord, CtrlXBringsBackTheTextFromTheBlock) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"adams", "1"}, {"jones", "2"}});
  std::string before = readfile("t.db");
  int result = 0;
  // ^X is pressed in the City field but restores the whole form, so the xyz typed into Name is
  // gone too.
  runwith("^U \"xyz\" Down \"qq\" ^X Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    result = editrecords(1, 0);
    EXPECT_EQ(recordat(1), "adams|1");
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readfile("t.db"), before);
  // The form shown after ^X holds the restored text.
  runwith("^U \"xyz\" ^X", [] {
    ASSERT_GE(dbopen("t"), 0);
    editrecords(1, 0);
  });
  EXPECT_EQ(text(kValueCol, kFirstValueRow, 6), "adams ");
}

TEST(EditRecord, PagingStopsAtBothEnds) {
  struct Case {
    const char* keys;
    int start;
    int result;
  };
  // ^R pages back like PgUp and ^V forward like PgDn. For example, from record 3 "PgUp PgUp ^V"
  // goes to 2, 1 and back to 2, while "PgDn ^R" stays at 3 first and then goes to 2.
  const Case cases[] = {
      {"PgUp Esc", 1, 1},       {"^R Esc", 1, 1},         {"PgDn PgDn PgDn Esc", 1, 3},
      {"^V ^V ^V ^V Esc", 2, 3}, {"PgDn ^R Esc", 3, 2},    {"PgUp PgUp ^V Esc", 3, 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", kNameCity, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    int result = 0;
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      result = editrecords(c.start, 0);
    });
    EXPECT_EQ(result, c.result) << c.keys;
    // The form and the status line of the record shown last.
    EXPECT_EQ(text(kValueCol, kFirstValueRow, 1), std::string(1, static_cast<char>('a' + c.result - 1)))
        << c.keys;
    EXPECT_EQ(text(52, 23, 3), "__" + std::to_string(c.result)) << c.keys;
  }
}

TEST(EditRecord, TheStatusLineShowsTheRecordBeingEdited) {
  TempDir dir;
  writedatabase("Phones", kNameCity, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  runwith("PgDn", [] {
    ASSERT_GE(dbopen("Phones"), 0);
    settag(3, true);
    editrecords(1, 0);
  });
  EXPECT_EQ(text(11, 23, 6), "Phones");
  // Position, record count and, in brackets, tag count, each filled up to three places with
  // underscores.
  EXPECT_EQ(text(52, 23, 15), "__2 / __3 (__1)");
  EXPECT_EQ(attr(52, 23), fieldattr);
  // The status is drawn as separate fields, so column 0 of the row keeps the screen's own colour.
  EXPECT_EQ(attr(0, 23), screenattr);
  EXPECT_EQ(text(kValueCol, kFirstValueRow, 1), "b");
}

TEST(EditRecord, ShowOnlyWritesNothingAndTypingChangesNothing) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  std::string before = readfile("t.db");
  struct Case {
    const char* keys;
    int result;
  };
  // The first case tries typing and the editing keys. The second leaves with a colon, which ends
  // the form as Esc does. In the third, PgUp goes to record 1, ^R stays there and ^V returns to 2.
  const Case cases[] = {
      {"x ^U ^X Enter Esc", 2},
      {"PgDn PgDn :", 3},
      {"PgUp ^R ^V Esc", 2},
  };
  for (const Case& c : cases) {
    int result = 0;
    long writes = -1;
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      resetfilehooks();
      result = editrecords(2, -1);
      writes = filestats.ops[static_cast<int>(FileOp::write)];
    });
    EXPECT_EQ(result, c.result) << c.keys;
    EXPECT_EQ(writes, 0) << c.keys;
    // Two columns are compared, so a typed x standing behind the letter would be noticed.
    EXPECT_EQ(text(kValueCol, kFirstValueRow, 2), std::string(1, static_cast<char>('a' + c.result - 1)) + " ")
        << c.keys;
  }
  EXPECT_EQ(readfile("t.db"), before);
}

TEST(EditRecord, ARecordFillingItsBlockCanStillBeEdited) {
  TempDir dir;
  // Fills the text area exactly: "k" and its newline take 2 bytes, the newline after the notes
  // takes 1, and 1019 letters make up the rest of the 1022.
  std::string notes(1022 - 2 - 1, 'n');
  writedatabase("t", {"Key", "Notes"}, {{"k", notes}});
  runwith("Down \"a\" Del Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(editrecords(1, 0), 1);
  });
  // No room for the typed a; the deleted character gives one byte of filler.
  std::string expected = "k\n" + notes.substr(1) + "\n";
  // The text is now 1021 bytes, so this adds a single filler dash; the two bytes appended next
  // bring the block to 1024.
  expected.resize(1022, '-');
  expected += "-\n";
  EXPECT_TRUE(fileblock("t.db", 1) == expected);
}

// ---- entering new records -------------------------------------------------

TEST(InsertRecords, EscStoresTheRecordOnTheForm) {
  TempDir dir;
  writedatabase("t", {"Name", "First", "City"}, {{"miller", "a", "b"}});
  int result = 0;
  runwith("\"Smith\" Down \"John\" Down \"Leeds\" Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    // Returns the position of the record stored last, or the position passed in when nothing was
    // stored.
    result = insertrecords(1);
  });
  // Smith sorts behind miller because capitals are ignored; by byte value the S would come first.
  EXPECT_EQ(result, 2);
  // The last two arguments are the live records and the blocks in the file, header included: two
  // records and three blocks.
  EXPECT_EQ(fileblock("t.db", 0), headerblock("t", {"Name", "First", "City"}, 2, 3));
  EXPECT_EQ(fileblock("t.db", 2), recordblock({"Smith", "John", "Leeds"}));
}

TEST(InsertRecords, TheFormAndItsHint) {
  TempDir dir;
  writedatabase("t", {"Name", "First", "City"}, {});
  // With an empty script the run stops at the first key the form asks for, leaving the form on the
  // screen.
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    insertrecords(0);
  });
  const std::string hint = kInsertHint;
  EXPECT_EQ(text(hintcol(), 23, static_cast<int>(hint.size())), hint);
  EXPECT_EQ(attr(hintcol(), 23), msgtextattr);
  // Centred, 60 wide, three fields: frame at columns 9 to 68, rows 10 to 14.
  EXPECT_EQ(text(12, 11, 8), "Name  : ");
  // Names are padded to the longest one, First, so that the colons line up.
  EXPECT_EQ(text(12, 13, 8), "City  : ");
  EXPECT_EQ(attr(12, 11), formnameattr);
  EXPECT_EQ(attr(9, 10), formframeattr);
  EXPECT_EQ(attr(68, 14), formframeattr);
  EXPECT_EQ(attr(8, 10), screenattr);
  EXPECT_EQ(attr(69, 14), screenattr);
}

TEST(InsertRecords, PgDnGoesOnAndAnEmptyFormEndsTheInput) {
  TempDir dir;
  writedatabase("t", kNameCity, {});
  int result = 0;
  // PgDn stores the form and opens an empty one. Esc on the empty form ends the input without
  // storing, and b shows that only the first field has to be filled.
  runwith("\"a\" Down \"x\" PgDn \"b\" PgDn Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    result = insertrecords(0);
    EXPECT_EQ(allrecords(), (std::vector<std::string>{"a|x", "b|"}));
  });
  EXPECT_EQ(result, 2);
  EXPECT_EQ(readfile("t.db"), headerblock("t", kNameCity, 2, 3) + recordblock({"a", "x"}) +
                                  recordblock({"b", ""}));
}

TEST(InsertRecords, AFormWithAnEmptyKeyIsDiscardedWithoutAMessage) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"a", "1"}});
  std::string before = readfile("t.db");
  int result = 0;
  RunResult r = runwith("Down \"Leeds\" PgDn", [&] {
    ASSERT_GE(dbopen("t"), 0);
    result = insertrecords(1);
  });
  EXPECT_EQ(result, 1);
  // scriptdone would be true if another key had been asked for once the script was used up. False
  // means insertrecords returned by itself, with no new form and no message box waiting.
  EXPECT_FALSE(r.scriptdone) << "no key read after the form";
  EXPECT_EQ(readfile("t.db"), before);
}

TEST(InsertRecords, ARefusalEndsTheInputAndKeepsTheRecordsBefore) {
  struct Case {
    const char* name;
    int records;
    std::vector<int> deleted;
    const char* keys;
    const char* message;
    int result;
  };
  // zz is stored at position 3 before r1000 is refused, so 3 is returned; the other two cases
  // store nothing and give back the 4 passed in. In the last case only 511 records are live, but
  // the deleted one keeps its block, so the header and 512 record blocks still make 513.
  const Case cases[] = {
      {"collision", 2, {}, "\"zz\" PgDn \"r1000\" PgDn Enter", kRecordCollision, 3},
      {"512 records", 512, {}, "\"new\" Esc Enter", kTooManyRecords, 4},
      {"513 blocks", 512, {0}, "\"new\" Esc Enter", kTooManyRecords, 4},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<Fields> records;
    // Counting from 1000 keeps every number at four digits, so the text order is the numeric
    // order.
    for (int i = 0; i < c.records; ++i) records.push_back({"r" + std::to_string(1000 + i), ""});
    writedatabase("t", kNameCity, records, c.deleted);
    int result = 0;
    std::string screenline;
    RunResult r = runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      result = insertrecords(4);
      screenline = errorline(c.message);
    });
    EXPECT_FALSE(r.scriptdone) << c.name << ": no further form";
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(screenline, c.message) << c.name;
    // Gives 3, 512 and 511 for the three cases: only the first, which starts below 512 records,
    // gains one, the zz entered before the refusal.
    int live = c.records - static_cast<int>(c.deleted.size()) + (c.records < 512 ? 1 : 0);
    EXPECT_EQ(liverecords("t.db", 2).size(), static_cast<size_t>(live)) << c.name;
  }
}

TEST(InsertRecords, TypedBytesOfAnyCodeAreStoredAsTyped) {
  TempDir dir;
  writedatabase("t", kNameCity, {});
  // Each # gives a key by its code. The codes 31, 7, 400 and 0 leave nothing in the field, while
  // 128, 233, 255, the blank (32) and 176 are stored as single bytes.
  runwith("#128 #233 #255 #31 #7 #400 #0 z Down #32 #176 Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(insertrecords(0), 1);
  });
  EXPECT_EQ(fileblock("t.db", 1), recordblock({"\x80\xE9\xFFz", " \xB0"}));
}

TEST(InsertRecords, TheHintComesBackAfterTheEditorHelp) {
  TempDir dir;
  writedatabase("t", kNameCity, {});
  RunResult r = runwith("F1 Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    insertrecords(0);
  });
  EXPECT_TRUE(r.scriptdone) << "Esc closed the help, not the form";
  EXPECT_EQ(text(hintcol(), 23, static_cast<int>(std::strlen(kInsertHint))), kInsertHint);
}

// ---- deleting --------------------------------------------------------------

TEST(DeleteRecords, WithoutTagsTheCurrentRecordGoesAfterTheQuestion) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  // No key is given, so the run stops with the question open and the file untouched; the second
  // run below starts from the same three records.
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    deleterecords(2);
  });
  // The question, centred: frame from column 23, rows 9 to 13.
  EXPECT_EQ(text(26, 10, 27), kDeleteCurrent);
  EXPECT_EQ(text(26, 12, 6), "Delete");
  // The bar stands on Delete when the question opens, which is why a bare Enter deletes.
  EXPECT_EQ(attr(26, 12), choicebarattr);
  EXPECT_EQ(text(47, 12, 6), "Cancel");
  EXPECT_EQ(attr(47, 12), choicetextattr);
  EXPECT_EQ(attr(23, 9), choiceframeattr);
  long syncsbefore = -1, syncsafter = -1;
  int result = -1;
  runwith("Enter x", [&] {
    ASSERT_GE(dbopen("t"), 0);
    resetfilehooks();
    result = deleterecords(2);
    EXPECT_EQ(allrecords(), (std::vector<std::string>{"a|1", "c|3"}));
    syncsbefore = filestats.ops[static_cast<int>(FileOp::sync)];
    readkey();
    syncsafter = filestats.ops[static_cast<int>(FileOp::sync)];
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(syncsbefore, 0);
  EXPECT_EQ(syncsafter, 1) << "synced once before the next key";
  // Deleting marks the block and leaves it in place: the header counts 2 live records but still 4
  // blocks.
  EXPECT_EQ(readfile("t.db"), headerblock("t", kNameCity, 2, 4) + recordblock({"a", "1"}) +
                                  recordblock({"b", "2"}, true) + recordblock({"c", "3"}));
}

TEST(DeleteRecords, TaggedRecordsAllGoAndNoTagIsLeft) {
  struct Case {
    int tagged;
    const char* question;
  };
  for (Case c : {Case{12, "About to delete 012 tagged records."},
                 Case{5, "About to delete 005 tagged records."}}) {
    TempDir dir;
    std::vector<Fields> records;
    for (int i = 0; i < 20; ++i) records.push_back({"r" + std::to_string(10 + i), "x"});
    writedatabase("t", kNameCity, records);
    std::string question;
    long syncs = -1;
    runwith("Enter", [&] {
      ASSERT_GE(dbopen("t"), 0);
      // Every other record from the first, then the last ones.
      int n = 0;
      for (int p = 1; p <= 20 && n < c.tagged; p += 2, ++n) settag(p, true);
      // For 12 tags the loop above gives ten, on 1, 3 and so on to 19, and this one adds 20 and
      // 18. For 5 tags it stops at 9 and nothing is added here. The two loops cannot meet, as one
      // takes odd and the other even positions.
      for (int p = 20; n < c.tagged; p -= 2, ++n) settag(p, true);
      std::vector<std::string> kept;
      for (int p = 1; p <= 20; ++p)
        if (!db.tags[p]) kept.push_back(recordat(p));
      // Set to a value other than 0 so that the check after the deletion can see it being cleared.
      dbstate.viewsuspended = 20;
      resetfilehooks();
      deleterecords(7);
      syncs = filestats.ops[static_cast<int>(FileOp::sync)];
      question = text(22, 10, 35);  // the centred question box starts at column 19
      EXPECT_EQ(db.reccount, 20 - c.tagged);
      EXPECT_EQ(allrecords(), kept);
      EXPECT_EQ(db.tagcount, 0);
      EXPECT_EQ(counttags(), 0);
      EXPECT_EQ(db.viewsuspended, 0);
      EXPECT_EQ(ndxcheck(), nullptr);
    });
    EXPECT_EQ(question, c.question);
    EXPECT_EQ(syncs, 0) << "no sync per block";
    EXPECT_EQ(fileblock("t.db", 0), headerblock("t", kNameCity, 20 - c.tagged, 21));
    EXPECT_EQ(liverecords("t.db", 2).size(), static_cast<size_t>(20 - c.tagged));
  }
}

TEST(DeleteRecords, AnyAnswerButDeleteChangesNothing) {
  // Tab and Right move the bar from Delete to Cancel before Enter; c and C choose Cancel directly.
  for (const char* answer : {"Esc", ":", "c", "C", "Tab Enter", "Right Enter"}) {
    TempDir dir;
    writedatabase("t", kNameCity, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    std::string before = readfile("t.db");
    runwith(answer, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settag(3, true);
      dbstate.viewsuspended = 3;
      // The result is 0 here and also after a deletion, so it does not tell whether anything was
      // deleted. The checks that follow do.
      EXPECT_EQ(deleterecords(1), 0);
      EXPECT_EQ(db.reccount, 3) << answer;
      EXPECT_EQ(db.tags[3], kTagged) << answer;
      EXPECT_EQ(db.tagcount, 1) << answer;
      EXPECT_EQ(db.viewsuspended, 3) << answer;
    });
    EXPECT_EQ(readfile("t.db"), before) << answer;
  }
}

TEST(DeleteRecords, DAnswersDeleteAtOnce) {
  TempDir dir;
  writedatabase("t", kNameCity, {{"a", "1"}, {"b", "2"}});
  // The letter is enough by itself; no Enter follows it.
  runwith("d", [] {
    ASSERT_GE(dbopen("t"), 0);
    deleterecords(2);
    EXPECT_EQ(allrecords(), (std::vector<std::string>{"a|1"}));
  });
}

// ---- through the browser -------------------------------------------------------
// One field: the text from column 2, the tag marks in columns 1 and 76; row
// 5 + k shows record 1 + k while the list starts at record 1.

void writefive() { writedatabase("t", {"Name"}, {{"b"}, {"d"}, {"f"}, {"h"}, {"k"}}); }

TEST(BrowserEditing, InsertedRecordGetsTheBar) {
  TempDir dir;
  writedatabase("t", {"Name", "First", "City"}, {{"adams", "a", "x"}, {"zed", "z", "y"}});
  browsedb("t", "Ins \"miller\" Down \"Ann\" Down \"York\" Esc");
  // Three fields: columns 3, 28 and 53; the new record is the second.
  EXPECT_EQ(text(3, 6, 6), "miller");
  EXPECT_EQ(text(28, 6, 3), "Ann");
  EXPECT_EQ(text(53, 6, 4), "York");
  EXPECT_EQ(attr(3, 6), currentattr);
  EXPECT_EQ(attr(3, 5), listattr);
  EXPECT_EQ(text(52, 23, 15), "__2 / __3 (__0)");
  // liverecords goes by block, so the new record comes last here although it is second in the
  // list.
  EXPECT_EQ(liverecords("t.db", 3).back(), (Fields{"miller", "Ann", "York"}));
}

TEST(BrowserEditing, TwoRecordsWithPgDnThenAnEmptyForm) {
  TempDir dir;
  writefive();
  browsedb("t", "Ins \"c\" PgDn \"j\" PgDn Esc");
  // The list is now b, c, d, f, h, j, k; j is the sixth, on row 10.
  EXPECT_EQ(text(2, 10, 1), "j");
  EXPECT_EQ(attr(2, 10), currentattr);
  EXPECT_EQ(text(52, 23, 15), "__6 / __7 (__0)");
}

TEST(BrowserEditing, AnEditedKeyTakesTheBarToTheRecordsNewPlace) {
  TempDir dir;
  writefive();
  // d becomes g, which belongs between f and h: the order is b, f, g, h, k, and the bar follows to
  // position 3 on row 7.
  browsedb("t", "Down Enter ^U \"g\" Esc");
  EXPECT_EQ(text(2, 5, 5), "b    ");
  EXPECT_EQ(text(2, 6, 1), "f");
  EXPECT_EQ(text(2, 7, 1), "g");
  EXPECT_EQ(attr(2, 7), currentattr);
  EXPECT_EQ(text(52, 23, 3), "__3");
  EXPECT_EQ(fileblock("t.db", 2), recordblock({"g"}));
}

TEST(BrowserEditing, ATaggedRecordWhoseKeyChangesDropsOutOfTheCount) {
  TempDir dir;
  writefive();
  // Space tags b and steps down, so Up is needed to return to it. As z the record goes to position
  // 5, on row 9, where both mark columns must be blank.
  browsedb("t", "Space Up Enter ^U \"z\" Esc");
  EXPECT_EQ(text(52, 23, 15), "__5 / __5 (__0)");
  EXPECT_EQ(text(1, 9, 1), " ");
  EXPECT_EQ(text(76, 9, 1), " ");
  EXPECT_EQ(attr(2, 9), currentattr);
  // Nothing is tagged any more, so the limited view is refused, not empty.
  writefive();
  browsedb("t", "Space Up Enter ^U \"z\" Esc l");
  const char* refusal = "No records tagged -- limited view would be empty";
  EXPECT_EQ(errorline(refusal), refusal);
  // A refused limited view must not leave its index copy behind.
  EXPECT_FALSE(exists(kNdxCopyFile));
}

TEST(BrowserEditing, DeletingTheCurrentRecordLeavesTheBarOnTheNextOne) {
  TempDir dir;
  writefive();
  // The question is open: the row it acts on is marked.
  browsedb("t", "Down Del");
  EXPECT_EQ(attr(2, 6), currentmarkattr);
  EXPECT_EQ(text(26, 10, 27), kDeleteCurrent);
  writefive();
  browsedb("t", "Down Del Enter");
  EXPECT_EQ(text(2, 6, 1), "f");
  EXPECT_EQ(attr(2, 6), currentattr);
  EXPECT_EQ(text(52, 23, 15), "__2 / __4 (__0)");
  writefive();
  // With the last record gone there is no next one, so the bar moves back to h and the row below
  // it is cleared.
  browsedb("t", "End Del Enter");
  EXPECT_EQ(text(2, 8, 1), "h");
  EXPECT_EQ(attr(2, 8), currentattr);
  EXPECT_EQ(text(0, 9, 80), std::string(80, ' '));
  EXPECT_EQ(text(52, 23, 15), "__4 / __4 (__0)");
}

TEST(BrowserEditing, DeletingTaggedRecordsLeavesNoTag) {
  TempDir dir;
  writefive();
  // Space tags and steps down: b and f are tagged, the bar is on h.
  browsedb("t", "Space Down Space Del Enter");
  EXPECT_EQ(text(2, 5, 1), "d");
  EXPECT_EQ(text(2, 6, 1), "h");
  EXPECT_EQ(text(2, 7, 1), "k");
  // The bar was at position 4 and only three records are left, so it ends on the last of them.
  EXPECT_EQ(attr(2, 7), currentattr);
  EXPECT_EQ(text(1, 5, 1), " ");
  EXPECT_EQ(text(52, 23, 15), "__3 / __3 (__0)");
  EXPECT_EQ(fileblock("t.db", 0), headerblock("t", {"Name"}, 3, 6));
  EXPECT_EQ(liverecords("t.db", 1), (std::vector<Fields>{{"d"}, {"h"}, {"k"}}));
}

TEST(BrowserEditing, InTheLimitedViewRecordsAreOnlyShown) {
  TempDir dir;
  writefive();
  std::string before = readfile("t.db");
  // The two Space keys tag d and f, and l limits the list to them. Enter shows d, the typing has
  // no effect, PgDn goes on to f, and Esc returns to the list with the bar there.
  browsedb("t", "Down Space Space l Enter ^U \"x\" PgDn Esc");
  EXPECT_EQ(text(2, 6, 1), "f");
  EXPECT_EQ(attr(2, 6), currentattr);
  // The counts are those of the limited view: two records, none shown as tagged.
  EXPECT_EQ(text(52, 23, 15), "__2 / __2 (__0)");
  EXPECT_EQ(attr(11, 23), limitedattr);
  EXPECT_EQ(readfile("t.db"), before);
}

}  // namespace
}  // namespace kimo
