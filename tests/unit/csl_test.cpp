// CSL reading, the import header, the totals box, export lines and the
// database menu with its information box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/csl.h"
#include "maint/dbmenu.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// A counter as the boxes show it: three places, "_" for leading blanks.
std::string counter(int n) {
  // A number of more than three digits comes back at full length, so counter is no help for counts
  // over 999, which the totals box shows as 999.
  std::string s = std::to_string(n);
  while (s.size() < 3) s = "_" + s;
  return s;
}

// Where a centred one-line box on the 80 by 25 layout starts its text.
size_t boxcolumn(const std::string& line) {
  // The box is six places wider than its text, and the text starts three places inside it. A
  // message of 20 characters gives 40 - 1 - 13 + 3 = 29. Halving rounds down, so 21 characters
  // start at 29 as well.
  return static_cast<size_t>(40 - 1 - (static_cast<int>(line.size()) + 6) / 2 + 3);
}

// File hooks set by a test end with it.
struct HookGuard {
  // As a destructor this also runs when a failed ASSERT leaves the test early, so a fault set by
  // one test can't reach the file operations of the next.
  ~HookGuard() { resetfilehooks(); }
};

// Tests fill this by position, so {1, 2, 0} reads as one merged, two skipped and none discarded,
// in the order of the lines on the screen.
struct Totals {
  int merged, skipped, discarded;
};

// The totals box stands centred with its top at row 5: text from column 29.
void expecttotals(const Totals& t) {
  EXPECT_EQ(text(29, 6, 18), counter(t.merged) + " records merged") << dump();
  EXPECT_EQ(text(29, 7, 19), counter(t.skipped) + " records skipped") << dump();
  EXPECT_EQ(text(29, 8, 21), counter(t.discarded) + " records discarded") << dump();
}

// Runs readcsl over the bytes into database "t"; the script ends at the
// totals box (or at whatever else waits for a key), so the screen shows it.
void readinto(const std::string& bytes, int skipfirst = 0, const std::string& script = "") {
  // Both in.csl and database "t" are named relative to the current directory, so a test needs its
  // TempDir and a written "t" before it calls this.
  writefile("in.csl", bytes);
  runwith(script, [&] {
    ASSERT_GE(dbopen("t"), 0);
    int f = fileopen("in.csl", kOpenRead);
    ASSERT_GE(f, 0);
    readcsl(f, skipfirst);
  });
}

// Every record block of a data file is well formed: exactly n line feeds in
// a text of at most 1022 bytes, filler up to the status byte, no zero byte.
void expectwellformed(const std::string& datafile, int n) {
  std::string bytes = readfile(datafile);
  // ASSERT leaves only this helper, not the test that called it. It has to stop here, because the
  // loop below takes blocks of 1024 bytes and a shorter last one has no byte 1022 to look at.
  ASSERT_EQ(bytes.size() % 1024, 0u);
  // Block 0 holds the header, so the records start at offset 1024.
  for (size_t at = 1024; at < bytes.size(); at += 1024) {
    std::string block = bytes.substr(at, 1024);
    EXPECT_EQ(block.find('\0'), std::string::npos) << "block " << at / 1024;
    EXPECT_EQ(block[1022], '-');
    EXPECT_EQ(block[1023], '\n');
    size_t end = 0;
    for (int i = 0; i < n; ++i) {
      // Each search starts just behind the line feed found before it. When there are fewer than n,
      // find returns npos, which is far above 1022 and fails the check below.
      end = block.find('\n', end);
      ASSERT_LT(end, 1022u) << "block " << at / 1024;
      ++end;
    }
    // From the end of the text, the first byte that isn't "-" must be the line feed closing the
    // block. For the values "a" and "b" the text is 4 bytes, so bytes 4 to 1022 must all be "-". A
    // line feed too many would be found here as well.
    EXPECT_EQ(block.find_first_not_of('-', end), 1023u) << "block " << at / 1024;
  }
}

// The database starts empty in each case, so "added" is everything that must be live afterwards,
// not just a part of it.
struct LineCase {
  const char* name;
  std::string csl;
  std::vector<Fields> added;
  Totals totals;
};

TEST(CslReading, LinesGiveRecordsOrAreCounted) {
  // A quote switches quoting on or off wherever it stands: in x"y,z"w,v the first comma is inside
  // quotes and belongs to the value, which gives "xy,zw" and "v". The text with zero bytes needs
  // its length spelt out, since a plain literal would end at the first zero. Its length of 10
  // takes in the literal's closing zero too, so a zero after the last line feed must not count as
  // a line.
  const LineCase cases[] = {
      {"quoted", "\"a\",\"b\"\n", {{"a", "b"}}, {1, 0, 0}},
      {"bare", "a,b\n", {{"a", "b"}}, {1, 0, 0}},
      {"blanks belong to values", " a , b\n", {{" a ", " b"}}, {1, 0, 0}},
      {"comma inside quotes", "\"a,x\",\"b\"\n", {{"a,x", "b"}}, {1, 0, 0}},
      {"same comma bare", "a,x,b\n", {}, {0, 0, 1}},
      {"odd quotes", "\"a\",\"b\n", {}, {0, 0, 1}},
      {"LF inside quotes joins the next line", "\"a\n\",\"b\"\n", {{"a ", "b"}}, {1, 0, 0}},
      {"empty quotes", "\"\",\"b\"\n", {{"", "b"}}, {1, 0, 0}},
      {"too few values", "a\n", {}, {0, 0, 1}},
      {"too many values", "a,b,c\n", {}, {0, 0, 1}},
      {"empty line", "\n", {}, {0, 0, 1}},
      {"CR LF", "\"a\",\"b\"\r\n\"c\",\"d\"\r\n", {{"a", "b"}, {"c", "d"}}, {2, 0, 0}},
      {"CR between quotes", "\"a\r\",\"\rb\"\n", {{"a", "b"}}, {1, 0, 0}},
      // The CRs are dropped: one line of three values, which the end of the
      // file ends.
      {"CR only line ends", "a,b\rc,d\r", {}, {0, 0, 1}},
      {"zero bytes dropped", std::string("\"a\0b\",c\0\n", 10), {{"ab", "c"}}, {1, 0, 0}},
      {"last line without LF", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {2, 0, 0}},
      {"duplicate skipped", "a,b\nA,B\n", {{"a", "b"}}, {1, 1, 0}},
      {"quotes in the middle", "x\"y,z\"w,v\n", {{"xy,zw", "v"}}, {1, 0, 0}},
      {"empty file", "", {}, {0, 0, 0}},
      {"three bytes", "a,b", {{"a", "b"}}, {1, 0, 0}},
      {"no LF at all", std::string(5000, 'a') + ",b\r", {{std::string(1019, 'a'), "b"}}, {1, 0, 0}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the records of one case from turning the lines of the next
    // into duplicates.
    TempDir dir;
    writedatabase("t", {"Name", "Phone"}, {});
    readinto(c.csl);
    expecttotals(c.totals);
    EXPECT_EQ(liverecords("t.db", 2), c.added);
    expectwellformed("t.db", 2);
  }
}

TEST(CslReading, ExistingRecordsAreSkippedByTheirBeginning) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"smithers"}});
  // "smith" is the beginning of "smithers"; "smithers2" is not.
  readinto("smith\nSMITHERS\nsmithers2\n");
  // Case doesn't matter in the comparison, so SMITHERS is skipped too. A new value is skipped when
  // a stored one begins with it, not when it begins with a stored one.
  expecttotals({1, 2, 0});
  EXPECT_EQ(liverecords("t.db", 1), (std::vector<Fields>{{"smithers"}, {"smithers2"}}));
}

