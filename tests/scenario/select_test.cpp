// Tagging by criteria, the Selections menu and quick locate, on the test screen.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "browser/select.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "support/browsing.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

using Positions = std::set<int>;

// In key order: 1 Adams, 2 Goldsmith, 3 Smith, 4 Smyth.
void writepeople() {
  // The rows go in out of key order. The tests count by place in the key index, so Smith, the
  // first row written, is record 3 and Adams, the second, is record 1.
  writedatabase("t", {"Name", "City"},
                {{"Smith", "Leeds"}, {"Adams", "Leeds"}, {"Smyth", "Hull"}, {"Goldsmith", "York"}});
}

// Adds marks and clears none, so earlier tags stay. The positions are 1-based places in the open
// database's index, which means dbopen has to come first.
void settagged(const Positions& p) {
  for (int i : p) settag(i, true);
}

// Walks db.tags from 1 to db.reccount; slot 0 is no record. While the limited view is on, reccount
// is the size of that view, so the walk ends there.
Positions tagged() {
  Positions p;
  for (int i = 1; i <= db.reccount; ++i)
    if (db.tags[i]) p.insert(i);
  return p;
}

// ---- matching ---------------------------------------------------------------

TEST(Criteria, MatchingIsASubstringTestPerField) {
  struct Case {
    int fields;
    const char* record;
    const char* criteria;
    bool match;
  };
  // Fields are compared pairwise and all of them must match, an empty criterion matching anything.
  // With "smith", "leeds" against "", "eds" the first pair passes as empty and the second because
  // "eds" ends "leeds". Against "x", "" the first pair fails, and the empty second one cannot make
  // up for it.
  const Case cases[] = {
      {1, "smith\n", "smi\n", true},
      {1, "goldsmith\n", "smi\n", true},
      {1, "smyth\n", "smi\n", false},
      {1, "smith\n", "ith\n", true},           // at the very end of the field
      {1, "smith\n", "smith\n", true},
      {1, "hull\n", "hulls\n", false},         // longer than the field
      {1, "\n", "\n", true},                   // empty matches empty
      {1, "\n", "a\n", false},
      {1, "\x82t\x82\n", "\x82\n", true},      // the same accented byte
      {1, "\x82t\x82\n", "\x90\n", false},     // only A to Z are folded
      {2, "smith\nleeds\n", "smi\nlee\n", true},
      {2, "smith\nleeds\n", "smi\nyork\n", false},
      {2, "smith\nleeds\n", "\neds\n", true},
      {2, "smith\nleeds\n", "x\n\n", false},
      {3, "a\n\nc\n", "\n\nc\n", true},
  };
  for (const Case& c : cases) {
    // No database is open here, so the number of newline-ended fields to compare has to be set by
    // hand before the call.
    dbstate.fieldcount = c.fields;
    std::string record = recordblock({});
    // Overwrites the head of an empty record block with the same number of characters, so the
    // block keeps its length and its filler after the case's text.
    record.replace(0, std::strlen(c.record), c.record);
    std::string criteria = recordblock({});
    criteria.replace(0, std::strlen(c.criteria), c.criteria);
    EXPECT_EQ(matchrecord(record.data(), criteria.data()), c.match) << c.record << " / " << c.criteria;
  }
}

TEST(Criteria, NoCriteriaMeansEveryFieldEmpty) {
  struct Case {
    int fields;
    const char* criteria;
    bool none;
  };
  // The "-" stands just behind the last field. It must not count as a criterion: with one field,
  // "\n-" is still empty, because the check has to stop after fieldcount newlines.
  const Case cases[] = {
      {1, "\n-", true}, {2, "\n\n-", true}, {2, "\na\n", false}, {3, "a\n\n\n", false},
      {16, "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", true},
  };
  for (const Case& c : cases) {
    dbstate.fieldcount = c.fields;
    EXPECT_EQ(nocriteria(c.criteria), c.none) << c.fields << " fields";
  }
}

// ---- the search ---------------------------------------------------------------

