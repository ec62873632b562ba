// The data file: creation, every open check, block I/O and the fatal screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Prepares recordbuffer the way database creation does and writes the header.
void createfile(const char* title, const Fields& names) {
  // The names go to the very front of the buffer, each ended by a line feed, over a filler of
  // dashes. With Name and Phone the buffer begins "Name\nPhone\n---" and ends with the line feed
  // at 1023. In the finished header the same names stand behind the counts and the title.
  std::memset(recordbuffer, '-', 1023);
  recordbuffer[1023] = '\n';
  int at = 0;
  for (const std::string& n : names) {
    std::memcpy(recordbuffer + at, n.data(), n.size());
    at += static_cast<int>(n.size());
    recordbuffer[at++] = '\n';
  }
  // dbinitfile is handed nothing but the descriptor, so the field count and the title must stand
  // in dbstate before the call.
  dbstate.fieldcount = static_cast<int>(names.size());
  std::strcpy(dbstate.dbtitle, title);
  int fd = fileopen((std::string(title) + ".db").c_str(), kOpenCreate);
  ASSERT_GE(fd, 0);
  dbinitfile(fd);
  fileclose(fd);
}

// Checks the new header twice: as a whole against headerblock, then piece by piece against literal
// bytes, so that a mistake shared by headerblock and the program would still show.
TEST(DataFile, FreshHeaderIsByteExact) {
  TempDir dir;
  runwith("", [] {
    createfile("phone", {"Name", "Phone"});
    EXPECT_EQ(db.reccount, 0);
    EXPECT_EQ(db.blockcount, 1);
  });
  EXPECT_EQ(readfile("phone.db"), headerblock("phone", {"Name", "Phone"}, 0, 1));
  std::string bytes = readfile("phone.db");
  ASSERT_EQ(bytes.size(), 1024u);
  // Six bytes of magic with its line feed, then two digits of field count at 6, three of record
  // count at 8, three of block count at 11 and a line feed at 14. The block count starts at 1
  // because the header is itself a block.
  EXPECT_EQ(bytes.substr(0, 15), "KIM00\n02000001\n");
  EXPECT_EQ(bytes.substr(15, 17), "phone\nName\nPhone\n");
  EXPECT_EQ(bytes[1022], '-');
  EXPECT_EQ(bytes[1023], '\n');
}