TEST(CslReading, TheProgressCounterShowsTheLinesRead) {
  TempDir dir;
  writedatabase("t", {"Name"}, {});
  std::string csl;
  // The order matters here: "r1" is stored before "r10" and "r11". Read after them it would be the
  // beginning of an existing record and be skipped, and the total would no longer be 12.
  for (int i = 0; i < 12; ++i) csl += "r" + std::to_string(i) + "\n";
  // The quote is never closed, so this thirteenth line is the one discarded.
  csl += "\"open\n";
  // The database refuses nothing, so the run reaches the totals; stop it at
  // the totals box and look under it: the progress line was overdrawn, but
  // the frame of the progress screen is still there.
  readinto(csl);
  expecttotals({12, 0, 1});
  // The list area covers columns 10 to 69 and rows 2 to 21. The checks take its first and last
  // corner, then the places just right of and just below the last one.
  EXPECT_EQ(attr(10, 2), listattr);
  EXPECT_EQ(attr(69, 21), listattr);
  EXPECT_EQ(attr(70, 21), screenattr);
  EXPECT_EQ(attr(69, 22), screenattr);
  // The search leaves out the blank in front of the hint, so it finds column 25 while the hint
  // itself starts at 24.
  EXPECT_EQ(text(0, 23, 80).find("Merging done - press [ENTER]"), 25u);
}

TEST(CslReading, ProgressLineStandsAtItsPlace) {
  HookGuard hooks;
  TempDir dir;
  writedatabase("t", {"Name", "Phone"}, {});
  std::string seen;
  writefile("in.csl", "a,b\nc,d\n\"x\n");
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    // The database and the CSL file are opened before the hook is set, so it records nothing but
    // what the merge itself writes.
    int f = fileopen("in.csl", kOpenRead);
    // Every block write of a record shows the count of the lines read so far.
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::write) seen += text(33, 6, 12) + "|";
      return Fault::none;
    };
    readcsl(f, 0);
  });
  // The records go to the file together after the last line, then the
  // header's counts: two writes, each with the count of every line read.
  EXPECT_EQ(seen, "Merging: __3|Merging: __3|");
  // "Merging: " takes nine places from column 33, so column 42 is the first place of the count.
  EXPECT_EQ(attr(42, 6), msgtextattr);
}

// The count steps with every line (a joined one counting once), before the
// line is stored.
TEST(CslReading, TheLineCountStepsWithEveryLine) {
  TempDir dir;
  writedatabase("t", {"Name", "Phone"}, {});
  writefile("in.csl", "a,b\n\"c\nd\",e\nnot a record\nf,g\n");
  std::vector<int> lines;
  std::vector<int> stored;
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    FileHandle f(fileopen("in.csl", kOpenRead));
    // The callback is handed the number of the line before that line is stored, which lets it
    // compare the line count with db.reccount at that moment.
    CslTotals run = cslread(f.get(), false, CslEncoding::cp437, [&](int line) {
      lines.push_back(line);
      stored.push_back(db.reccount);
    });
    // The file has five line feeds, but the one inside the quotes joins two of its lines, so four
    // lines are read.
    EXPECT_EQ(run.lines, 4);
  });
  EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(stored, (std::vector<int>{0, 1, 2, 2})) << "each line is told before it is taken";
}

TEST(CslReading, LongLinesAreCutAtTheRecordLimit) {
  struct Case {
    const char* name;
    std::string csl;
    int fields;
    Totals totals;
    std::vector<Fields> added;
  };
  const std::string x1000(1000, 'x');
  // A record's text holds at most 1022 bytes, counting a line feed after each value. 1000 and 21
  // characters with two line feeds make 1023, so the longer value drops to 999. 1021 and 1 make
  // 1024, so two bytes go and 1019 stay. A single field keeps 1021 characters.
  const Case cases[] = {
      // 1000 + LF + 20 = 1021 bytes of text: the longest record.
      {"exactly the limit", x1000 + "," + std::string(20, 'y') + "\n", 2, {1, 0, 0},
       {{x1000, std::string(20, 'y')}}},
      // The longer value gives the byte up.
      {"one byte over", x1000 + "," + std::string(21, 'y') + "\n", 2, {1, 0, 0},
       {{std::string(999, 'x'), std::string(21, 'y')}}},
      // The short value after it stays whole, and so does its separator.
      {"a long value before a short one", std::string(1021, 'x') + ",b\n", 2, {1, 0, 0},
       {{std::string(1019, 'x'), "b"}}},
      {"a megabyte line", std::string(1 << 20, 'z') + "\n", 1, {1, 0, 0},
       {{std::string(1021, 'z')}}},
      {"a megabyte of commas", std::string(1 << 20, ',') + "\n", 2, {0, 0, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // All fields may share the name "F", since the reading of lines depends on how many fields
    // there are and not on what they are called.
    Fields names(static_cast<size_t>(c.fields), "F");
    writedatabase("t", names, {});
    readinto(c.csl);
    expecttotals(c.totals);
    EXPECT_EQ(liverecords("t.db", c.fields), c.added);
    expectwellformed("t.db", c.fields);
  }
}

TEST(CslReading, TheLongestRecordStaysLive) {
  TempDir dir;
  writedatabase("t", {"A", "B"}, {});
  readinto(std::string(1000, 'x') + "," + std::string(20, 'y') + "\n");
  // The header takes the first 1024 bytes. The rest must be exactly one block, so the size check
  // also shows that a single record was added.
  std::string block = readfile("t.db").substr(1024);
  ASSERT_EQ(block.size(), 1024u);
  EXPECT_EQ(block, recordblock({std::string(1000, 'x'), std::string(20, 'y')}));
  // The text fills bytes 0 to 1021 with no filler behind it, so its last line feed stands right
  // before the status byte. One byte more would overwrite the "-" at 1022 that marks the record as
  // live.
  EXPECT_EQ(block[1021], '\n');
  EXPECT_EQ(block[1022], '-');
}

TEST(CslReading, BinaryInputNeverGivesABadRecord) {
  // The fixed seed gives the same bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int fields : {1, 2, 3}) {
    SCOPED_TRACE(fields);
    TempDir dir;
    writedatabase("t", Fields(static_cast<size_t>(fields), "F"), {});
    // Mostly bytes of every value, with enough line ends and commas to make
    // records of every length.
    std::string csl;
    // In a hundred draws, 0 gives a line feed, 1 and 2 give a comma, and the other 97 give a byte
    // of any value, which may again be a quote, a comma, a zero or a line feed.
    for (int i = 0; i < 200000; ++i) {
      int r = static_cast<int>(random() % 100);
      csl += r == 0 ? '\n' : r < 3 ? ',' : static_cast<char>(random() % 256);
    }
    readinto(csl);
    expectwellformed("t.db", fields);
    std::string bytes = readfile("t.db");
    // Without a record the check of the blocks would have nothing to look at and would pass for
    // that reason alone.
    EXPECT_GT(bytes.size(), 1024u) << "the input should give some records";
  }
}

TEST(CslReading, AFirstLineIsPassedOverWhenAsked) {
  TempDir dir;
  writedatabase("t", {"Name", "Phone"}, {});
  readinto("\"Name\",\"Phone\"\na,b\n", 1);
  // The line passed over is counted as skipped, so every line of the file still appears in one of
  // the three totals.
  expecttotals({1, 1, 0});
  EXPECT_EQ(liverecords("t.db", 2), (std::vector<Fields>{{"a", "b"}}));
}

// An import's header gave the names, whatever its shape as a record.
TEST(CslReading, AFirstLineOfAnyShapeIsSkippedAsTheHeader) {
  TempDir dir;
  writedatabase("t", {"Name", "Phone"}, {});
  // Without a comma between the names this line is one value for two fields, which would be
  // discarded if it were taken as a record. As the header it is counted as skipped instead.
  readinto("\"Name\" \"Phone\"\na,b\n", 1);
  expecttotals({1, 1, 0});
}

TEST(CslReading, MergedRecordsAreTheOnlyTaggedOnes) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}, {"d"}, {"f"}});
  writefile("in.csl", "e\nd\na\n");
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    // With all old records tagged, the merge has to clear tags as well as set them. Starting from
    // untagged records would not show whether it does.
    settags(1);   // every old record tagged before the merge
    int f = fileopen("in.csl", kOpenRead);
    readcsl(f, 0);
  });
  // Positions in key order: a b d e f.
  EXPECT_EQ(db.reccount, 5);
  // Tags are counted from position 1 in key order. The new "a" and "e" stand at 1 and 4, and "d",
  // which the CSL file repeats, loses its tag like the other old records. The length 5 is needed
  // because the string holds zero bytes.
  EXPECT_EQ(std::string(db.tags + 1, db.tags + 6), std::string("\xFF\0\0\xFF\0", 5));
  EXPECT_EQ(db.tagcount, 2);
  // The running count is compared with a fresh count over the tags, since records inserted in the
  // middle move the tags behind them.
  EXPECT_EQ(db.tagcount, counttags());
  EXPECT_EQ(ndxcheck(), nullptr);
}