struct SearchCase {
  const char* name;
  // Both false means a new selection, which drops the earlier tags before it tags its matches.
  bool add, remove;
  Positions before;
  const char* criteria;   // keys typed into the criteria form, then Esc
  Positions after;
  // Counts the matching records, not the tags that changed. Removing "sm" with only Adams tagged
  // reports 3 matches, Goldsmith, Smith and Smyth, though no tag changes.
  const char* summary;
};

TEST(Search, TheThreeModesTagTheMatches) {
  const SearchCase cases[] = {
      {"new: substring in the first field", false, false, {}, "\"smi\"", {2, 3}, "__2 matches"},
      {"new: capitals are folded", false, false, {}, "\"SMI\"", {2, 3}, "__2 matches"},
      {"new: hand db.tags are cleared first", false, false, {1, 4}, "\"smi\"", {2, 3}, "__2 matches"},
      {"new: both fields must match", false, false, {}, "\"smi\" Down \"leeds\"", {3}, "__1 matches"},
      {"new: second field only", false, false, {}, "Down \"l\"", {1, 3, 4}, "__3 matches"},
      {"new: criterion longer than the field", false, false, {1}, "Down \"hulls\"", {},
       "No matches"},
      {"add keeps the earlier db.tags", true, false, {1}, "\"smi\"", {1, 2, 3}, "__2 matches"},
      {"add of a tagged match counts once", true, false, {2}, "\"smi\"", {2, 3}, "__2 matches"},
      {"remove untags only the matches", false, true, {1, 2, 4}, "\"smi\"", {1, 4}, "__2 matches"},
      {"remove of untagged matches", false, true, {1}, "\"sm\"", {1}, "__3 matches"},
  };
  for (const SearchCase& c : cases) {
    TempDir dir;
    writepeople();
    std::string script = std::string(c.criteria) + " Esc";
    // The script ends before the summary is answered, so the run stops with selectrecords still
    // waiting and the summary on the screen for the checks below.
    RunResult r = runwith(script, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settagged(c.before);
      EXPECT_EQ(selectrecords(c.add, c.remove), 0);
    });
    EXPECT_TRUE(r.scriptdone) << c.name << ": waits at the summary";
    // The summary box over the progress box, and its hint.
    EXPECT_EQ(text(34, 12, static_cast<int>(std::strlen(c.summary))), c.summary) << c.name;
    EXPECT_EQ(attr(34, 12), msgtextattr) << c.name;
    EXPECT_NE(row(23).find("Search completed. Press [ENTER]"), std::string::npos) << c.name;
    // The tags are looked at after selectrecords returns, and that takes an Enter at the summary.
    // Hence the same case runs a second time with one key more.
    runwith(script + " Enter", [&] {
      ASSERT_GE(dbopen("t"), 0);
      settagged(c.before);
      selectrecords(c.add, c.remove);
      EXPECT_EQ(tagged(), c.after) << c.name;
      // The count is held apart from the marks, so it is compared as well: a search that changed
      // one without the other would fail here.
      EXPECT_EQ(db.tagcount, static_cast<int>(c.after.size())) << c.name;
    });
  }
}

TEST(Search, TheCriteriaFormAndItsHint) {
  TempDir dir;
  writepeople();
  // With no keys in the script the run ends at the first key the form asks for, which leaves the
  // untouched form on the screen.
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    selectrecords(false, false);
  });
  const std::string hint = "Enter selection criteria. empty=anything. [ESC]=done";
  // The hint is centred by its length: 52 characters give column 40 - 2 - 26 + 1 = 13.
  EXPECT_EQ(text(40 - 2 - static_cast<int>(hint.size()) / 2 + 1, 23, static_cast<int>(hint.size())),
            hint);
  EXPECT_EQ(text(12, 11, 7), "Name : ");
  EXPECT_EQ(text(12, 12, 7), "City : ");
  EXPECT_EQ(attr(12, 11), formnameattr);
}