// The records are stored as b, a and get blocks 1 and 2; with the header that makes three blocks.
// The index file is absent for as long as the database is open and is written by dbclose.
TEST(DataFile, OpenAndCloseRoundTrip) {
  TempDir dir;
  writedatabase("t", {"Name", "City"}, {{"b", "x"}, {"a", "y"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(db.fieldcount, 2);
    EXPECT_EQ(db.reccount, 2);
    EXPECT_EQ(db.blockcount, 3);
    EXPECT_STREQ(db.headertitle(), "t");
    EXPECT_STREQ(db.fieldnames[0], "Name");
    EXPECT_STREQ(db.fieldnames[1], "City");
    // The slot behind the last name is null, which marks the end of the names.
    EXPECT_EQ(db.fieldnames[2], nullptr);
    EXPECT_FALSE(exists("t.x"));
    EXPECT_EQ(dbclose(), 0);
    EXPECT_EQ(db.dbfile, -1);
  });
  EXPECT_TRUE(exists("t.x"));
  // Two entries of 32 bytes each: 29 of key, a zero byte and two of block number.
  EXPECT_EQ(readfile("t.x").size(), 64u);
}

// A negative code is the exact result dbopen must give. A positive one says only that the opening
// succeeds; its value is not compared.
struct DamagedHeader {
  const char* name;
  std::string bytes;
  int code;
};

// Overwrites as many bytes as the replacement has, so the header keeps its length of 1024 and the
// offsets behind the patch stay right. The replacement is a std::string so that it can hold a zero
// byte.
std::string patched(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

TEST(DataFile, EveryOpenCheckGivesItsCode) {
  const std::string good = headerblock("t", {"A", "B", "C"}, 0, 1);
  // Names are counted by their line feeds. Here "A\n" is the first, and the dashes up to the line
  // feed at 1023 pass for a second, which is still one fewer than the count of 03. With A, B and C
  // and a count of 04 the same filler makes the fourth name, and that header opens.
  std::string twonames = headerblock("t", {"A"}, 0, 1);
  twonames = patched(twonames, 6, "03");  // "A\n" and the LF at 1023 only
  // Past the line feed at 14 there is nothing but x, so the title has no end within the block.
  std::string notitle(1024, 'x');
  notitle.replace(0, 15, "KIM00\n01000001\n");
  // The patches aim at the fixed offsets of the header: 5 behind the magic, 6 for the field count,
  // 8 for the record count, 11 for the block count, 14 for the line feed and 15 for the title's
  // first byte.
  const DamagedHeader cases[] = {
      {"empty file", "", kErrHeader},
      {"short header", good.substr(0, 1023), kErrHeader},
      {"bad magic", patched(good, 0, "KIM01"), kErrMagic},
      {"byte 5 not examined", patched(good, 5, "x"), 3},
      {"field count 00", patched(good, 6, "00"), kErrHeader},
      {"field count 17", patched(good, 6, "17"), kErrHeader},
      {"record count 513", patched(good, 8, "513"), kErrHeader},
      {"block count 514", patched(good, 11, "514"), kErrHeader},
      {"block count 000", patched(good, 11, "000"), kErrHeader},
      {"letters for digits", patched(good, 8, "0a0"), kErrHeader},
      {"byte 14 not a line feed", patched(good, 14, "-"), kErrHeader},
      {"zero byte in the title", patched(good, 15, std::string(1, '\0')), kErrHeader},
      {"title without line feed", notitle.substr(0, 1023) + "x", kErrHeader},
      {"one name fewer than the count", twonames, kErrHeader},
      {"the filler as the last name", patched(good, 6, "04"), 3},
      {"more blocks than the file", patched(good, 11, "002"), 3},
      {"binary garbage", std::string(1024, '\xF3'), kErrMagic},
  };
  for (const DamagedHeader& c : cases) {
    // A folder for each case keeps the data and index files of one out of the next.
    TempDir dir;
    writefile("t.db", c.bytes);
    runwith("", [&] {
      int r = dbopen("t");
      if (c.code > 0) {
        EXPECT_GE(r, 0) << c.name;
      } else {
        EXPECT_EQ(r, c.code) << c.name;
        EXPECT_EQ(db.dbfile, -1) << c.name;
      }
    });
    // Only refused files are compared: an opening that fails must leave the bytes it was given.
    if (c.code < 0) {
      EXPECT_EQ(readfile("t.db"), c.bytes) << c.name << ": nothing written";
    }
  }
}

// The header block reached the disk but the blocks appended before it did
// not: the database still opens, with the block count the file holds, so
// that the next record goes right behind the last block.
TEST(DataFile, AHeaderAheadOfTheFileOpensWithTheFilesBlockCount) {
  // The first two numbers are what the header claims, the last two what the opened database must
  // hold. The file itself has three blocks in each case: the header, b and a.
  struct Case {
    const char* name;
    int records, blocks;
    bool withindex;
    int reccount, blockcount;
  };
  // In the first case the header claims 4 records in 6 blocks, but the file ends after block 2, so
  // the database opens with 2 records and 3 blocks. In the last the header's record count of 0
  // stands although two record blocks follow it.
  const Case cases[] = {
      {"rebuilt from the blocks", 4, 6, false, 2, 3},
      {"an index naming the blocks there are", 2, 6, true, 2, 3},
      {"no records", 0, 9, false, 0, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writefile("t.db", headerblock("t", {"Name"}, c.records, c.blocks) + recordblock({"b"}) +
                          recordblock({"a"}));
    if (c.withindex) {
      // An index entry built by hand: the key "a\n" filled with 27 dashes to 29 bytes, a zero
      // byte, then the block number with its low byte first. The zero bytes are appended as single
      // characters, since a string literal would end at them.
      std::string index = std::string("a\n") + std::string(27, '-') + '\0' + '\2' + '\0';
      index += std::string("b\n") + std::string(27, '-') + '\0' + '\1' + '\0';
      writefile("t.x", index);
    }
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0) << c.name;
      EXPECT_EQ(db.reccount, c.reccount) << c.name;
      EXPECT_EQ(db.blockcount, c.blockcount) << c.name;
      EXPECT_EQ(ndxcheck(), nullptr) << c.name;
      dbclose();
    });
    EXPECT_EQ(readfile("t.db").substr(0, 1024), headerblock("t", {"Name"}, c.reccount, 3))
        << c.name << ": closing writes the counts of the file";
  }
  // An index entry naming a block the header counts but the file lacks: the
  // index file does not describe the file, and the blocks are indexed.
  TempDir dir;
  // Block 4 lies below the header's count of 6 but beyond the file's three blocks, so the entry
  // can be found wrong only by measuring against the file. The rebuilt index puts a, block 2,
  // before b, block 1, and leaves one notice.
  writefile("t.db", headerblock("t", {"Name"}, 2, 6) + recordblock({"b"}) + recordblock({"a"}));
  std::string index = std::string("a\n") + std::string(27, '-') + '\0' + '\4' + '\0';
  index += std::string("b\n") + std::string(27, '-') + '\0' + '\1' + '\0';
  writefile("t.x", index);
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(db.ndx[0].blocknumber(), 2);
    EXPECT_EQ(db.ndx[1].blocknumber(), 1);
    EXPECT_EQ(static_cast<int>(db.opennotices.size()), 1);
    dbclose();
  });
  EXPECT_EQ(readfile("t.x-bad"), index) << "the index file that did not match is kept aside";
}

