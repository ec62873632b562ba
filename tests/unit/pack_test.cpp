// Packing: the salvage file, the packed data file byte for byte, the index
// and tags afterwards, the screens, every refusal and fatal code, and a
// power cut at every file operation.
#include "maint/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/dbmenu.h"
#include "maint/structure.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/layout.h"
#include "support/opendatabase.h"
#include "support/powercut.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Runs packdb() against small databases in temporary directories and compares the resulting files
// and screen with what they should be. The expected bytes come from packedfile(), salvaged() and
// keyorder(), which work from the same record list and list of deleted positions that built the
// database, so the result of a pack is never checked against itself. Inside runwith() the order is
// mode and layout first, then dbopen(), then any file hook, then packdb(); a hook set earlier
// would also see the operations of the opening. The later tests separate three outcomes: a refusal
// that returns, a fatal code that ends the run, and a power cut.
const Fields kNames = {"Name", "Phone"};

// Thirteen records in block order; blocks 3, 7 and 12 are deleted.
const std::vector<Fields> kRecords = {
    {"Miller", "555-0101"}, {"adams", "555-0102"},  {"Gone1", "x"},
    {"Baker", "555-0104"},  {"zola", "555-0105"},   {"Evans", "555-0106"},
    {"Gone2", "y"},         {"Carter", "555-0108"}, {"Young", "555-0109"},
    {"davis", "555-0110"},  {"Irwin", "555-0111"},  {"Gone3", "z"},
    {"Hall", "555-0113"},
};
// Zero-based positions in kRecords, one less than the block number because block 0 is the header:
// position 2 is block 3. They stay in ascending order, since salvaged() writes blocks in the order
// of this list while the pack writes them in block order.
const std::vector<int> kDeleted = {2, 6, 11};

// The packed data file: the header with the live count and the kept
// blocks, then the live blocks in their old order.
std::string packedfile(const std::string& title, const Fields& names,
                       const std::vector<Fields>& records, const std::vector<int>& deleted) {
  std::string body;
  int live = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) != deleted.end()) continue;
    body += recordblock(records[i]);
    ++live;
  }
  // The block count includes the header itself. Thirteen records with three deleted give 10 live
  // records and 11 blocks, so the whole file is 11 * 1024 bytes.
  return headerblock(title, names, live, live + 1) + body;
}

// The salvage file has no header block, just the deleted records one after another, still flagged
// as deleted. Three of them make 3 * 1024 = 3072 bytes, and an empty list gives an empty string.
std::string salvaged(const std::vector<Fields>& records, const std::vector<int>& deleted) {
  std::string bytes;
  for (int i : deleted) bytes += recordblock(records[static_cast<size_t>(i)], true);
  return bytes;
}

// The live key fields in key order, as the index must list them.
std::vector<std::string> keyorder(const std::vector<Fields>& records,
                                  const std::vector<int>& deleted) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < records.size(); ++i)
    if (std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) == deleted.end())
      keys.push_back(records[i][0]);
  // lowerkey() works on the buffer it is given, so the comparator takes its strings by value. The
  // list keeps the spelling of the records while "adams" still sorts before "Baker", which a plain
  // byte comparison would put first.
  std::sort(keys.begin(), keys.end(), [](std::string a, std::string b) {
    lowerkey(a.data());
    lowerkey(b.data());
    return a < b;
  });
  return keys;
}

// Sets both the stored setting and the working flag. With them on, packdb() skips its explanation
// and question, so a script needs no key for the choice.
void expert() { settings.expertmode = kOn; expertmode = true; }

TEST(Pack, MovesTheDeletedBlocksToTheSalvageFile) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  RunResult r = runwith("Enter", [] {
    expert();
    ASSERT_GE(dbopen("t"), 0);
    // Tags all ten live records first; without this the later check for cleared tags would pass
    // even if the pack never touched them.
    settags(1);
    ASSERT_EQ(db.tagcount, 10);
    packdb();
    EXPECT_EQ(db.reccount, 10);
    EXPECT_EQ(db.blockcount, 11);
    EXPECT_EQ(db.tagcount, 0) << "the pack clears the db.tags";
    EXPECT_EQ(std::count(db.tags, db.tags + kMaxRecords + 1, 0), kMaxRecords + 1);
    EXPECT_EQ(indexedkeys(), keyorder(kRecords, kDeleted));
    EXPECT_FALSE(exists("t.x")) << "the index lives in memory while the database is open";
    EXPECT_FALSE(exists("t.db$"));
    EXPECT_EQ(dbclose(), 0);
  });
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(readfile("_DELETED"), salvaged(kRecords, kDeleted));
  EXPECT_EQ(readfile("_DELETED").size(), 3072u);
  EXPECT_EQ(readfile("t.db"), packedfile("t", kNames, kRecords, kDeleted));
  EXPECT_EQ(readfile("t.db").size(), 11u * 1024);
  // Bytes 11 to 13 of the header hold the block count as three digits, so 11 blocks read "011".
  EXPECT_EQ(readfile("t.db").substr(11, 3), "011");
  // The index file appears only with dbclose(): one 32-byte entry for each of the ten live
  // records, 320 bytes in all.
  EXPECT_EQ(readfile("t.x").size(), 10u * 32);
}