TEST(Search, WithoutHintBarsThereIsNoSummary) {
  struct Case {
    bool zoom;
    // Where the three-character count begins. "Searching: " is 11 characters long, so the text
    // starts at column 32 in the normal layout and at 24 in the small one.
    int countx, county;
  };
  for (Case c : {Case{false, 43, 12}, Case{true, 35, 9}}) {
    TempDir dir;
    writepeople();
    RunResult r = runwith("\"smi\" Esc", [&] {
      settings.hintbars = kOff;
    hintbars = false;
      if (c.zoom) settings.zoommode = kOn;
      // The settings have to be in place before this call, and the call before the search, since
      // the layout and the hint bars it draws with follow from them.
      applysettings();
      ASSERT_GE(dbopen("t"), 0);
      selectrecords(false, false);
      // Reached although the script holds no Enter: without hint bars the search returns at once,
      // so screen and tags can be checked after a single run.
      EXPECT_EQ(tagged(), (Positions{2, 3}));
    });
    EXPECT_FALSE(r.scriptdone) << "returned without waiting";
    // The progress box is left with the last record number.
    EXPECT_EQ(text(c.countx - 11, c.county, 14), "Searching: __4");
    EXPECT_EQ(attr(c.countx, c.county), msgtextattr);
    int hintrow = c.zoom ? 16 : 23;
    EXPECT_EQ(text(0, hintrow, c.zoom ? 64 : 80), std::string(c.zoom ? 64 : 80, ' '));
  }
}

TEST(Search, TheSummaryInTheSmallLayout) {
  TempDir dir;
  writepeople();
  runwith("\"smi\" Esc", [] {
    settings.zoommode = kOn;
    applysettings();
    ASSERT_GE(dbopen("t"), 0);
    selectrecords(false, false);
  });
  // The small layout puts the box 8 columns further left and 3 rows higher than the normal one,
  // from 34, 12 to 26, 9, and the hint on row 16 instead of 23.
  EXPECT_EQ(text(26, 9, 11), "__2 matches");
  EXPECT_NE(row(16).find("Search completed. Press [ENTER]"), std::string::npos);
}

TEST(Search, EscTypedAheadInterruptsTheRun) {
  struct Case {
    const char* name;
    bool add;
    Positions before;
    Positions after;
  };
  // "s" matches every record; the Esc is seen after the first one.
  const Case cases[] = {
      {"a new selection leaves no tag", false, {4}, {}},
      {"an add run keeps what it tagged", true, {4}, {1, 4}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writepeople();
    // The first Esc closes the criteria form. The one marked ~ is already waiting when the search
    // looks for a key between records.
    RunResult r = runwith("\"s\" Esc ~Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      settagged(c.before);
      selectrecords(c.add, false);
      EXPECT_EQ(tagged(), c.after) << c.name;
      EXPECT_EQ(db.tagcount, static_cast<int>(c.after.size())) << c.name;
    });
    // After the interruption no further key is asked for. Had the summary come up, the script
    // would have run out there and scriptdone would be true.
    EXPECT_FALSE(r.scriptdone) << c.name << ": no summary";
    EXPECT_EQ(r.keysleft, 0u) << c.name;
    EXPECT_EQ(text(32, 12, 14), "Searching: __1") << c.name;
  }
}

TEST(Search, ARemoveRunStoppedByEscKeepsWhatItUntagged) {
  TempDir dir;
  writepeople();
  runwith("\"s\" Esc ~Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    // All four records start tagged. The run unmarks record 1, then sees the Esc, so 2, 3 and 4
    // stay tagged and the count is 3.
    settags(1);
    selectrecords(false, true);
    EXPECT_EQ(tagged(), (Positions{2, 3, 4}));
    EXPECT_EQ(db.tagcount, 3);
  });
}

TEST(Search, AnotherKeyTypedAheadIsReadAndTheSearchGoesOn) {
  TempDir dir;
  writepeople();
  // The search takes the x and goes on, and the Enter is left to answer the summary. No key left
  // over at the end shows that both were read.
  RunResult r = runwith("\"smi\" Esc ~x Enter", [] {
    ASSERT_GE(dbopen("t"), 0);
    selectrecords(false, false);
    EXPECT_EQ(tagged(), (Positions{2, 3}));
  });
  EXPECT_FALSE(r.scriptdone);
  EXPECT_EQ(r.keysleft, 0u);
}