// While the database is open its index file must be gone: after an
// abnormal end the next opening would otherwise take an old index for the
// changed data file.
TEST(DataFile, AnIndexFileThatCannotBeRemovedIsMovedAsideOrKeepsTheDatabaseShut) {
  // Removing t.x fails in both cases; the flag decides whether renaming it fails as well. Then no
  // way is left to get the old index out of the way, and the opening must give up.
  struct Case {
    const char* what;
    bool renamefails;
    int code;
  };
  for (Case c : {Case{"moved to the scratch name", false, 3}, Case{"neither", true, kErrOpen}}) {
    TempDir dir;
    writedatabase("t", {"Name"}, {{"b"}, {"a"}});
    // writedatabase makes the data file alone. This first session is what puts a t.x there for the
    // second to take away.
    runwith("", [] {
      ASSERT_GE(dbopen("t"), 0);
      dbclose();
    });
    std::string index = readfile("t.x");
    ASSERT_EQ(index.size(), 64u);
    std::string data = readfile("t.db");
    runwith("", [&] {
      // The fault is tied to the name t.x, so operations on the data file go on as usual. The name
      // can be null, hence the test before strcmp.
      filefault = [&](FileOp op, long, const char* name) {
        bool named = name && std::strcmp(name, "t.x") == 0;
        if (named && (op == FileOp::remove || (op == FileOp::rename && c.renamefails)))
          return Fault::fail;
        return Fault::none;
      };
      int r = dbopen("t");
      resetfilehooks();
      if (c.code > 0) {
        EXPECT_GE(r, 0) << c.what;
        EXPECT_EQ(db.reccount, 2) << c.what;
        EXPECT_FALSE(exists("t.x")) << c.what;
        // Closed by hand because dbclose would write the counts and a new index file, and the
        // comparison of t.db below is meant to show what opening alone did.
        fileclose(db.dbfile);
        dbstate.dbfile = -1;
      } else {
        EXPECT_EQ(r, c.code) << c.what;
        EXPECT_EQ(db.dbfile, -1) << c.what;
        EXPECT_EQ(readfile("t.x"), index) << c.what;
      }
    });
    // Repeated outside the run, for the case that the run ends inside dbopen and never reaches the
    // reset behind it.
    resetfilehooks();
    EXPECT_EQ(readfile("t.db"), data) << c.what;
  }
}

// A name that is not there and a name that belongs to a directory give the same code.
TEST(DataFile, MissingFileOrDirectoryCannotBeOpened) {
  TempDir dir;
  mkdir("d.db", 0755);
  runwith("", [] {
    EXPECT_EQ(dbopen("none"), kErrOpen);
    EXPECT_EQ(dbopen("d"), kErrOpen);
  });
}