TEST(Pack, ShowsProgressAndTheSalvageCount) {
  struct Case {
    bool zoom;
    std::vector<int> deleted;
    int progressx, progressy, resultx, resulty, packingx;
    const char* progress;
    const char* result;
  };
  // The first number counts blocks read, header included, and the second counts records kept.
  // Thirteen records make 14 blocks, of which 10 records remain when three are deleted and 13 when
  // none are.
  const Case cases[] = {
      {false, kDeleted, 30, 10, 29, 15, 30, "Packing: _14 / _10", "__3 records salvaged"},
      {true, kDeleted, 22, 7, 21, 12, 22, "Packing: _14 / _10", "__3 records salvaged"},
      {false, {}, 30, 10, 29, 15, 30, "Packing: _14 / _13", "__0 records salvaged"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Declared after the directory and so destroyed before it: the hook refers to variables of
    // this pass and must not stay in place for the next one.
    HookReset reset;
    writedatabase("t", kNames, kRecords, c.deleted);
    std::string progress, packing;
    uint8_t packingattr = 0;
    // The empty script runs out where packdb() waits for a key, which leaves the result screen
    // standing for the checks below.
    RunResult r = runwith("", [&] {
      expert();
      if (c.zoom) smalllayout();
      ASSERT_GE(dbopen("t"), 0);
      // The moment before the copy takes the data file's name: the loop
      // has finished and nothing has been drawn since.
      filefault = [&](FileOp op, long, const char*) {
        if (op == FileOp::rename) {
          progress = text(c.progressx, c.progressy, 18);
          packing = text(c.packingx, 4, 19);
          packingattr = attr(c.packingx, 4);
        }
        return Fault::none;
      };
      packdb();
    });
    EXPECT_TRUE(r.scriptdone) << "waits for a key after the result";
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(packing, "P a c k i n g . . .");
    EXPECT_EQ(packingattr, listattr);
    EXPECT_EQ(text(c.resultx, c.resulty, 20), c.result) << dump();
    EXPECT_EQ(attr(c.resultx, c.resulty), msgtextattr);
    EXPECT_EQ(text(c.packingx, 4, 20), std::string(20, ' ')) << "the packing line is blanked";
    EXPECT_EQ(attr(c.packingx, 4), listattr);
    int hint = c.zoom ? 16 : 23;
    EXPECT_NE(row(hint).find(" Press [ENTER] to return to the browser "), std::string::npos);
    // The frame of the packing screen, in listattr, from column 10, row 2.
    EXPECT_EQ(attr(10, 2), listattr);
    EXPECT_EQ(attr(c.zoom ? 53 : 69, c.zoom ? 14 : 21), listattr);
  }
}

TEST(Pack, WithoutDeletedRecordsRemovesTheSalvageFile) {
  TempDir dir;
  // No deleted list is passed on here, so "Gone1" and "Gone2" are ordinary live records and all
  // ten must survive.
  std::vector<Fields> ten(kRecords.begin(), kRecords.begin() + 10);
  writedatabase("t", kNames, ten);
  writefile("_DELETED", std::string(5000, 'q'));   // left by a pack of another database
  std::string before = readfile("t.db");
  runwith("Enter", [] {
    expert();
    ASSERT_GE(dbopen("t"), 0);
    packdb();
    EXPECT_EQ(db.blockcount, 11);
    EXPECT_EQ(db.reccount, 10);
  });
  EXPECT_FALSE(exists("_DELETED"));
  EXPECT_EQ(readfile("t.db"), before) << "rewritten to the same bytes";
  EXPECT_FALSE(exists("t.db$"));
}

TEST(Pack, ReplacesTheSalvageFileOfAnEarlierPack) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  // Longer than the 3072 bytes the pack will write, so a file that was overwritten without being
  // emptied first would show leftover bytes at its end.
  writefile("_DELETED", std::string(5000, 'q'));
  runwith("Enter", [] {
    expert();
    ASSERT_GE(dbopen("t"), 0);
    packdb();
  });
  EXPECT_EQ(readfile("_DELETED"), salvaged(kRecords, kDeleted));
}

