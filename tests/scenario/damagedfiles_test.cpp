// Damaged files met through the opening menu: an index file that does not
// describe the data file, a torn last record, a block whose status byte is
// neither live nor deleted. The user is told what was found (an error box
// before the browser, any key goes on), every record is there in key
// order, nothing is lost, and the files written afterwards are whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/keyindex.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/walk.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr const char* kOpenT = "Enter o \"T\" Enter";
const Fields kNames = {"Name", "Phone"};

// The error box of the 80 by 25 layout, centred: its lines start in one
// column, from the longest line's width; one line stands on row 12, two
// on rows 11 and 12.
void expectbox(const std::vector<std::string>& lines) {
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  int x = 39 - (static_cast<int>(longest) + 6) / 2 + 3;
  int top = (25 - (static_cast<int>(lines.size()) + 2)) / 2 + 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    int y = top + static_cast<int>(i);
    EXPECT_EQ(text(x, y, static_cast<int>(lines[i].size())), lines[i]) << dump();
    EXPECT_EQ(attr(x, y), msgtextattr) << "line " << i;
    EXPECT_EQ(text(x + static_cast<int>(lines[i].size()), y, 1), " ");
  }
  EXPECT_EQ(text(34, 23, 11), "Press [ESC]");
}

// An index entry: the key as given, cut or padded with "-" to 29 bytes, a
// zero byte, the block number, low byte first.
std::string entry(const std::string& key, int block) {
  std::string e = key;
  e.resize(kKeyLength, '-');
  e += '\0';
  e += static_cast<char>(block & 0xFF);
  e += static_cast<char>(block >> 8);
  return e;
}

// The entry of a record as the program keys it: the block's first 29
// bytes, A to Z lower-cased.
std::string entryof(const Fields& record, int block) {
  std::string key = recordblock(record).substr(0, kKeyLength);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return entry(key, block);
}

// Blocks 1 to 4: Baker, a deleted Old, Adams, Clark.
const std::vector<Fields> kBlocks = {{"Baker", "1"}, {"Old", "9"}, {"Adams", "2"}, {"Clark", "3"}};
const std::string kGoodIndex =
    entryof({"Adams", "2"}, 3) + entryof({"Baker", "1"}, 1) + entryof({"Clark", "3"}, 4);

// The browser of two fields: keys from column 2 on rows 5 on, the counts
// on the status line from column 52.
void expectbrowser(const WalkRun& run, size_t n, const std::vector<std::string>& keys,
                   const std::string& counts) {
  ASSERT_LT(n, run.screens.size());
  const std::string& s = run.screens[n];
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string row = " " + std::to_string(5 + i) + "|  " + keys[i];
    EXPECT_NE(s.find(row), std::string::npos) << keys[i] << "\n" << s;
  }
  EXPECT_NE(s.find("23|           T"), std::string::npos) << s;
  EXPECT_NE(s.find(counts), std::string::npos) << s;
}