// An index file is taken only when it names exactly the live blocks, each
// once, each with its block's key. Any other is put aside as t.x-bad, the
// index is built from the blocks with the notice, and the database opens
// with every record in key order; the index file written at closing
// matches the blocks.
TEST(DataFile, AnIndexFileThatDoesNotMatchIsPutAsideAndRebuilt) {
  // Builds one 32-byte entry. For "a\nx\n" and block 2 that is the 4 bytes of the key, 25 dashes,
  // a zero byte, then 2 and 0. The key spans both fields, so two records with equal names would
  // still differ by city.
  auto entry = [](const std::string& key, int block) {
    std::string e = key;
    e.resize(29, '-');
    e += '\0';
    e += static_cast<char>(block & 0xFF);
    e += static_cast<char>(block >> 8);
    return e;
  };
  const std::string good = entry("a\nx\n", 2) + entry("b\ny\n", 1);
  struct Case {
    const char* name;
    std::string index;
    bool matches;
  };
  // A match does not ask for order or exact length: entries in another order and bytes behind the
  // last entry are accepted. A file of 35 bytes is too short for the two live records, which need
  // 64.
  const Case cases[] = {
      {"good", good, true},
      {"extra bytes ignored", good + "junk", true},
      {"in the older order", entry("b\ny\n", 1) + entry("a\nx\n", 2), true},
      {"short", entry("a\nx\n", 2) + "abc", false},
      {"empty", "", false},
      {"garbage", std::string(64, '\xA5'), false},
      {"names the header", entry("a\nx\n", 0) + entry("b\ny\n", 1), false},
      {"beyond the file", entry("a\nx\n", 3) + entry("b\ny\n", 1), false},
      {"block named twice", entry("a\nx\n", 1) + entry("b\ny\n", 1), false},
      {"another database's keys", entry("zed\nq\n", 2) + entry("abe\nr\n", 1), false},
      {"a deleted block", entry("a\nx\n", 2) + entry("c\nz\n", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The last argument lists deleted records by position from 0, so c in block 3 is the deleted
    // one. The header then counts two records, and an index entry for block 3 must be refused
    // although the block exists and the key fits it.
    writedatabase("t", {"Name", "City"}, {{"b", "y"}, {"a", "x"}, {"c", "z"}}, {2});
    writefile("t.x", c.index);
    std::string data = readfile("t.db");
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0);
      ASSERT_EQ(db.reccount, 2);
      // The order is checked in the accepted cases too: the index in the older order must have
      // been sorted by the time dbopen returns.
      EXPECT_EQ(db.ndx[0].blocknumber(), 2);
      EXPECT_EQ(db.ndx[1].blocknumber(), 1);
      EXPECT_EQ(ndxcheck(), nullptr);
      EXPECT_EQ(static_cast<int>(db.opennotices.size()), c.matches ? 0 : 1);
      if (!c.matches) {
        EXPECT_EQ(db.opennotices[0], kIndexMismatch);
      }
      dbclose();
    });
    EXPECT_EQ(readfile("t.db"), data) << "the data file stays as it is";
    EXPECT_EQ(exists("t.x-bad"), !c.matches);
    if (!c.matches) {
      EXPECT_EQ(readfile("t.x-bad"), c.index);
    }
    // The same 64 bytes come out of every case, because closing writes the index held in memory:
    // sorted, and without the extra bytes one of the files had.
    EXPECT_EQ(readfile("t.x"), good) << "the index written at closing";
  }
}

// Six records make blocks 1 to 6 behind the header, so block 6 is the last and 7 lies just past
// the end. With a last argument of 0 the read past the end returns -1; with 1 it goes to the fatal
// screen, which the Esc key ends, and the line after it must not be reached.
TEST(BlockIo, ReadingAtTheEndOfTheFile) {
  TempDir dir;
  std::vector<Fields> six(6, Fields{"r"});
  for (int i = 0; i < 6; ++i) six[i][0] += std::to_string(i);
  writedatabase("t", {"Name"}, six);
  RunResult r = runwith("Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(dbreadraw(6, recordbuffer, 0), 0);
    EXPECT_EQ(dbreadraw(7, recordbuffer, 0), -1);
    dbreadraw(7, recordbuffer, 1);
    ADD_FAILURE() << "strict read past the end returned";
  });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1) << "the fatal screen ends with status 1";
}

// The box is 46 columns by 16 rows. Its 14 lines of text start three columns and one row inside
// the corner and are 40 wide. Both layouts show the same box, and only its corner and the last row
// differ.
TEST(FatalScreen, TheBoxItsLinesAndTheScreenLeftBehind) {
  const char* const lines[] = {
      "/// A fatal I/O error has occurred.  ///",
      "/// The database will shut down now. ///",
      "",
      "Please write down the below error code",
      "and then contact the maintainer of this",
      "program.",
      "",
      "DO NOT start the database program again",
      "before the reason for this failure has",
      "been clarified.",
      "",
      "ERROR CODE:",
      "",
      "       Press [ESC] to shut down",
  };
  struct Case {
    bool zoom;
    int left, top, lastrow;
  };
  for (Case c : {Case{false, 16, 4, 24}, Case{true, 8, 1, 17}}) {
    TempDir dir;
    RunResult r = runwith("Esc", [&] {
      if (c.zoom) {
        settings.zoommode = kOn;
        applysettings();
      }
      dbfatal("packdb", 12345);
    });
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1) << "the fatal screen ends with status 1";
    for (int i = 0; i < 14; ++i) {
      std::string want = lines[i];
      // The routine and code follow "ERROR CODE:" after three spaces, thus 14 columns from the
      // start of the line.
      if (i == 11) want += "   packdb(12345)";
      want.resize(40, ' ');
      EXPECT_EQ(text(c.left + 3, c.top + 1 + i, 40), want) << "line " << i + 1 << "\n" << dump();
      EXPECT_EQ(attr(c.left + 3, c.top + 1 + i), alarmattr) << "line " << i + 1;
    }
    EXPECT_EQ(attr(c.left, c.top), alarmattr) << "the frame";
    EXPECT_EQ(attr(c.left + 45, c.top + 15), alarmattr) << "the frame's far corner";
    EXPECT_EQ(attr(c.left - 1, c.top), screenattr) << "the screen under the box";
    // 3 columns to the text, 14 to the routine's name and 13 for "packdb(12345)" itself, on the
    // twelfth line of text.
    EXPECT_EQ(screen.cursorx, c.left + 3 + 14 + 13) << "the cursor behind the parenthesis";
    EXPECT_EQ(screen.cursory, c.top + 12);
    EXPECT_EQ(text(0, c.lastrow, 80), std::string(80, ' '));
    EXPECT_EQ(attr(0, c.lastrow), 0x07) << "the last layout row cleared in 0x07";
    EXPECT_EQ(attr(79, c.lastrow), 0x07);
  }
}