TEST(Search, EmptyCriteriaAskWhetherToSelectAll) {
  struct Case {
    const char* name;
    bool remove;
    const char* answer;
    Positions after;
  };
  const Case cases[] = {
      {"Never mind is preselected", false, "Enter", {2}},
      {"S selects all", false, "s", {1, 2, 3, 4}},
      {"the first button by Left", false, "Left Enter", {1, 2, 3, 4}},
      {"Esc at the question", false, "Esc", {2}},
      {"N for Never mind", false, "n", {2}},
      {"remove: Unselect all", true, "u", {}},
      {"remove: Never mind", true, "Enter", {2}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writepeople();
    runwith(std::string("Esc ") + c.answer, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settagged({2});
      // A nonzero value put in by hand, to see whether the answer resets it. Selecting or
      // unselecting all must leave 0, while backing out of the question must leave the 4 alone.
      dbstate.viewsuspended = 4;
      selectrecords(false, c.remove);
      EXPECT_EQ(tagged(), c.after) << c.name;
      EXPECT_EQ(db.tagcount, static_cast<int>(c.after.size())) << c.name;
      bool changed = c.after != Positions{2};
      EXPECT_EQ(db.viewsuspended, changed ? 0 : 4) << c.name;
    });
  }
  // The question: centred box from column 21, "Never mind" highlighted.
  for (bool remove : {false, true}) {
    TempDir dir;
    writepeople();
    // This Esc closes the empty form. The question that follows finds no key, so it stays on the
    // screen with its default button highlighted.
    runwith("Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      selectrecords(false, remove);
    });
    EXPECT_EQ(text(24, 10, 31), "No criteria have been specified");
    EXPECT_EQ(text(24, 12, remove ? 12 : 10), remove ? "Unselect all" : "Select all");
    EXPECT_EQ(attr(24, 12), choicetextattr);
    EXPECT_EQ(text(45, 12, 10), "Never mind");
    EXPECT_EQ(attr(45, 12), choicebarattr);
  }
}

TEST(Search, CriteriaAreNotKeptFromOneSearchToTheNext) {
  TempDir dir;
  writepeople();
  // The first three steps complete one search; the last Esc closes the second form as it came up.
  // If "smi" were still in it, that search would run and no question would appear.
  runwith("\"smi\" Esc Enter Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    selectrecords(false, false);
    selectrecords(true, false);  // empty form: the question comes
  });
  EXPECT_EQ(text(24, 10, 31), "No criteria have been specified");
}

// ---- quick locate ---------------------------------------------------------------

TEST(QuickLocate, GoesToTheFirstKeyThatBeginsWithTheAnswer) {
  struct Case {
    const char* keys;
    int result;
  };
  // A result of 5 is the position passed in, returned when the prompt is given up, left empty or
  // finds nothing. "a" stops at 1, the first of two keys that fit. The long answer has 32
  // characters; its last three differ from the record's, but the first 29 agree, so it still finds
  // record 1.
  const Case cases[] = {
      {"\"sm\" Enter", 3},
      {"\"SMY\" Enter", 4},
      {"\"a\" Enter", 1},
      {"\"ad\" Enter", 2},
      {"\"abcdefghijklmnopqrstuvwxyz012XYZ\" Enter", 1},  // only 29 characters count
      {"\"sm\" Esc", 5},
      {"Enter", 5},
      {"\"x\" Enter Esc", 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name", "Phone"},
                  {{"Smythe", "3"}, {"Adams", "1"}, {"smith", "2"},
                   {"abcdefghijklmnopqrstuvwxyz0123456", "4"}, {"zed", "5"}});
    // 0 is no record's position, so a run that ends before quicklocate returns fails the
    // comparison.
    int result = 0;
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      // Key order: abc..., Adams, smith, Smythe, zed.
      result = quicklocate(5);
    });
    EXPECT_EQ(result, c.result) << c.keys;
  }
}