TEST(Pack, TheHeaderBlockStaysWhateverItsLastFillerByte) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  std::string bytes = readfile("t.db");
  // In a record block byte 1022 is the status byte, and 'D' there means deleted. A pack that
  // tested block 0 the same way would move the header to the salvage file.
  bytes[1022] = 'D';   // opening looks at the names only
  writefile("t.db", bytes);
  runwith("Enter", [] {
    expert();
    ASSERT_GE(dbopen("t"), 0);
    packdb();
    EXPECT_EQ(db.reccount, 10);
  });
  std::string packed = packedfile("t", kNames, kRecords, kDeleted);
  // The header is carried over with new counts, not built afresh, so the odd filler byte has to
  // appear in the packed file too.
  packed[1022] = 'D';
  EXPECT_EQ(readfile("t.db"), packed);
  EXPECT_EQ(readfile("_DELETED"), salvaged(kRecords, kDeleted));
}

TEST(Pack, AsksFirstWithCancelHighlighted) {
  struct Case {
    const char* keys;
    bool packs;
  };
  // Enter alone takes the highlighted Cancel. In the packing cases the last Enter answers the wait
  // after the result; "Left Enter Enter" moves to Pack, chooses it and then dismisses the result.
  const Case cases[] = {
      {"Enter", false}, {"Esc", false}, {":", false}, {"c", false},
      {"p Enter", true}, {"P Enter", true}, {"Left Enter Enter", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string before = readfile("t.db");
    runwith(c.keys, [] {
      ASSERT_GE(dbopen("t"), 0);
      packdb();
      closedatafile();
    });
    EXPECT_EQ(exists("_DELETED"), c.packs) << c.keys;
    EXPECT_EQ(readfile("t.db") == before, !c.packs) << c.keys;
    EXPECT_FALSE(exists("t.db$")) << c.keys;
  }
}

TEST(Pack, TheExplanationAndTheQuestion) {
  struct Case {
    bool zoom;
    int boxrow, choicerow;
  };
  for (Case c : {Case{false, 5, 15}, Case{true, 2, 10}}) {
    TempDir dir;
    writedatabase("t", kNames, kRecords, kDeleted);
    // With no keys and expert mode off, the run stops at the question and both boxes are still on
    // the screen.
    RunResult r = runwith("", [&] {
      if (c.zoom) smalllayout();
      ASSERT_GE(dbopen("t"), 0);
      packdb();
    });
    ASSERT_TRUE(r.scriptdone);
    int cols = c.zoom ? 64 : 80;
    // The box is 46 + 6 wide, centred; its text three columns in.
    int x = boxcolumn(46, cols);
    EXPECT_EQ(text(x, c.boxrow + 1, 46), "When the database is packed, all records which");
    EXPECT_EQ(text(x, c.boxrow + 4, 25), "will be released thereby.");
    EXPECT_EQ(text(x, c.boxrow + 7, 45), "since all records will have to be re-indexed.");
    EXPECT_EQ(attr(x, c.boxrow + 1), msgtextattr);
    int q = boxcolumn(29, cols);
    EXPECT_EQ(text(q, c.choicerow + 1, 29), "Really pack the database now?");
    EXPECT_EQ(text(q, c.choicerow + 3, 4), "Pack");
    EXPECT_EQ(attr(q, c.choicerow + 3), choicetextattr);
    // The two choices sit at the ends of the 29-column question: Cancel is 6 wide, so it starts at
    // 29 - 6 = 23.
    EXPECT_EQ(text(q + 23, c.choicerow + 3, 6), "Cancel");
    EXPECT_EQ(attr(q + 23, c.choicerow + 3), choicebarattr);
  }
}

TEST(Pack, ExpertModeStartsAtOnce) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  RunResult r = runwith("Enter", [] {
    expert();
    ASSERT_GE(dbopen("t"), 0);
    packdb();
  });
  EXPECT_EQ(r.keysleft, 0u) << "the only key is the one after the result";
  // The size also proves that no question came up: it would have taken the single Enter as Cancel
  // and left no salvage file.
  EXPECT_EQ(readfile("_DELETED").size(), 3072u);
}