// The positions follow from the box's corner: 16 + 3 + 14 = 33 and 4 + 1 + 11 = 16 in the plain
// layout, 8 + 17 = 25 and 1 + 12 = 13 in the zoomed one. Enter and x come before Esc and must be
// read and passed over, which the empty key queue shows.
TEST(FatalScreen, ShowsTheRoutineAndCodeAtBothLayouts) {
  struct Case {
    bool zoom;
    int x, y;
  };
  for (Case c : {Case{false, 33, 16}, Case{true, 25, 13}}) {
    TempDir dir;
    RunResult r = runwith("Enter x Esc", [&] {
      if (c.zoom) {
        settings.zoommode = kOn;
        applysettings();
      }
      dbfatal("dbreadraw", 7);
    });
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1) << "the fatal screen ends with status 1";
    EXPECT_EQ(r.keysleft, 0u) << "only Esc ends the screen";
    EXPECT_EQ(text(c.x, c.y, 12), "dbreadraw(7)");
    EXPECT_EQ(attr(c.x, c.y), alarmattr);
    EXPECT_EQ(text(c.x - 14, c.y, 11), "ERROR CODE:");
  }
}

// After the screen, with the terminal given back: the failure in words on
// standard error, its reason the errno the failing operation left, also
// when other file operations came between it and the screen.
TEST(FatalScreen, ThenSaysWhyOnStandardErrorAndEndsWithStatusOne) {
  // The step runs on an opened database with the fault already set, and must end in the fatal
  // screen. A failed operation is explained by its errno, while a short one leaves no errno and is
  // named as short.
  struct Case {
    const char* what;
    FileOp op;
    int nth;   // the nth operation of that kind
    Fault fault;
    std::function<void()> step;
    const char* err;
  };
  const Case cases[] = {
      {"a block write that fails", FileOp::write, 1, Fault::fail, [] { dbwriteraw(1, recordbuffer); },
       "kimo: t.db: dbwriteraw(1): Input/output error\n"},
      {"a block write that comes up short", FileOp::write, 1, Fault::shortio,
       [] { dbwriteraw(1, recordbuffer); }, "kimo: t.db: dbwriteraw(1): short write\n"},
      {"a block read that comes up short", FileOp::read, 1, Fault::shortio,
       [] {
         // With the opening's image in place the block would come from memory and the read that is
         // to fail would not take place.
         dbstate.imageblocks = -1;
         dbreadraw(1, recordbuffer, 1);
       },
       "kimo: t.db: dbreadraw(1): short read\n"},
      // The close writes the counts, then the index file, whose scratch is
      // closed and removed before the screen shows.
      {"the index file's write", FileOp::write, 2, Fault::fail, [] { dbclose(); },
       "kimo: t.db: dbflushndx(-1): Input/output error\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name"}, {{"a"}});
    ::testing::internal::CaptureStderr();
    RunResult r = runwith("Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      int seen = 0;
      // Set after dbopen, so the opening's own operations are not counted. The counter moves only
      // for operations of the wanted kind, and only the nth gets the fault; later ones succeed, as
      // the cleaning up before the screen needs.
      filefault = [&](FileOp op, long, const char*) {
        return op == c.op && ++seen == c.nth ? c.fault : Fault::none;
      };
      c.step();
      ADD_FAILURE() << c.what << ": returned";
    });
    // The hook refers to a counter that lives inside the run, so it must be gone before further
    // file work.
    resetfilehooks();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.what;
    EXPECT_TRUE(r.ended) << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_FALSE(exists("t.x$")) << c.what;
    // The run was cut off in the middle of a step, which may or may not have closed the data file.
    // It is closed here without dbclose, which would write again.
    if (db.dbfile >= 0) {
      fileclose(db.dbfile);
      dbstate.dbfile = -1;
    }
  }
}