TEST(CslReading, AMergeThatAddsNothingLeavesNothingTagged) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}});
  // One line repeats the existing record and the other has an open quote, so one is skipped, one
  // is discarded and none is added.
  writefile("in.csl", "b\n\"x\n");
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    settags(1);
    // The flag is set by hand so that the 0 checked below must come from the merge and can't be
    // the value it had from the start.
    dbstate.viewsuspended = 1;
    int f = fileopen("in.csl", kOpenRead);
    readcsl(f, 0);
  });
  EXPECT_EQ(db.tagcount, 0);
  EXPECT_EQ(counttags(), 0);
  EXPECT_EQ(db.viewsuspended, 0);
}

TEST(CslReading, AFullDatabaseStopsTheRunAtTheFirstNewRecord) {
  struct Case {
    const char* name;
    int live;
    std::vector<int> deleted;
  };
  // There are two limits, 512 records and 513 blocks with the header. The second case has only 511
  // live records, but the deleted one still takes up its block, so the file is at its limit and a
  // merge must be refused there too.
  const Case cases[] = {{"512 records", 512, {}}, {"513 blocks", 511, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<Fields> records;
    // Names from r1000 on all have the same length, so none is the beginning of another.
    for (int i = 0; i < c.live + static_cast<int>(c.deleted.size()); ++i)
      records.push_back({"r" + std::to_string(1000 + i)});
    // In the second case the record deleted is number 0, r1000. The CSL file therefore repeats
    // r1001, which is live in both cases.
    writedatabase("t", {"Name"}, records, c.deleted);
    std::string before = readfile("t.db");
    // The existing record is skipped first; the bad line discarded; the first
    // new one is refused and nothing after it is read.
    writefile("in.csl", "r1001\n\"bad\nnew1\nnew2\n");
    // The first run has no keys and ends at the message, so the message can be looked for on the
    // screen. The second one presses Enter to get past it to the totals.
    runwith("", [] {
      ASSERT_GE(dbopen("t"), 0);
      int f = fileopen("in.csl", kOpenRead);
      readcsl(f, 0);
    });
    EXPECT_NE(dump().find("Implementation limit: too many records"), std::string::npos) << dump();
    runwith("Enter", [] {
      ASSERT_GE(dbopen("t"), 0);
      int f = fileopen("in.csl", kOpenRead);
      readcsl(f, 0);
    });
    // The skipped and discarded lines show that the run got as far as new1. The open quote of the
    // bad line must not swallow the lines after it, or new1 would never be refused.
    expecttotals({0, 1, 1});
    // A refused merge must leave the data file as it was, byte for byte, counts in the header
    // included.
    EXPECT_EQ(readfile("t.db"), before);
  }
}

TEST(CslReading, TheRunStopsWhereTheDatabaseBecomesFull) {
  // 510 records: two more fill the index (and the 513 blocks of the file).
  auto setup = [] {
    std::vector<Fields> records;
    for (int i = 0; i < 510; ++i) records.push_back({"r" + std::to_string(1000 + i)});
    writedatabase("t", {"Name"}, records);
    writefile("in.csl", "new1\nr1001\nnew2\nnew3\n\"bad\nnew4\n");
  };
  auto merge = [] {
    ASSERT_GE(dbopen("t"), 0);
    int f = fileopen("in.csl", kOpenRead);
    readcsl(f, 0);
    fileclose(f);
  };
  TempDir dir;
  setup();
  runwith("", merge);
  // The refusal comes at the fourth line, which the progress line counts.
  EXPECT_NE(dump().find("Implementation limit: too many records"), std::string::npos) << dump();
  // new1 and new2 were stored and r1001 was skipped, so the line being refused is new3, the
  // fourth.
  EXPECT_EQ(text(33, 6, 12), "Merging: __4");
  // The first run was cut off at the message, so both files are written again and the second run
  // starts from 510 records too.
  setup();
  runwith("Enter", [&] {
    merge();
    // 510 old records and two new ones give 512, and one block for the header makes 513: both
    // limits are reached together.
    EXPECT_EQ(db.reccount, 512);
    EXPECT_EQ(db.blockcount, 513);
    EXPECT_EQ(db.tagcount, 2);
    EXPECT_EQ(tagcheck(), nullptr);
    std::string tagged;
    // This walks the positions in key order. A record's text begins with its first value and a
    // line feed, so five bytes are enough to hold "new1" and its end.
    for (int p = 1; p <= db.reccount; ++p)
      if (db.tags[p]) {
        dbreadrec(p, recordbuffer);
        tagged += std::string(recordbuffer, 5);
      }
    EXPECT_EQ(tagged, "new1\nnew2\n");
    dbclose();
  });
  // Nothing after the refused line was taken: the bad line is not counted as discarded
  // (the lines after the refused one are only counted as not read).
  expecttotals({2, 1, 0});
  std::vector<Fields> live = liverecords("t.db", 1);
  ASSERT_EQ(live.size(), 512u);
  // liverecords lists the records as they lie in the file, where new ones come last. In key order
  // new1 would stand before all the r records.
  EXPECT_EQ(live[510], (Fields{"new1"}));
  EXPECT_EQ(live[511], (Fields{"new2"}));
}

// ---- import ---------------------------------------------------------------

// Runs importcsl with the CSL bytes in "in.csl" and the title "phone".
int importwith(const std::string& bytes, const std::string& script) {
  writefile("in.csl", bytes);
  // -99 is no result of importcsl. It stays when the keys run out while the import still waits for
  // one, so it tells a run that was cut off from one that returned 0 for given up or 1 for done.
  int result = -99;
  runwith(script, [&] { result = importcsl(); });
  return result;
}

TEST(CslImport, AHeaderOfNamesMakesTheDatabase) {
  TempDir dir;
  const std::string csl = "\"Name\",\"Phone\",\"City\"\n\"Smith\",\"123\",\"Oslo\"\n"
                          "\"Adams\",\"456\",\"Rome\"\n\"Jones\",\"\",\"Bern\"\n";
  // The first two Enters end the file name and the title. The last one closes the totals box,
  // without which importcsl would not return.
  int result = importwith(csl, "\"in.csl\" Enter \"phone\" Enter Enter");
  EXPECT_EQ(result, 1);
  EXPECT_STREQ(db.dbtitle, "phone");
  EXPECT_EQ(db.dbfile, -1) << "the database is closed again";
  // The header counts 3 records and 4 blocks, its own included. The records stand in the order of
  // the CSL file, not sorted by name.
  std::string expected = headerblock("phone", {"Name", "Phone", "City"}, 3, 4) +
                         recordblock({"Smith", "123", "Oslo"}) +
                         recordblock({"Adams", "456", "Rome"}) + recordblock({"Jones", "", "Bern"});
  EXPECT_EQ(readfile("phone.db"), expected);
  // The index holds 32 bytes for each record.
  EXPECT_EQ(readfile("phone.x").size(), 3u * 32);
}

TEST(CslImport, TheTotalsCountTheHeaderAsSkipped) {
  TempDir dir;
  // There is no Enter for the totals box, so it's still on the screen. The last line, "x", has one
  // value for three fields and is the one discarded.
  importwith("\"Name\",\"Phone\",\"City\"\nSmith,1,Oslo\nx\n", "\"in.csl\" Enter \"phone\" Enter");
  expecttotals({1, 1, 1});
}

struct HeaderCase {
  const char* name;
  std::string csl;
  Fields names;
};

TEST(CslImport, HeaderNamesAreTheTextsBetweenQuotes) {
  // Nothing outside the quotes counts, so a header may have stray commas and blanks, and a name
  // whose quote isn't closed on the line is left out.
  const HeaderCase cases[] = {
      {"an open name does not count", "\"Name\",\"Pho\n", {"Name"}},
      {"commas and blanks outside quotes ignored", " \"Name\" , ,\"Phone\" \n", {"Name", "Phone"}},
      {"CR LF", "\"Name\",\"Phone\"\r\n", {"Name", "Phone"}},
      {"blanks inside kept", "\" Full name \",\"Phone\"\n", {" Full name ", "Phone"}},
      {"CR and zero bytes dropped", std::string("\"Na\rme\",\"Ph\0one\"\n", 17), {"Name", "Phone"}},
      {"fifteen names",
       "\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\",\"k\",\"l\",\"m\",\"n\",\"o\"\n",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"}},
      {"a short file with a line end", "\"A\"\n", {"A"}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(importwith(c.csl, "\"in.csl\" Enter \"phone\" Enter Enter"), 1);
    // A header without records gives 0 records and 1 block, the header's own.
    EXPECT_EQ(readfile("phone.db"), headerblock("phone", c.names, 0, 1));
  }
}

TEST(CslImport, TheLongestHeaderThatFitsTheBlockIsTaken) {
  TempDir dir;
  // Header: 15 bytes, "phone" and its LF (6), then the name and its LF,
  // which stands at offset 1022: a name of 1001 bytes.
  std::string name(1001, 'n');
  EXPECT_EQ(importwith("\"" + name + "\"\n", "\"in.csl\" Enter \"phone\" Enter Enter"), 1);
  std::string bytes = readfile("phone.db");
  ASSERT_EQ(bytes.size(), 1024u);
  // The name starts at 15 + 6 = 21 and its 1001 bytes end at 1021. Its line feed takes 1022, which
  // leaves byte 1023 for the line feed that closes the block.
  EXPECT_EQ(bytes.substr(21, 1002), name + "\n");
  EXPECT_EQ(bytes[1023], '\n');
}

struct RefusedCase {
  const char* name;
  std::string csl;
  const char* message;
};

TEST(CslImport, RefusedHeadersLeaveNoFileBehind) {
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "\"f" + std::to_string(i) + "\",";
  // The cases stand right behind the limits of the accepted ones: 16 names against 15, a name of
  // 1002 bytes against 1001, and 3 bytes against the 4 of a quoted "A" with its line end. A line
  // end at offset 1024 is past the first 1024 bytes, so the header counts as too long.
  const RefusedCase cases[] = {
      {"empty", "", "not a valid CSL file"},
      {"three bytes", "\"a\"", "not a valid CSL file"},
      {"short, no line end", "\"Name\",\"Phone\"", "not a valid CSL file"},
      {"no line end in 1024 bytes", "\"a\"," + std::string(1100, ' ') + "\n",
       "CSL header too long"},
      {"line end at byte 1024", std::string(1024, ' ') + "\n\"a\"\n", "CSL header too long"},
      {"sixteen names", sixteen + "\n", "CSL file has too many fields"},
      {"no quoted name", " , ,\r\nx,y\n", "not a valid CSL file"},
      {"names too long for the header block", "\"" + std::string(1002, 'n') + "\"\n",
       "CSL header too long"},
      {"binary, no line end", std::string("\x01\x02\x03\x04\x05", 5), "not a valid CSL file"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The script is one key short, so the run stops at the message and its place can be checked.
    // The second run adds a key to close it and then sees importcsl return 0.
    int result = importwith(c.csl, "\"in.csl\" Enter \"phone\" Enter");
    EXPECT_EQ(result, -99) << "the message waits for a key";
    EXPECT_EQ(text(0, 12, 80).find(c.message), boxcolumn(c.message)) << dump();
    EXPECT_FALSE(exists("phone.db"));
    EXPECT_EQ(importwith(c.csl, "\"in.csl\" Enter \"phone\" Enter x"), 0);
    EXPECT_FALSE(exists("phone.db"));
    EXPECT_FALSE(exists("phone.x"));
  }
}

TEST(CslImport, ARefusedHeaderKeepsTheDatabaseItWasToReplace) {
  TempDir dir;
  writedatabase("phone", {"Name"}, {{"kept"}});
  std::string before = readfile("phone.db");
  // Title "phone" exists: "Delete the existing file" is the second choice.
  int result = importwith(",,\nx\n", "\"in.csl\" Enter \"phone\" Enter Down Enter x");
  // The header is looked at only after the user has agreed to delete the old file, so agreeing
  // must not remove it yet. ",," has no quoted name and is refused.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(readfile("phone.db"), before);
}

TEST(CslImport, AnAcceptedHeaderReplacesTheExistingDatabase) {
  TempDir dir;
  writedatabase("phone", {"Name"}, {{"old1"}, {"old2"}});
  // The old index has a size for two records. If it were kept, the new database with its one
  // record would not end up with 32 bytes.
  writefile("phone.x", std::string(64, 'x'));   // an index of the old database
  int result = importwith("\"Name\",\"City\"\na,b\n", "\"in.csl\" Enter \"phone\" Enter Down Enter Enter");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readfile("phone.db"),
            headerblock("phone", {"Name", "City"}, 1, 2) + recordblock({"a", "b"}));
  EXPECT_EQ(readfile("phone.x").size(), 32u);
}

TEST(CslImport, GivingUpChangesNothing) {
  struct Case {
    const char* name;
    const char* script;
  };
  const Case cases[] = {
      {"Esc at the file name", "Esc"},
      {"empty file name", "Enter"},
      {"Esc at the title", "\"in.csl\" Enter Esc"},
      {"empty title", "\"in.csl\" Enter Enter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(importwith("\"Name\"\na\n", c.script), 0);
    // An empty title would make ".db" the name of the data file, so this is the file a title taken
    // by mistake would leave.
    EXPECT_FALSE(exists(".db"));
    EXPECT_EQ(readfile("in.csl"), "\"Name\"\na\n");
  }
}

TEST(CslImport, AMissingCslFileIsAnOpenError) {
  TempDir dir;
  int result = -99;
  // The first run ends at the error message, the second closes it with Esc and gets the result.
  runwith("\"nofile\" Enter", [&] { result = importcsl(); });
  EXPECT_NE(dump().find("Could not open file"), std::string::npos) << dump();
  runwith("\"nofile\" Enter Esc", [&] { result = importcsl(); });
  EXPECT_EQ(result, 0);
}

TEST(CslImport, TheFileNameIsCutToThirtyCharacters) {
  TempDir dir;
  std::string name(30, 'c');
  writefile(name, "\"Name\"\na\n");
  int result = -99;
  // 33 characters are typed but the file's name has 30. The import can succeed only if "xyz" is
  // dropped.
  runwith("\"" + name + "xyz\" Enter \"phone\" Enter Enter", [&] { result = importcsl(); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(liverecords("phone.db", 1), (std::vector<Fields>{{"a"}}));
}

TEST(CslImport, ADataFileThatCannotBeCreatedIsAnOpenError) {
  HookGuard hooks;
  TempDir dir;
  writefile("in.csl", "\"Name\"\na\n");
  int result = -99;
  runwith("\"in.csl\" Enter \"phone\" Enter Esc", [&] {
    filefault = [](FileOp op, long, const char* name) {
      // The hook fails the opening of phone.db alone, so that in.csl can still be opened. Not
      // every operation has to pass a name, which is why it's tested before a string is made of
      // it.
      return op == FileOp::open && name && std::string(name) == "phone.db" ? Fault::fail
                                                                             : Fault::none;
    };
    result = importcsl();
    filefault = nullptr;
  });
  EXPECT_EQ(result, 0);
  EXPECT_NE(dump().find("Could not open file"), std::string::npos) << dump();
  EXPECT_FALSE(exists("phone.db"));
}

TEST(CslImport, ATitleNamingAnotherFolderIsRefused) {
  TempDir dir;
  // The folder exists, so the refusal must come from the title naming one and not from a path that
  // isn't there.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  writefile("in.csl", "\"Name\"\na\n");
  int result = -99;
  runwith("\"in.csl\" Enter \"sub/phone\" Enter", [&] { result = importcsl(); });
  // The message box has several lines and its widest, "Press [ESC] to continue", decides where
  // they start. That is why the column is worked out from that line and not from the one being
  // looked for.
  EXPECT_EQ(text(0, 11, 80).find("Could not open file"), boxcolumn("Press [ESC] to continue"))
      << dump();
  runwith("\"in.csl\" Enter \"sub/phone\" Enter Esc", [&] { result = importcsl(); });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(exists("sub/phone.db"));
  rmdir("sub");
}

TEST(CslImport, ACslFileThatCannotBeReadAgainChangesNothing) {
  HookGuard hooks;
  TempDir dir;
  writedatabase("phone", {"Name"}, {{"kept"}});
  const std::string before = readfile("phone.db");
  writefile("in.csl", "\"Name\",\"City\"\na,b\n");
  int result = -99;
  // "Delete the existing file", then the file cannot be put back to its
  // start for the reading of the records.
  runwith("\"in.csl\" Enter \"phone\" Enter Down Enter Esc", [&] {
    filefault = [](FileOp op, long, const char*) {
      // The header is read first and the records are then read from the start again. Failing every
      // seek hits that step, and by then the user has already agreed to the replacement.
      return op == FileOp::seek ? Fault::fail : Fault::none;
    };
    result = importcsl();
    filefault = nullptr;
  });
  EXPECT_EQ(result, 0);
  EXPECT_NE(dump().find("Could not open file"), std::string::npos) << dump();
  // The old database must still be whole, so it may not be given up before the CSL file is known
  // to be readable again.
  EXPECT_EQ(readfile("phone.db"), before);
}

TEST(CslImport, ANewDatabaseThatDoesNotOpenIsReported) {
  HookGuard hooks;
  TempDir dir;
  writefile("in.csl", "\"Name\",\"City\"\na,b\n");
  int result = -99;
  runwith("\"in.csl\" Enter \"phone\" Enter Esc", [&] {
    // The data file opens for its creation; the opening after its header
    // was written fails.
    bool written = false;
    filefault = [&](FileOp op, long, const char* name) {
      // The flag tells the two openings of phone.db apart: the first comes before any write and
      // passes, the later one comes after the header was written and fails.
      if (op == FileOp::write) written = true;
      return op == FileOp::open && written && name && std::string(name) == "phone.db"
                 ? Fault::fail
                 : Fault::none;
    };
    result = importcsl();
    filefault = nullptr;
  });
  EXPECT_EQ(result, 0);
  EXPECT_NE(dump().find("Could not open file"), std::string::npos) << dump();
  EXPECT_EQ(db.dbfile, -1);
  // The header written before the failure stays on disk as an empty database, with 0 records and 1
  // block. No index is made for it.
  EXPECT_EQ(readfile("phone.db"), headerblock("phone", {"Name", "City"}, 0, 1));
  EXPECT_FALSE(exists("phone.x"));
}

// The lowest file descriptor that is free: it grows when a handle leaks.
int freedescriptor() {
  // POSIX open returns the lowest number not in use, so opening and closing a file at once reads
  // that number without keeping it.
  int fd = ::open("/dev/null", O_RDONLY);
  ::close(fd);
  return fd;
}

TEST(CslImport, EveryWayOutClosesItsFiles) {
  struct Case {
    const char* name;
    std::string csl;
    const char* script;
    bool merge;
  };
  // A merge asks its question before the file name, so those scripts start with one Enter more
  // than the import ones.
  const Case cases[] = {
      {"imported", "\"Name\"\na\n", "\"in.csl\" Enter \"phone\" Enter Enter", false},
      {"header refused", ",,\na\n", "\"in.csl\" Enter \"phone\" Enter x", false},
      {"gave up at the title", "\"Name\"\na\n", "\"in.csl\" Enter Esc", false},
      {"title in another folder", "\"Name\"\na\n", "\"in.csl\" Enter \"sub/x\" Enter Esc", false},
      {"merged", "b\n", "Enter \"in.csl\" Enter Enter", true},
      {"merge file missing", "b\n", "Enter \"none.csl\" Enter Esc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    writedatabase("t", {"A"}, {{"a"}});
    writefile("in.csl", c.csl);
    int before = freedescriptor();
    RunResult r = runwith(c.script, [&] {
      // A merge needs an open database. It's closed again here, or its own file would look like a
      // leaked one.
      if (c.merge) {
        ASSERT_GE(dbopen("t"), 0);
        mergecsl();
        dbclose();
      } else {
        importcsl();
      }
    });
    // A dialogue that ended sooner than the script expects would leave keys over, and the case
    // would then be checking another way out than the one it names.
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_FALSE(r.scriptdone) << dump();
    EXPECT_EQ(freedescriptor(), before);
    rmdir("sub");
  }
}

// ---- totals box -----------------------------------------------------------

TEST(CslTotals, CountersStandOnTheirPlaces) {
  struct Case {
    bool zoom;
    int column;
  };
  // The box is 27 places wide in both layouts and is centred on 40 or on 32: 40 - 1 - 13 + 3 = 29,
  // and 32 - 1 - 13 + 3 = 21.
  for (const Case& c : {Case{false, 29}, Case{true, 21}}) {
    SCOPED_TRACE(c.zoom);
    TempDir dir;
    // The third byte of the options selects the small layout. A zero byte has to be made with its
    // length, because a literal holding just a zero would add nothing and move the bytes after it.
    writefile("KIMO-OPTS", std::string("\xFF\x00", 2) + (c.zoom ? "\xFF" : std::string(1, '\0')) +
                               "\xFF\x3B");
    runwith("", [] { mergetotals(7, 123, 1234); });
    EXPECT_EQ(text(c.column, 6, 18), "__7 records merged");
    EXPECT_EQ(text(c.column, 7, 19), "123 records skipped");
    // A count the three places cannot hold shows as the most they can.
    EXPECT_EQ(text(c.column, 8, 21), "999 records discarded");
    EXPECT_EQ(attr(c.column, 6), msgtextattr);
    // The frame's corner is three columns left of the text and one row above it.
    EXPECT_EQ(attr(c.column - 3, 5), msgframeattr);
    std::string hint = " Merging done - press [ENTER] ";
    // The hint is centred by its 28 characters without the blank at either end: 40 - 2 - 14 = 24,
    // or 16 on the small layout. With both blanks it is 30 places long.
    int hx = (c.zoom ? 32 : 40) - 2 - 28 / 2;
    EXPECT_EQ(text(hx, c.zoom ? 16 : 23, 30), hint);
  }
}

TEST(CslTotals, AnyKeyEndsTheBox) {
  TempDir dir;
  bool done = false;
  RunResult r = runwith("q", [&] {
    // The counts don't matter here. "q" has no meaning to the box, so it stands for a key other
    // than the Enter the hint asks for.
    mergetotals(0, 0, 0);
    done = true;
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(r.keysleft, 0u);
}

TEST(CslTotals, ProgressCountOnTheSmallLayout) {
  HookGuard hooks;
  TempDir dir;
  writefile("KIMO-OPTS", std::string("\xFF\x00\xFF\xFF\x3B", 5));
  writedatabase("t", {"Name"}, {});
  writefile("in.csl", "a\nb\n");
  std::string seen;
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    filefault = [&](FileOp op, long, const char*) {
      // On the small layout the progress line starts eight columns further left than on the large
      // one, at 25 instead of 33.
      if (op == FileOp::write) seen += text(25, 6, 12) + "|";
      return Fault::none;
    };
    int f = fileopen("in.csl", kOpenRead);
    readcsl(f, 0);
  });
  // The records and then the counts go out after the last line.
  EXPECT_EQ(seen, "Merging: __2|Merging: __2|");
  EXPECT_EQ(attr(10, 2), listattr);
  // The list area ends at column 53 and row 14 here, so column 54 is already outside it.
  EXPECT_EQ(attr(53, 14), listattr);
  EXPECT_EQ(attr(54, 14), screenattr);
}

// ---- export ---------------------------------------------------------------

// Opens "t", tags the given positions and runs exportcsl with the keys.
void exportwith(const std::vector<int>& tagged, const std::string& script) {
  runwith(script, [&] {
    ASSERT_GE(dbopen("t"), 0);
    // Positions count from 1 in key order, not in the order in which the records were written.
    for (int p : tagged) settag(p, true);
    exportcsl();
  });
}

TEST(CslExport, HeaderChoiceAndLinesAreByteExact) {
  struct Case {
    const char* name;
    const char* script;
    bool header;
  };
  // Esc here answers the header question with no header and doesn't stop the export. "Skip" is
  // highlighted first, so Left moves to "Include".
  const Case cases[] = {
      {"Enter keeps Skip", "\"out.csl\" Enter Enter", false},
      {"I includes", "\"out.csl\" Enter I", true},
      {"i includes", "\"out.csl\" Enter i", true},
      {"Esc exports without", "\"out.csl\" Enter Esc", false},
      {"S skips", "\"out.csl\" Enter s", false},
      {"Left then Enter includes", "\"out.csl\" Enter Left Enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("t", {"Name", "Phone", "City"},
                  {{"Smith", "1", "Oslo"}, {"Adams", "", "Rome"}, {"Jones", "3", ""}});
    exportwith({1, 2, 3}, c.script);
    std::string expected = c.header ? "\"Name\",\"Phone\",\"City\"\n" : "";
    // The records are written as Smith, Adams, Jones and must come out sorted. An empty value
    // keeps its pair of quotes, so each line has three values.
    expected += "\"Adams\",\"\",\"Rome\"\n\"Jones\",\"3\",\"\"\n\"Smith\",\"1\",\"Oslo\"\n";
    EXPECT_EQ(readfile("out.csl"), expected);
  }
}

TEST(CslExport, TaggedRecordsGoOutInKeyOrderWithARunningCount) {
  HookGuard hooks;
  TempDir dir;
  std::vector<Fields> records;
  // 17 and 40 have no common factor, so i * 17 % 40 takes each value from 0 to 39 once, in mixed
  // order: k100, k117, k134, k111 and so on. Position p in key order then holds k(99 + p).
  for (int i = 0; i < 40; ++i) records.push_back({"k" + std::to_string(100 + (i * 17) % 40), "v"});
  writedatabase("t", {"Key", "Value"}, records);
  std::string counts;
  runwith("\"out.csl\" Enter Enter", [&] {
    ASSERT_GE(dbopen("t"), 0);
    // The positions are tagged out of order on purpose. 2, 9, 17, 30 and 40 must come out as k101,
    // k108, k116, k129 and k139.
    for (int p : {30, 2, 17, 40, 9}) settag(p, true);
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::write) counts += text(29, 6, 21) + "|";
      return Fault::none;
    };
    exportcsl();
    filefault = nullptr;
  });
  // The count runs with every record; the lines go out together after the
  // last one, in one write.
  EXPECT_EQ(counts, "Exporting: __5 of __5|");
  EXPECT_EQ(readfile("out.csl"),
            "\"k101\",\"v\"\n\"k108\",\"v\"\n\"k116\",\"v\"\n\"k129\",\"v\"\n\"k139\",\"v\"\n");
  // "Exporting: " takes 11 places from column 29, so column 40 is the first place of the running
  // count.
  EXPECT_EQ(attr(40, 6), msgtextattr);
  EXPECT_EQ(attr(10, 2), listattr);
}

TEST(CslExport, TheCountersStandOnTheSmallLayout) {
  HookGuard hooks;
  TempDir dir;
  writefile("KIMO-OPTS", std::string("\xFF\x00\xFF\xFF\x3B", 5));
  writedatabase("t", {"A"}, {{"a"}, {"b"}, {"c"}});
  std::string counts;
  runwith("\"out.csl\" Enter Enter", [&] {
    ASSERT_GE(dbopen("t"), 0);
    settag(1, true);
    settag(3, true);
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::write) counts += text(21, 6, 21) + "|";
      return Fault::none;
    };
    exportcsl();
    filefault = nullptr;
  });
  // The places: column 32 for the running count, 39 for the total (the
  // lines go out in one write after the last record).
  EXPECT_EQ(counts, "Exporting: __2 of __2|");
  EXPECT_EQ(attr(32, 6), msgtextattr);
  EXPECT_EQ(attr(39, 6), msgtextattr);
  EXPECT_EQ(attr(10, 2), listattr);
  EXPECT_EQ(attr(53, 14), listattr);
  EXPECT_EQ(attr(54, 14), screenattr);
  EXPECT_EQ(readfile("out.csl"), "\"a\"\n\"c\"\n");
}

TEST(CslExport, SixteenFieldsAndTheLongestRecordFitTheLine) {
  TempDir dir;
  Fields names, values;
  for (int i = 0; i < 16; ++i) {
    names.push_back("f" + std::to_string(i));
    // 16 line feeds and 15 values of one character leave 1022 - 16 - 15 = 991 for the first value.
    // The line written for it is longer than a block: 1006 characters, 32 quotes, 15 commas and a
    // line feed make 1054 bytes.
    values.push_back(std::string(i == 0 ? 1022 - 16 - 15 : 1, static_cast<char>('a' + i)));
  }
  writedatabase("t", names, {values});
  exportwith({1}, "\"out.csl\" Enter Enter");
  std::string expected;
  for (size_t i = 0; i < values.size(); ++i)
    expected += "\"" + values[i] + "\"" + (i + 1 < values.size() ? "," : "\n");
  EXPECT_EQ(readfile("out.csl"), expected);
}

TEST(CslExport, AQuoteInAValueIsDoubledAndReadsBack) {
  TempDir dir;
  writedatabase("t", {"A", "B"}, {{"say \"hi\"", "a,b"}, {"one \" quote", "x"}});
  exportwith({1, 2}, "\"out.csl\" Enter Enter");
  // Doubling marks a quote as part of the value instead of its end. "a,b" needs no more than its
  // quotes, since a comma between them doesn't separate values.
  EXPECT_EQ(readfile("out.csl"), "\"one \"\" quote\",\"x\"\n\"say \"\"hi\"\"\",\"a,b\"\n");
  // Read back, both lines give their records again, quotes and all.
  writedatabase("u", {"A", "B"}, {});
  std::string out = readfile("out.csl");
  writefile("in.csl", out);
  // readinto always opens "t", so this reads the file into "u" by hand. A second database is
  // needed because "t" already has both records and would skip them.
  runwith("", [] {
    ASSERT_GE(dbopen("u"), 0);
    int f = fileopen("in.csl", kOpenRead);
    readcsl(f, 0);
  });
  expecttotals({2, 0, 0});
  EXPECT_EQ(liverecords("u.db", 2),
            (std::vector<Fields>{{"one \" quote", "x"}, {"say \"hi\"", "a,b"}}));
}

TEST(CslExport, NothingTaggedWritesNothing) {
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}});
  exportwith({}, "");
  EXPECT_EQ(text(0, 12, 80).find("No records have been tagged for export"),
            boxcolumn("No records have been tagged for export"))
      << dump();
  EXPECT_EQ(text(0, 23, 80).find(" Press [ESC] "), 33u);
  bool back = false;
  // The first run stopped at the message. This one checks that a key other than the Esc named in
  // the hint also closes it.
  runwith("x", [&] {
    ASSERT_GE(dbopen("t"), 0);
    exportcsl();
    back = true;
  });
  EXPECT_TRUE(back);
}