TEST(QuickLocate, ThePromptAndTheNoMatchesBox) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"Adams"}, {"smith"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    quicklocate(1);
  });
  EXPECT_EQ(text(12, 12, 9), "Locate : ");
  EXPECT_NE(row(23).find("Enter key (first field) of desired record"), std::string::npos);
  runwith("\"x\" Enter", [] {
    ASSERT_GE(dbopen("t"), 0);
    quicklocate(1);
  });
  EXPECT_EQ(text(34, 12, 10), "No matches");
  EXPECT_EQ(attr(34, 12), msgtextattr);
}

TEST(QuickLocate, InTheLimitedViewOnlyItsRecordsAreFound) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"Adams"}, {"smith"}, {"Smythe"}, {"zed"}});
  struct Case {
    const char* keys;
    int result;
  };
  // The view holds Adams, Smythe and zed as 1, 2 and 3. "sm" therefore skips the untagged smith
  // and gives 2, while "smi" fits only that hidden record, so the start position 1 comes back once
  // Esc has closed the box.
  for (Case c : {Case{"\"sm\" Enter", 2}, Case{"\"smi\" Enter Esc", 1}, Case{"\"z\" Enter", 3}}) {
    int result = 0;
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settagged({1, 3, 4});  // Adams, Smythe, zed
      // The view is built from the tags, so they have to be set before this call.
      ASSERT_EQ(limitview(), 0);
      result = quicklocate(1);
      unlimitview();
    });
    EXPECT_EQ(result, c.result) << c.keys;
  }
}

// ---- the Selections menu --------------------------------------------------------

TEST(SelectMenu, TheMenuIsCentredWithTheFirstEntryChosen) {
  TempDir dir;
  writepeople();
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    selectmenu(1);
  });
  // Seven labels of 25 characters: frame from column 25, row 8.
  EXPECT_EQ(text(27, 9, 25), "Select records        [S]");
  EXPECT_EQ(attr(27, 9), menubarattr);
  EXPECT_EQ(text(27, 15, 25), "Quick locate          [/]");
  EXPECT_EQ(attr(27, 15), menuitemattr);
  EXPECT_NE(row(23).find("Select records matching specific criteria"), std::string::npos);
}