// Every write comes up short here, and the routine with its block number is looked for on the
// screen itself, at its place in the plain layout.
TEST(FatalScreen, AShortBlockWriteEndsTheProgram) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}});
  RunResult r = runwith("Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    filefault = [](FileOp op, long, const char*) {
      return op == FileOp::write ? Fault::shortio : Fault::none;
    };
    dbwriteraw(1, recordbuffer);
  });
  resetfilehooks();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(text(33, 16, 13), "dbwriteraw(1)");
}

TEST(Header, FlushRewritesOnlyTheCounts) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    // Counts that do not fit the file, chosen to differ from the 2 and 3 on disk: the flush writes
    // what dbstate holds and measures nothing. The file is then closed by hand to keep dbclose
    // from writing after it.
    dbstate.reccount = 17;
    dbstate.blockcount = 123;
    dbflushhdr();
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  });
  std::string bytes = readfile("t.db");
  EXPECT_EQ(bytes.substr(0, 1024), headerblock("t", {"Name"}, 17, 123));
}

// The kinds of the file operations from here on, in order.
struct OpLog {
  std::vector<FileOp> ops;
  OpLog() {
    resetfilehooks();
    // The hook holds a pointer to this object, so a log must stay where it was made. It records
    // each operation and lets it through.
    filefault = [this](FileOp op, long, const char*) {
      ops.push_back(op);
      return Fault::none;
    };
  }
  // Unhooks before the vector goes away; a later file operation would otherwise append to a
  // destroyed object.
  ~OpLog() { resetfilehooks(); }
  long count(FileOp op) const { return std::count(ops.begin(), ops.end(), op); }
};

TEST(Header, FlushIsOneWriteOfTheCountsAndLeavesTheBlockInTheRecordBuffer) {
  TempDir dir;
  writedatabase("t", {"Name", "City"}, {{"a", "x"}, {"b", "y"}});
  std::string before = readfile("t.db");
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    // Filled with other bytes first, so that the header found there afterwards can only have been
    // put there by the flush, which reads nothing from the file.
    std::memset(recordbuffer, 'q', 1024);
    dbstate.reccount = 1;
    {
      OpLog log;
      dbflushhdr();
      EXPECT_EQ(log.ops, std::vector<FileOp>{FileOp::write}) << "no read, no seek";
      // The length of the three counts together: 2 digits of fields, 3 of records and 3 of blocks.
      EXPECT_EQ(filestats.byteswritten, 8);
    }
    EXPECT_EQ(std::string(recordbuffer, 1024), headerblock("t", {"Name", "City"}, 1, 3))
        << "the header with its new counts, as a rewrite of the block leaves it";
    // The byte behind the block stays zero, so the 1024 bytes of the header do not run over it.
    EXPECT_EQ(recordbuffer[1024], 0);
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  });
  std::string after = readfile("t.db");
  EXPECT_EQ(after.substr(0, 1024), headerblock("t", {"Name", "City"}, 1, 3));
  EXPECT_EQ(after.substr(1024), before.substr(1024));
}

// A header rewrite that leaves the counts as the disk has them is no change
// to wait for: the key read after it syncs nothing. A changed count is
// synced before the next key, as a written block is.
TEST(Header, OnlyChangedCountsAreSyncedBeforeTheNextKey) {
  // The sync belongs to readkey, not to the flush, so the pair of calls is what is measured. The
  // write itself takes place in both cases; only the sync depends on whether a count changed.
  struct Case {
    const char* what;
    int reccount;
    long syncs;
  };
  const Case cases[] = {{"counts as on disk", 2, 0}, {"a count changed", 1, 1}};
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name"}, {{"a"}, {"b"}});
    runwith("x", [&] {
      ASSERT_GE(dbopen("t"), 0);
      OpLog log;
      dbstate.reccount = c.reccount;
      dbflushhdr();
      readkey();
      EXPECT_EQ(log.count(FileOp::sync), c.syncs) << c.what;
      EXPECT_EQ(log.count(FileOp::write), 1) << c.what;
      fileclose(db.dbfile);
      dbstate.dbfile = -1;
    });
  }
  // After the header was read back (structure editing does), the counts
  // compare with what that read found.
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}});
  // This header's counts of 5 and 7 differ from the 2 and 3 of t. Flushing 5 and 7 after reading
  // it must sync nothing; a comparison with the counts from the opening of t would see a change
  // and sync once.
  writefile("other.db", headerblock("t", {"Name"}, 5, 7));
  runwith("x", [] {
    ASSERT_GE(dbopen("t"), 0);
    fileclose(db.dbfile);
    dbstate.dbfile = fileopen("other.db", kOpenUpdate);
    dbstate.imageblocks = -1;   // the image is t's; the header is read from other.db
    dbreadraw(0, workbuffer, 1);
    OpLog log;
    dbstate.reccount = 5;
    dbstate.blockcount = 7;
    dbflushhdr();
    readkey();
    EXPECT_EQ(log.count(FileOp::sync), 0);
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  });
}