TEST(CslExport, AnExistingFileIsOnlyReplacedWhenConfirmed) {
  struct Case {
    const char* name;
    const char* script;
    bool replaced;
  };
  // The question about the existing file has its deletion second and giving up third. After the
  // deletion one more Enter is needed for the header question, which giving up never reaches.
  const Case cases[] = {
      {"give up", "\"out.csl\" Enter Down Down Enter", false},
      {"delete it", "\"out.csl\" Enter Down Enter Enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("t", {"A"}, {{"a"}});
    writefile("out.csl", "old contents\n");
    exportwith({1}, c.script);
    EXPECT_EQ(readfile("out.csl"), c.replaced ? "\"a\"\n" : "old contents\n");
  }
}

TEST(CslExport, FailuresLeaveNoFileBehind) {
  HookGuard hooks;
  struct Case {
    const char* name;
    const char* script;
    FileOp op;
    int failing;   // the failing operation of that kind, counted from 1
    Fault fault;
    const char* message;
  };
  // The header line goes out in a write of its own, so with "I" the records are write number 2,
  // while without a header they are number 1. The failing close shows that an error reported that
  // late also counts as a failed export.
  const Case cases[] = {
      {"header write short", "\"out.csl\" Enter I", FileOp::write, 1, Fault::shortio,
       "Error writing header"},
      {"header write fails", "\"out.csl\" Enter I", FileOp::write, 1, Fault::fail,
       "Error writing header"},
      {"first record short", "\"out.csl\" Enter Enter", FileOp::write, 1, Fault::shortio,
       "File write error"},
      {"the records' write fails", "\"out.csl\" Enter I", FileOp::write, 2, Fault::fail,
       "File write error"},
      {"close reports the full disk", "\"out.csl\" Enter Enter", FileOp::close, 1, Fault::fail,
       "File write error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("t", {"A"}, {{"a"}, {"b"}, {"c"}});
    int seen = 0;
    runwith(c.script, [&] {
      ASSERT_GE(dbopen("t"), 0);
      settags(1);
      // The hook is set after the database is open and its records are tagged, so the counting
      // starts with the operations of the export.
      filefault = [&](FileOp op, long, const char*) {
        // The order of the tests matters: seen is counted up only for the kind of operation the
        // case names, and the fault comes once, when the count is reached.
        return op == c.op && ++seen == c.failing ? c.fault : Fault::none;
      };
      exportcsl();
    });
    // The run ends at the error message with the hook still in place, so it's cleared here before
    // the next case writes its own files.
    filefault = nullptr;
    EXPECT_NE(dump().find(c.message), std::string::npos) << dump();
    EXPECT_FALSE(exists("out.csl"));
  }
}

TEST(CslExport, AFailedWriteKeepsTheFileItWasToReplace) {
  HookGuard hooks;
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}, {"b"}});
  writefile("out.csl", "old contents\n");
  // "Down Enter" lets the old file go, "Enter" skips the header line.
  runwith("\"out.csl\" Enter Down Enter Enter", [&] {
    ASSERT_GE(dbopen("t"), 0);
    settags(1);
    filefault = [](FileOp op, long, const char*) {
      return op == FileOp::write ? Fault::shortio : Fault::none;
    };
    exportcsl();
  });
  filefault = nullptr;
  EXPECT_NE(dump().find("File write error"), std::string::npos) << dump();
  // The user had agreed to delete the old file, but it must stay until the new one is complete.
  EXPECT_EQ(readfile("out.csl"), "old contents\n");
  // The new text is written under a scratch name starting with ".out.csl.". rfind with position 0
  // finds that start only at the beginning of a name, so any result of 0 is a scratch file left
  // behind.
  for (const auto& entry : std::filesystem::directory_iterator("."))
    EXPECT_NE(entry.path().filename().string().rfind(".out.csl.", 0), 0u) << entry.path();
}