TEST(DamagedIndexFile, OpensWithTheNoticeEveryRecordInKeyOrderAndIsWrittenAgainAtClosing) {
  struct Case {
    const char* what;
    std::string index;
  };
  const Case cases[] = {
      {"garbage", std::string(3 * sizeof(NdxEntry), '\xA5')},
      {"empty", ""},
      {"a block named twice",
       entryof({"Adams", "2"}, 3) + entryof({"Adams", "2"}, 3) + entryof({"Clark", "3"}, 4)},
      {"valid block numbers with the wrong keys",
       entryof({"Adams", "2"}, 1) + entryof({"Baker", "1"}, 3) + entryof({"Clark", "3"}, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto setup = [&] {
      writedatabase("T", kNames, kBlocks, {1});
      writefile("T.x", c.index);
    };
    {
      TempDir dir;
      setup();
      runprogram(kOpenT);
      expectbox({kIndexMismatch});
    }
    TempDir dir;
    setup();
    const std::string data = readfile("T.db");
    // Esc closes the notice; in the browser, down to the last record.
    WalkRun run = walk({kOpenT, "Esc End", "Esc c q"}, {}, "T");
    EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << describe(run);
    expectbrowser(run, 5, {"Adams", "Baker", "Clark"}, "__1 / __3 (__0)");
    expectbrowser(run, 6, {"Adams", "Baker", "Clark"}, "__3 / __3 (__0)");
    EXPECT_EQ(readfile("T.db"), data) << "the data file stays as it was";
    EXPECT_EQ(readfile("T.x-bad"), c.index) << "the index file that did not match, kept aside";
    EXPECT_EQ(readfile("T.x"), kGoodIndex) << "the index written at closing";
    // And that one is taken at the next opening, without a notice.
    WalkRun again = walk({kOpenT, "", "Esc c q"}, {}, "T");
    EXPECT_FALSE(again.shown(kIndexMismatch));
    expectbrowser(again, 4, {"Adams", "Baker", "Clark"}, "__1 / __3 (__0)");
  }
}

// The bytes of a block that was being written when the program ended are
// no record; they are kept in TITLE.db-torn and cut off. The notice names
// the file; on the 80-column layout a long title wraps it over two lines.
TEST(TornLastRecord, IsKeptAsideWithANoticeOnOneOrTwoLines) {
  struct Case {
    std::string title;
    std::vector<std::string> box;
  };
  const std::string longtitle = "AddressesOfTheWholeFamily_2026";   // thirty characters
  const Case cases[] = {
      {"T", {"The last record was incomplete: its bytes are kept in T.db-torn"}},
      {longtitle,
       {"The last record was incomplete: its bytes are kept in",
        longtitle + ".db-torn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string torn = recordblock({"Dunn", "4"}).substr(0, 500);
    auto setup = [&] {
      writedatabase(c.title, kNames, {{"Baker", "1"}, {"Adams", "2"}});
      writefile(c.title + ".db", readfile(c.title + ".db") + torn);
    };
    const std::string open = "Enter o \"" + c.title + "\" Enter";
    {
      TempDir dir;
      setup();
      runprogram(open);
      expectbox(c.box);
    }
    TempDir dir;
    setup();
    const std::string whole = readfile(c.title + ".db").substr(0, 3 * 1024);
    WalkRun run = walk({open, "Esc", "Esc c q"}, {}, c.title);
    EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << describe(run);
    EXPECT_EQ(readfile(c.title + ".db-torn"), torn);
    EXPECT_EQ(readfile(c.title + ".db"), whole) << "cut to its whole blocks";
    Reopened r = reopen(c.title);
    EXPECT_EQ(r.records, (std::vector<Fields>{{"Adams", "2"}, {"Baker", "1"}}));
    EXPECT_EQ(r.tornbytes, 0);
  }
}

// A block whose status byte is neither "-" nor "D" is no record the browser
// shows; a pack keeps it in the salvage file, a field insertion keeps it
// (with the field) in the data file.
TEST(UnknownStatusBlock, IsHiddenSalvagedByAPackAndKeptByAFieldInsertion) {
  auto odd = [](const Fields& f) {
    std::string b = recordblock(f);
    b[kStatusOffset] = 'X';
    return b;
  };
  struct Case {
    const char* command;
    std::string keys;
    std::string data;       // the data file afterwards
    std::string salvaged;   // _DELETED afterwards
  };
  const Case cases[] = {
      {"pack", "Esc d p p Enter",
       headerblock("T", kNames, 2, 3) + recordblock({"Baker", "1"}) + recordblock({"Adams", "2"}),
       odd({"Odd", "7"}) + recordblock({"Old", "9"}, true)},
      {"field insertion", "Esc d e i Down Down Enter \"City\" Enter Esc",
       headerblock("T", {"Name", "Phone", "City"}, 2, 5) + recordblock({"Baker", "1", ""}) +
           odd({"Odd", "7", ""}) + recordblock({"Old", "9", ""}, true) +
           recordblock({"Adams", "2", ""}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    writefile("T.db", headerblock("T", kNames, 2, 5) + recordblock({"Baker", "1"}) +
                          odd({"Odd", "7"}) + recordblock({"Old", "9"}, true) +
                          recordblock({"Adams", "2"}));
    WalkRun run = walk({kOpenT, c.keys, "Esc c q"}, {}, "T");
    EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << describe(run);
    expectbrowser(run, 4, {"Adams", "Baker"}, "__1 / __2 (__0)");
    EXPECT_EQ(run.screens[4].find("Odd"), std::string::npos) << run.screens[4];
    EXPECT_EQ(readfile("T.db"), c.data);
    EXPECT_EQ(readfile("_DELETED"), c.salvaged);
  }
}

}  // namespace
}  // namespace kimo