// The flush writes only the counts, yet its failure shows under the name and number of a block
// write, dbwriteraw(0), whether the write fails or comes up short.
TEST(Header, AFailedCountsWriteIsAFailedWriteOfBlockZero) {
  for (Fault fault : {Fault::fail, Fault::shortio}) {
    TempDir dir;
    writedatabase("t", {"Name"}, {{"a"}});
    RunResult r = runwith("Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      filefault = [&](FileOp op, long, const char*) {
        return op == FileOp::write ? fault : Fault::none;
      };
      dbstate.reccount = 0;
      dbflushhdr();
      ADD_FAILURE() << "dbflushhdr returned";
    });
    resetfilehooks();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(text(33, 16, 13), "dbwriteraw(0)") << dump();
  }
}

TEST(BlockIo, EveryBlockIsOneTransferAtItsPlace) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}, {"c"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbstate.imageblocks = -1;   // the blocks from the file itself, not from the opening's read
    // Started after the opening, so the log holds just the three transfers below. The blocks are
    // taken out of order, 2, 3, 2, and no separate seek may appear between them.
    OpLog log;
    std::string block = recordblock({"z"});
    dbwriteraw(2, block.data());
    dbreadraw(3, recordbuffer, 1);
    EXPECT_EQ(std::string(recordbuffer, 1024), recordblock({"c"}));
    dbreadraw(2, recordbuffer, 1);
    EXPECT_EQ(std::string(recordbuffer, 1024), block);
    EXPECT_EQ(log.ops, (std::vector<FileOp>{FileOp::write, FileOp::read, FileOp::read}));
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  });
  // Block 2 begins at 2 * 1024, the header being block 0.
  EXPECT_EQ(readfile("t.db").substr(2048, 1024), recordblock({"z"}));
}