TEST(CslExport, AFileThatCannotBeCreatedIsReported) {
  HookGuard hooks;
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}});
  runwith("\"out.csl\" Enter", [] {
    ASSERT_GE(dbopen("t"), 0);
    settags(1);
    // The export is written under a scratch name beside out.csl: its
    // making fails.
    filefault = [](FileOp op, long, const char* name) {
      // The test looks for a part of the name because the scratch name goes on after ".out.csl.".
      // The fault comes before the header question, so the script needs no key for it.
      return op == FileOp::open && name && std::string(name).find(".out.csl.") != std::string::npos
                 ? Fault::fail
                 : Fault::none;
    };
    exportcsl();
  });
  filefault = nullptr;
  EXPECT_NE(dump().find("File creation failed"), std::string::npos) << dump();
  EXPECT_FALSE(exists("out.csl"));
}

TEST(CslExport, TheHeaderQuestionStandsWhereTheLayoutPutsIt) {
  struct Case {
    const char* name;
    std::string opts;
    int explanationrow;   // -1: no explanation
    int questionrow;
    int questioncolumn;
  };
  // The second byte turns the expert mode on, which leaves out the explanation, and the third
  // selects the 64-column layout. On 80 columns the question moves up without the explanation,
  // from row 14 to row 8; on 64 it stays at 11.
  const Case cases[] = {
      {"80 columns", std::string("\xFF\x00\x00\xFF\x3B", 5), 7, 14, 23},
      {"80 columns, expert", std::string("\xFF\xFF\x00\xFF\x3B", 5), -1, 8, 23},
      {"64 columns", std::string("\xFF\x00\xFF\xFF\x3B", 5), 3, 11, 15},
      {"64 columns, expert", std::string("\xFF\xFF\xFF\xFF\x3B", 5), -1, 11, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile("KIMO-OPTS", c.opts);
    writedatabase("t", {"A"}, {{"a"}});
    exportwith({1}, "\"out.csl\" Enter");
    EXPECT_EQ(text(c.questioncolumn, c.questionrow, 32), "Include header with field names?")
        << dump();
    EXPECT_EQ(attr(c.questioncolumn, c.questionrow), choicetextattr);
    // "Skip" highlighted, "Include" not.
    EXPECT_EQ(text(c.questioncolumn, c.questionrow + 2, 7), "Include");
    EXPECT_EQ(attr(c.questioncolumn, c.questionrow + 2), choicetextattr);
    // "Skip" ends where the question ends: 32 characters less 4 give the offset of 28.
    EXPECT_EQ(text(c.questioncolumn + 28, c.questionrow + 2, 4), "Skip");
    EXPECT_EQ(attr(c.questioncolumn + 28, c.questionrow + 2), choicebarattr);
    bool explained = dump().find("Including a header record holding the") != std::string::npos;
    EXPECT_EQ(explained, c.explanationrow >= 0);
    if (c.explanationrow >= 0) {
      // This is the centring of boxcolumn for either layout, with 42 as the widest line: 40 - 1 -
      // 24 + 3 = 18, or 10 on 64 columns.
      int x = (c.questioncolumn == 23 ? 40 : 32) - 1 - (42 + 6) / 2 + 3;
      EXPECT_EQ(text(x, c.explanationrow, 37), "Including a header record holding the");
      EXPECT_EQ(text(x, c.explanationrow + 2, 37), "be necessary when reporting data to a");
      EXPECT_EQ(text(x, c.explanationrow + 5, 36), "is also running Kimo, choose 'skip'.");
      EXPECT_EQ(attr(x, c.explanationrow), msgtextattr);
    }
  }
}

// ---- merge dialogue -------------------------------------------------------

TEST(CslMerge, TheExplanationAndQuestionComeFirst) {
  struct Case {
    const char* name;
    std::string opts;
    int textcolumn;    // of the explanation: 7 lines, the widest 43
    int textrow;       // its first line
    int question;      // column of the question's text
    int questionrow;
  };
  // Both layouts put the parts at the same distances: the small one has everything 8 columns
  // further left and 4 rows higher.
  const Case cases[] = {
      {"80 columns", std::string("\xFF\x00\x00\xFF\x3B", 5), 18, 7, 31, 15},
      {"64 columns", std::string("\xFF\x00\xFF\xFF\x3B", 5), 10, 3, 23, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile("KIMO-OPTS", c.opts);
    writedatabase("t", {"A"}, {{"a"}});
    runwith("", [] {
      ASSERT_GE(dbopen("t"), 0);
      mergecsl();
    });
    EXPECT_EQ(text(c.textcolumn, c.textrow, 40), "This option will import the content of a")
        << dump();
    EXPECT_EQ(text(c.textcolumn, c.textrow + 5, 43), "record already exists in the database, that");
    EXPECT_EQ(text(c.textcolumn, c.textrow + 6, 29), "record will not be merged in.");
    EXPECT_EQ(attr(c.textcolumn, c.textrow), msgtextattr);
    // "Merge" highlighted; "Cancel" ends under the question's end.
    EXPECT_EQ(text(c.question, c.questionrow, 16), "Merge databases?");
    EXPECT_EQ(text(c.question, c.questionrow + 2, 5), "Merge");
    EXPECT_EQ(attr(c.question, c.questionrow + 2), choicebarattr);
    EXPECT_EQ(text(c.question + 10, c.questionrow + 2, 6), "Cancel");
    EXPECT_EQ(attr(c.question + 10, c.questionrow + 2), choicetextattr);
  }
}

TEST(CslMerge, AnswersAndFileNames) {
  struct Case {
    const char* name;
    std::string opts;
    const char* script;
    bool merged;
  };
  const std::string normal("\xFF\x00\x00\xFF\x3B", 5);
  const std::string expert("\xFF\xFF\x00\xFF\x3B", 5);
  // Expert mode leaves out the question, so its script starts with the file name at once. The last
  // Enter of each merging script closes the totals box.
  const Case cases[] = {
      {"Enter merges", normal, "Enter \"in.csl\" Enter Enter", true},
      {"M merges", normal, "m \"in.csl\" Enter Enter", true},
      {"C cancels", normal, "c", false},
      {"Esc cancels", normal, "Esc", false},
      {"Esc at the file name", normal, "Enter Esc", false},
      {"empty file name", normal, "Enter Enter", false},
      {"expert goes straight to the file name", expert, "\"in.csl\" Enter Enter", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile("KIMO-OPTS", c.opts);
    writedatabase("t", {"A"}, {{"a"}});
    writefile("in.csl", "b\n");
    bool back = false;
    RunResult r = runwith(c.script, [&] {
      ASSERT_GE(dbopen("t"), 0);
      mergecsl();
      back = true;
    });
    EXPECT_TRUE(back);
    EXPECT_EQ(r.keysleft, 0u);
    // "b" is new to the database, so the number of records alone tells whether the merge took
    // place.
    EXPECT_EQ(liverecords("t.db", 1).size(), c.merged ? 2u : 1u);
  }
}

TEST(CslMerge, AMissingFileIsAnOpenError) {
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}});
  bool back = false;
  runwith("Enter \"none.csl\" Enter Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    mergecsl();
    back = true;
  });
  EXPECT_TRUE(back);
  EXPECT_NE(dump().find("Could not open file"), std::string::npos);
}