TEST(Pack, HintBarsOffLeavesTheHintRowEmpty) {
  TempDir dir;
  writedatabase("t", kNames, kRecords, kDeleted);
  runwith("", [] {
    expert();
    settings.hintbars = kOff;
    hintbars = false;
    ASSERT_GE(dbopen("t"), 0);
    packdb();
  });
  EXPECT_EQ(row(23).find("Press"), std::string::npos);
}

TEST(Pack, AFieldRemovedBeforeIsMissingFromTheSalvagedRecords) {
  TempDir dir;
  writedatabase("t", {"Name", "City", "Phone"},
                {{"a", "Rome", "1"}, {"b", "Oslo", "2"}, {"c", "Riga", "3"}}, {1});
  // Down and the first Enter remove City, the second field; the second Enter answers the wait
  // after the pack.
  runwith("Down Enter Enter", [] {
    expert();
    ASSERT_GE(dbopen("t"), 0);
    removefield();
    ASSERT_EQ(db.fieldcount, 2);
    packdb();
  });
  // Removing a field rewrites deleted blocks as well, so "Oslo" is gone before the pack copies the
  // block.
  EXPECT_EQ(readfile("_DELETED"), recordblock({"b", "2"}, true));
}

TEST(Pack, RefusalsLeaveTheDatabaseAsItWas) {
  struct Case {
    const char* failing;
    const char* message;
  };
  // Either file failing to open must leave the earlier _DELETED intact. The copy file therefore
  // has to be open before _DELETED is emptied, and has to be removed again when _DELETED is the
  // one refused.
  const Case cases[] = {
      {"t.db$", "Cannot create copy file"},
      {"_DELETED", "Cannot create _DELETED database"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    HookReset reset;
    writedatabase("t", kNames, kRecords, kDeleted);
    writefile("_DELETED", "earlier");
    std::string before = readfile("t.db");
    RunResult r = runwith("Esc", [&] {
      expert();
      ASSERT_GE(dbopen("t"), 0);
      filefault = [&](FileOp op, long, const char* name) {
        // The name is tested before strcmp(), which must not be given a null pointer.
        return op == FileOp::open && name && std::strcmp(name, c.failing) == 0 ? Fault::fail
                                                                               : Fault::none;
      };
      packdb();
      filefault = nullptr;
      EXPECT_EQ(db.reccount, 10);
      // Still the 14 blocks from before, header plus thirteen records: unlike the fatal cases, a
      // refusal returns with the database open and its index usable.
      EXPECT_EQ(db.blockcount, 14);
      EXPECT_EQ(indexedkeys(), keyorder(kRecords, kDeleted));
      closedatafile();
    });
    EXPECT_EQ(r.keysleft, 0u) << "the error box waits for a key";
    EXPECT_NE(dump().find(c.message), std::string::npos) << dump();
    EXPECT_EQ(readfile("t.db"), before);
    EXPECT_EQ(readfile("_DELETED"), "earlier");
    EXPECT_FALSE(exists("t.db$")) << "no empty copy file is left behind";
  }
}

TEST(Pack, FailuresEndWithTheirCodesAndKeepADataFileWhole) {
  // The code tells which file or step failed, not when. The copy is synced before the salvage
  // file, yet its failure gives 3 and the other gives 2, the same codes as their failed writes.
  // The last column says whether the old data file must still be in place, which holds up to and
  // including a failed rename.
  const FatalCase cases[] = {
      // Once _DELETED is open: the data file is read whole (read 1), the
      // three deleted blocks go to _DELETED in one write (write 2), the
      // kept ones to the copy in one write (write 3), the copy and the
      // salvage file are synced (syncs 1 and 2), then the rename; the
      // packed file's header is read back (read 2).
      {"the read fails", FileOp::read, 1, Fault::fail, nullptr, 1, true},
      {"the salvage write fails", FileOp::write, 2, Fault::fail, nullptr, 2, true},
      {"the copy write comes up short", FileOp::write, 3, Fault::shortio, nullptr, 3, true},
      {"the copy cannot be synced", FileOp::sync, 1, Fault::fail, nullptr, 3, true},
      {"the salvage cannot be synced", FileOp::sync, 2, Fault::fail, nullptr, 2, true},
      {"an old index file stays", FileOp::remove, 1, Fault::fail, "t.x", 4, true},
      {"the rename fails", FileOp::rename, 1, Fault::fail, nullptr, 5, true},
      {"the packed file does not open", FileOp::read, 2, Fault::fail, nullptr, 6, false},
  };
  const std::string packed = packedfile("t", kNames, kRecords, kDeleted);
  for (const FatalCase& c : cases) {
    TempDir dir;
    HookReset reset;
    writedatabase("t", kNames, kRecords, kDeleted);
    std::string before = readfile("t.db");
    RunResult r = runwith("Esc", [&] {
      expert();
      ASSERT_GE(dbopen("t"), 0);
      // An index file that opening could not remove.
      if (c.code == 4) writefile("t.x", "stale");
      // The n-th operation of a kind once the salvage file is open.
      filefault = faultafteropen(kSalvageFile, c);
      packdb();
      // Reached only if packdb() comes back; a fatal code has to end the run inside it.
      ADD_FAILURE() << c.what << ": packdb returned";
    });
    // The hooks go first, so that the reads and the reopening below are not counted or made to
    // fail.
    resetfilehooks();
    EXPECT_TRUE(r.ended) << c.what;
    std::string code = "packdb(" + std::to_string(c.code) + ")";
    EXPECT_EQ(text(33, 16, static_cast<int>(code.size())), code) << c.what << "\n" << dump();
    EXPECT_EQ(readfile("t.db"), c.olddata ? before : packed) << c.what;
    // Before the rename the old data file holds every record: the copy and
    // the salvage file the pack made go before the fatal screen. After it,
    // _DELETED holds the only copy of the deleted records and stays.
    EXPECT_FALSE(exists("t.db$")) << c.what;
    EXPECT_EQ(exists("_DELETED"), !c.olddata) << c.what;
    if (!c.olddata) {
      EXPECT_EQ(readfile("_DELETED"), salvaged(kRecords, kDeleted)) << c.what;
    }
    EXPECT_EQ(exists("t.x"), c.code == 4) << c.what << ": no index file but the stale one";
    // Clears away the stale index of case 4, so that the reopening starts from the data file
    // alone; in the other cases there is nothing to remove.
    std::remove("t.x");
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0) << c.what << ": the database opens again";
      // The same order is right for the old and the packed file, because deleted records are not
      // in the index of either.
      EXPECT_EQ(indexedkeys(), keyorder(kRecords, kDeleted)) << c.what;
      closedatafile();
    });
  }
}