// Opening takes the index file away but does not sync the folder for it:
// an index file that a power cut brings back is taken only when it still
// matches the blocks (see AnIndexFileThatDoesNotMatchIsPutAsideAndRebuilt),
// so it can never pair an old index with a changed data file. A new data
// file's name is synced by dbinitfile.
TEST(DataFile, OpeningDoesNotSyncTheFolder) {
  // With removefails set, the opening has to rename t.x instead; neither way may sync, and t.x
  // must be gone in either.
  struct Case {
    const char* what;
    bool index;
    bool removefails;
    long syncs;
  };
  const Case cases[] = {
      {"the index file removed", true, false, 0},
      {"the index file moved aside", true, true, 0},
      {"no index file (rebuilt)", false, false, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name"}, {{"b"}, {"a"}});
    if (c.index) {
      runwith("", [] {
        ASSERT_GE(dbopen("t"), 0);
        dbclose();
      });
      ASSERT_TRUE(exists("t.x"));
    }
    runwith("", [&] {
      long syncs = 0;
      resetfilehooks();
      // One hook does both jobs: it counts the syncs of any file and fails the removal of t.x
      // alone.
      filefault = [&](FileOp op, long, const char* name) {
        if (op == FileOp::sync) ++syncs;
        bool named = name && std::strcmp(name, "t.x") == 0;
        return named && op == FileOp::remove && c.removefails ? Fault::fail : Fault::none;
      };
      ASSERT_GE(dbopen("t"), 0) << c.what;
      resetfilehooks();
      EXPECT_EQ(syncs, c.syncs) << c.what;
      EXPECT_FALSE(exists("t.x")) << c.what;
      fileclose(db.dbfile);
      dbstate.dbfile = -1;
    });
    resetfilehooks();
  }
  // The counterpart: creating a data file does sync, exactly once.
  TempDir dir;
  runwith("", [] {
    OpLog log;
    createfile("n", {"Name"});
    EXPECT_EQ(log.count(FileOp::sync), 1) << "the new file's name";
  });
}

// ---- file names in the host's encoding ----------------------------------------

const std::string kMuller = "M\x81" "ller";   // code page 437 bytes

// What dbfilename makes of a title with the files already in the folder.
TEST(TitleFileNames, TheHostFormUnlessOnlyTheStoredBytesExist) {
  // Thirty bytes in the title become 90 in the file name. The case using them has a longer title,
  // and the name is cut after thirty characters, not thirty bytes, before the extension is added.
  const std::string blocks30 = std::string(30, '\xDB');   // each "█", 3 bytes in UTF-8
  std::string blocks30utf8;
  for (int i = 0; i < 30; ++i) blocks30utf8 += "█";
  struct Case {
    const char* what;
    const char* locale;
    const char* forced;       // KIMO_CHARSET, or null
    std::string title;
    const char* ext;
    std::vector<std::string> present;
    std::string name;
  };
  // The stored bytes are used only where a file of that form exists with the very extension asked
  // for and none of the host form does. A data file under the stored bytes therefore does not
  // decide the name asked for with .x.
  const Case cases[] = {
      {"new name in UTF-8", "C.UTF-8", nullptr, kMuller, ".db", {}, "Müller.db"},
      {"host form there", "C.UTF-8", nullptr, kMuller, ".db", {"Müller.db"}, "Müller.db"},
      {"only the stored bytes", "C.UTF-8", nullptr, kMuller, ".db", {kMuller + ".db"},
       kMuller + ".db"},
      {"both: the host form", "C.UTF-8", nullptr, kMuller, ".x", {kMuller + ".x", "Müller.x"},
       "Müller.x"},
      {"stored bytes of another extension", "C.UTF-8", nullptr, kMuller, ".x", {kMuller + ".db"},
       "Müller.x"},
      {"no extension", "C.UTF-8", nullptr, "Caf\x82", "", {}, "Café"},
      {"a slash stays", "C.UTF-8", nullptr, "a/\x81", ".tp", {}, "a/ü.tp"},
      {"ASCII", "C.UTF-8", nullptr, "PHONE", ".db$", {}, "PHONE.db$"},
      {"thirty characters of three bytes", "C.UTF-8", nullptr, blocks30 + "\xDB\xDB more", ".db$",
       {}, blocks30utf8 + ".db$"},
      {"the C locale is UTF-8 too", "C", nullptr, kMuller, ".db", {"Müller.db"}, "Müller.db"},
      {"a file made in the C locale before", "C", nullptr, kMuller, ".db", {kMuller + ".db"},
       kMuller + ".db"},
      {"KIMO_CHARSET=cp437", "C.UTF-8", "cp437", kMuller, ".db", {}, kMuller + ".db"},
      {"KIMO_CHARSET=utf-8", "C", "utf-8", kMuller, ".db", {}, "Müller.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HostLocale host(c.locale, c.forced);
    // The content does not matter, since only the presence of a name is looked at.
    for (const std::string& f : c.present) writefile(f, "x");
    char name[kFileNameMax];
    dbfilename(name, c.title.c_str(), c.ext);
    EXPECT_EQ(std::string(name), c.name);
  }
}

// An open database names its index and working files in the form its data
// file has, so that an old data file of the stored bytes keeps its index
// under the same form and never gains one under the host form.
TEST(TitleFileNames, TheOpenDatabasesFilesFollowItsDataFile) {
  struct Case {
    const char* what;
    std::string datafile;
    std::string index;
    std::string otherindex;
  };
  const Case cases[] = {
      {"host form", "Müller.db", "Müller.x", kMuller + ".x"},
      {"stored bytes", kMuller + ".db", kMuller + ".x", "Müller.x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HostLocale host("C.UTF-8");
    // The title inside the header is in stored bytes in both cases; only the name of the file
    // differs.
    writefile(c.datafile, headerblock(kMuller, {"Name"}, 2, 3) + recordblock({"b"}) +
                              recordblock({"a"}));
    // The first round finds no index and builds it from the blocks; the second opens with the
    // index file the first one wrote. Both must keep to the data file's form.
    for (int round = 0; round < 2; ++round) {
      runwith("", [&] {
        ASSERT_GE(dbopen(kMuller.c_str()), 0);
        EXPECT_STREQ(db.headertitle(), kMuller.c_str());
        EXPECT_FALSE(exists(c.index)) << "removed while open";
        char name[kFileNameMax];
        for (const char* ext : {".db", ".x", ".x$", ".db$"}) {
          dbownfile(name, ext);
          // The expected name is the data file's without its three characters of ".db", with the
          // extension put on.
          EXPECT_EQ(std::string(name), c.datafile.substr(0, c.datafile.size() - 3) + ext);
        }
        EXPECT_EQ(dbclose(), 0);
      });
      EXPECT_EQ(readfile(c.index).size(), 2 * sizeof(NdxEntry)) << round;
      EXPECT_FALSE(exists(c.otherindex)) << round;
      // The scratch name of the index file must not be left behind after closing.
      EXPECT_FALSE(exists(c.index + "$")) << round;
    }
  }
}

}  // namespace
}  // namespace kimo