TEST(CslMerge, AHeaderLineIsARecordToAMerge) {
  TempDir dir;
  writedatabase("t", {"Name", "Phone"}, {});
  // readinto passes over no line unless told to. The same text read with skipfirst set gives one
  // merged and one skipped record instead of two merged.
  readinto("\"Name\",\"Phone\"\na,b\n");
  expecttotals({2, 0, 0});
  EXPECT_EQ(liverecords("t.db", 2), (std::vector<Fields>{{"Name", "Phone"}, {"a", "b"}}));
}

// ---- database menu and information ----------------------------------------

TEST(DatabaseMenu, ShowsItsEntriesCentred) {
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbmenu();
  });
  const char* labels[] = {"Pack database      [P]", "Edit structure     [E]",
                          "Merge databases    [M]", "Export records     [X]",
                          "Information        [I]"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(text(28, 10 + i, 22), labels[i]) << dump();
  EXPECT_EQ(attr(28, 10), menubarattr);
  EXPECT_EQ(attr(28, 11), menuitemattr);
  // The hint belongs to the highlighted entry, the first one here. Its 48 characters are centred
  // like those of the totals box: 40 - 2 - 24 = 14.
  EXPECT_EQ(text(0, 23, 80).find(" Condense the database by removing unused records "), 14u);
}