TEST(Pack, APowerCutAtAnyOperationLeavesOneWholeDataFile) {
  const std::string packed = packedfile("t", kNames, kRecords, kDeleted);
  const std::vector<std::string> order = keyorder(kRecords, kDeleted);
  std::string before;
  int newseen = 0;
  cutateveryoperation(
      "packing", "t",
      [&] {
        writedatabase("t", kNames, kRecords, kDeleted);
        // Taken anew on each setup, since every cut starts from a freshly written database.
        before = readfile("t.db");
      },
      "Enter", [] { packdb(); },
      [&](long n) {
        std::string now = readfile("t.db");
        bool isold = now == before;
        bool isnew = now == packed;
        // The two can't both hold: the old file has 14 blocks and the packed one 11. A partly
        // written file matches neither.
        ASSERT_TRUE(isold || isnew) << "operation " << n << ": the data file is neither";
        if (isnew) {
          ++newseen;
          // Once the packed file has the name, the deleted records exist nowhere else. This is why
          // the salvage file must be synced before the rename; with the old file still in place
          // its state doesn't matter.
          EXPECT_EQ(readfile("_DELETED"), salvaged(kRecords, kDeleted))
              << "operation " << n << ": the deleted records are in the salvage file";
        }
        runwith("", [&] {
          ASSERT_GE(dbopen("t"), 0) << "operation " << n;
          EXPECT_EQ(db.blockcount, isnew ? 11 : 14) << "operation " << n;
          EXPECT_EQ(indexedkeys(), order) << "operation " << n;
          closedatafile();
        });
      });
  // An ASSERT inside the lambda leaves only the lambda, so the test has to look for the failure
  // itself before it judges the count.
  if (HasFatalFailure()) return;   // the walk stopped at a data file neither old nor new
  // Guards against a walk that ends before the rename, where the checks for the packed file would
  // never have run.
  EXPECT_GT(newseen, 1) << "some cuts came after the new file was in place";
}

}  // namespace
}  // namespace kimo