TEST(SelectMenu, EachEntryDoesItsJob) {
  struct Case {
    const char* name;
    const char* keys;
    Positions before;
    Positions after;
    int result;
  };
  // Apart from quick locate, the entries hand back the position passed in, 4; "gold" gives
  // Goldsmith's, 2. Three Downs from the first entry reach the fourth, which unselects all.
  const Case cases[] = {
      {"select", "S \"smi\" Esc Enter", {1}, {2, 3}, 4},
      {"add", "a \"smi\" Esc Enter", {1}, {1, 2, 3}, 4},
      {"remove", "r \"smi\" Esc Enter", {1, 2}, {1}, 4},
      {"unselect all", "u", {1, 2}, {}, 4},
      {"swap", "W", {1, 2}, {3, 4}, 4},
      {"quick locate", "/ \"gold\" Enter", {1}, {1}, 2},
      {"by the bar", "Down Down Down Enter", {1, 2}, {}, 4},
      {"given up", "Esc", {1}, {1}, 4},
      {"left", "Left", {1}, {1}, 4},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writepeople();
    int result = 0;
    runwith(c.keys, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settagged(c.before);
      result = selectmenu(4);
      EXPECT_EQ(tagged(), c.after) << c.name;
      // Compares the running count with a fresh count of the marks.
      EXPECT_EQ(db.tagcount, counttags()) << c.name;
    });
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST(SelectMenu, LimitedViewOnAndOff) {
  TempDir dir;
  writepeople();
  runwith("l l", [] {
    ASSERT_GE(dbopen("t"), 0);
    settagged({2, 4});
    dbreadrec(4, recordbuffer);  // the browser's current record, Smyth
    // In the view of Goldsmith and Smyth the current record, 4 in the full index, becomes 2. The
    // second call turns the view off and maps 2 back to 4.
    EXPECT_EQ(selectmenu(4), 2);
    EXPECT_EQ(db.reccount, 2);
    // A nonzero savedcount goes with the limited view being on; reccount then covers just the
    // view's records.
    EXPECT_NE(db.savedcount, 0);
    EXPECT_EQ(readfile(kNdxCopyFile).size(), 16384u + 513u);
    dbreadrec(2, recordbuffer);
    EXPECT_EQ(selectmenu(2), 4);
    EXPECT_EQ(db.reccount, 4);
    // The tags the view was built from are back at their full-index positions, and the copy file
    // is gone.
    EXPECT_EQ(tagged(), (Positions{2, 4}));
    EXPECT_FALSE(exists(kNdxCopyFile));
  });
}

// ---- through the browser -------------------------------------------------------
// Two fields: columns 2 and 40, tag marks in columns 1 and 76; row 5 + k
// shows record 1 + k.

void expectmarks(int row, bool tagged) {
  EXPECT_EQ(text(1, row, 1), tagged ? ">" : " ") << "row " << row;
  EXPECT_EQ(text(76, row, 1), tagged ? "<" : " ") << "row " << row;
}

TEST(BrowserSelect, ASearchTagsTheMatchingRows) {
  TempDir dir;
  writepeople();
  // Space tags Adams and moves the bar to record 2. That is why the counter below reads record 2
  // of 4 with 2 tagged, and why the colours are checked on rows 7 and 8, away from the bar.
  browsedb("t", "Space s \"smi\" Esc Enter");
  expectmarks(5, false);  // tagged by hand, cleared by the new selection
  expectmarks(6, true);
  expectmarks(7, true);
  expectmarks(8, false);
  EXPECT_EQ(attr(2, 7), taggedattr);
  EXPECT_EQ(attr(2, 8), listattr);
  EXPECT_EQ(text(52, 23, 15), "__2 / __4 (__2)");
}

TEST(BrowserSelect, EscDuringANewSelectionLeavesNoTag) {
  TempDir dir;
  writepeople();
  browsedb("t", "Space s \"s\" Esc ~Esc");
  for (int row = 5; row <= 8; ++row) expectmarks(row, false);
  EXPECT_EQ(text(52, 23, 15), "__2 / __4 (__0)");
}

TEST(BrowserSelect, AddSelectionsFromTheMainMenu) {
  TempDir dir;
  writepeople();
  // Space tags Adams, and Esc s a reaches the add entry by way of the main menu. Down goes to
  // City, where "hull" fits Smyth alone, so rows 5 and 8 end up marked.
  browsedb("t", "Space Esc s a Down \"hull\" Esc Enter");
  expectmarks(5, true);
  expectmarks(6, false);
  expectmarks(7, false);
  expectmarks(8, true);
  EXPECT_EQ(text(52, 23, 15), "__2 / __4 (__2)");
}

TEST(BrowserSelect, QuickLocateMovesTheBar) {
  TempDir dir;
  writepeople();
  browsedb("t", "/ \"SM\" Enter");
  EXPECT_EQ(text(2, 7, 5), "Smith");
  EXPECT_EQ(attr(2, 7), currentattr);
  EXPECT_EQ(text(52, 23, 3), "__3");
  // The bar is on record 2 when the search for "q" fails. Esc closes the box and the bar has to be
  // where it was.
  browsedb("t", "Down / \"q\" Enter Esc");
  EXPECT_EQ(attr(2, 6), currentattr);
  EXPECT_EQ(text(52, 23, 3), "__2");
}

TEST(BrowserSelect, QuickLocateInTheLimitedView) {
  TempDir dir;
  writepeople();
  // Adams and Smyth tagged, the limited view on, then locate "sm".
  browsedb("t", "Space End Space l / \"sm\" Enter");
  EXPECT_EQ(text(2, 6, 5), "Smyth");
  EXPECT_EQ(attr(2, 6), currentattr);
  // Smyth is the second of the view's two records, and the tag count reads 0 although both were
  // tagged to build the view.
  EXPECT_EQ(text(52, 23, 15), "__2 / __2 (__0)");
  EXPECT_EQ(attr(11, 23), limitedattr);
}

}  // namespace
}  // namespace kimo