TEST(DatabaseMenu, HotKeysRunTheirCommands) {
  struct Case {
    const char* name;
    const char* script;
    const char* shown;   // on the screen when the script runs out
  };
  // A letter runs its command at once, without Enter. Four steps down lead from the first entry to
  // the fifth, Information, and two lead to Merge, whose hint is shown although nothing is run.
  const Case cases[] = {
      {"m merges", "m", "Merge databases?"},
      {"M merges", "M", "Merge databases?"},
      {"x exports", "x", "No records have been tagged for export"},
      {"i informs", "i", "Disk blocks"},
      {"arrows and Enter", "Down Down Down Down Enter", "Disk blocks"},
      {"hint follows the bar", "Down Down", "Import a CSL-format database and merge records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("t", {"A"}, {{"a"}});
    runwith(c.script, [] {
      ASSERT_GE(dbopen("t"), 0);
      dbmenu();
    });
    EXPECT_NE(dump().find(c.shown), std::string::npos) << dump();
  }
}

TEST(DatabaseMenu, EscRunsNothingAndTheMenuIsErased) {
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}});
  bool back = false;
  RunResult r = runwith("Esc", [&] {
    ASSERT_GE(dbopen("t"), 0);
    dbmenu();
    back = true;
  });
  EXPECT_TRUE(back);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(text(26, 10, 26), std::string(26, ' '));
  // Blank text isn't enough: the colours must be those of the list again, in the middle and at two
  // opposite corners of where the menu stood.
  EXPECT_EQ(attr(28, 10), listattr);
  EXPECT_EQ(attr(26, 9), listattr);
  EXPECT_EQ(attr(51, 15), listattr);
}

TEST(DatabaseMenu, TheMenuIsNotShownAgainAfterACommand) {
  TempDir dir;
  writedatabase("t", {"A"}, {{"a"}});
  bool back = false;
  // "i" opens the information box and "x" closes it. If the menu came back it would wait for a
  // third key, the script would be used up and "back" would stay false.
  RunResult r = runwith("i x", [&] {
    ASSERT_GE(dbopen("t"), 0);
    dbmenu();
    back = true;
  });
  EXPECT_TRUE(back);
  EXPECT_EQ(r.keysleft, 0u);
}

TEST(DatabaseInfo, ShowsTheCounts) {
  TempDir dir;
  std::vector<Fields> records;
  for (int i = 0; i < 12; ++i) records.push_back({"r" + std::to_string(i), "x", "y"});
  // Two of the 12 records are deleted. They no longer count as rows, which gives 10, but their
  // blocks stay in the file: 12 and the header make 13.
  writedatabase("t", {"A", "B", "C"}, records, {3, 7});
  int handle = -1;
  runwith("", [&] {
    // The number returned by dbopen is kept because the box shows it, and it can differ from one
    // run to the next.
    handle = dbopen("t");
    ASSERT_GE(handle, 0);
    dbinfo();
  });
  // Five lines, the widest 21: the box covers columns 26 to 52, rows 9 to 15.
  EXPECT_EQ(text(29, 10, 21), "__3  Fields (columns)") << dump();
  EXPECT_EQ(text(29, 11, 19), "_10  Records (rows)");
  EXPECT_EQ(text(29, 12, 16), "_13  Disk blocks");
  EXPECT_EQ(text(29, 13, 21), std::string(21, ' '));
  EXPECT_EQ(text(29, 14, 21), "File descriptor = " + counter(handle));
  EXPECT_EQ(attr(29, 10), msgtextattr);
  // Three places left of the text and one row above it is the first corner; 21 + 6 = 27 columns
  // put the last one at 52.
  EXPECT_EQ(attr(26, 9), msgframeattr);
  EXPECT_EQ(attr(52, 15), msgframeattr);
  EXPECT_EQ(text(0, 23, 80).find(" Press [ENTER] "), 32u);
}

TEST(DatabaseInfo, AnyKeyClosesIt) {
  // The box asks for Enter, but a letter, Esc and a function key must close it as well.
  for (const char* key : {"Enter", "Esc", "q", "F1"}) {
    SCOPED_TRACE(key);
    TempDir dir;
    writedatabase("t", {"A"}, {{"a"}});
    bool back = false;
    RunResult r = runwith(key, [&] {
      ASSERT_GE(dbopen("t"), 0);
      dbinfo();
      back = true;
    });
    EXPECT_TRUE(back);
    EXPECT_EQ(r.keysleft, 0u);
  }
}

TEST(DatabaseInfo, NoHintWithHintBarsOff) {
  TempDir dir;
  // The first byte of the options is 0 here, which turns the hint bars off. The box itself must
  // still appear as usual.
  writefile("KIMO-OPTS", std::string("\x00\x00\x00\xFF\x3B", 5));
  writedatabase("t", {"A"}, {{"a"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbinfo();
  });
  EXPECT_EQ(row(23), std::string(80, ' '));
  EXPECT_EQ(text(29, 10, 21), "__1  Fields (columns)");
}

}  // namespace
}  // namespace kimo
