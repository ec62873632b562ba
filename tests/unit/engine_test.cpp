// The engine on its own: no backend, no screen, no shell installed. Opening,
// reading, changing and closing; creating a database and reading a CSL
// file into it; a fatal I/O error with and without a handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/startup.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "maint/cslfile.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/noscreen.h"
#include "terminal/osfiles.h"
#include "terminal/programexit.h"
#include "terminal/screen.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Tests that must leave the screen alone take screenbytes() before and after the work and compare
// the two.
class Engine : public NoScreenTest {
 protected:
  // Takes the characters alone, row after row, so two snapshots are equal when each cell holds the
  // same character.
  static std::string screenbytes() {
    std::string s;
    for (const auto& row : screen.cells)
      for (const Cell& c : row) s += static_cast<char>(c.ch);
    return s;
  }
};

TEST_F(Engine, OpensReadsChangesAndClosesWithoutAScreen) {
  // The rows stand out of key order on purpose: adams is the second row, so it lies in block 2
  // behind the header block, yet it is record 1 by key.
  writedatabase("t", {"Name", "Phone"}, {{"miller", "3"}, {"adams", "1"}, {"jones", "2"}});
  std::string before = screenbytes();
  ASSERT_GE(dbopen("t"), 0);
  ASSERT_EQ(db.reccount, 3);
  dbreadrec(1, recordbuffer);
  EXPECT_EQ(std::string(recordbuffer, 8), "adams\n1\n");
  // adams becomes zeta: written in its own block, its entry moves last.
  char oldkey[kKeyLength];
  // The old key has to be taken while the buffer still holds adams, because dbrekey is given it
  // after the record has changed.
  dbmakekey(oldkey, recordbuffer);
  // Zero fields leaves nothing but filler, so no byte of adams survives; the seven bytes copied
  // next bring their own newlines.
  emptyrecord(recordbuffer, 0);
  std::memcpy(recordbuffer, "zeta\n1\n", 7);
  dbwriterec(1, recordbuffer);
  bool moved = false;
  // The keys now run jones, miller, zeta, so record 1 becomes record 3.
  EXPECT_EQ(dbrekey(1, oldkey, &moved), 3);
  EXPECT_TRUE(moved);
  EXPECT_EQ(ndxcheck(), nullptr);
  EXPECT_EQ(dbclose(), 0);
  EXPECT_EQ(screenbytes(), before) << "nothing was drawn";
  // Block 0 is the header, so the second row written starts at byte 2 * 1024.
  EXPECT_EQ(readfile("t.db").substr(2 * 1024, 1024), recordblock({"zeta", "1"}))
      << "the record keeps its block";
  std::string index = readfile("t.x");
  // Three entries of 32 bytes each; the third, now zeta, starts at byte 64.
  ASSERT_EQ(index.size(), 3u * 32);
  EXPECT_EQ(index.substr(0, 6), std::string("jones\n"));
  EXPECT_EQ(index.substr(64, 5), std::string("zeta\n"));
}

TEST_F(Engine, CreatesADatabaseAndReadsACslFileIntoIt) {
  char names[kBlockSize + 1] = {};
  emptyrecord(names, 0);
  // 5 + 6 + 5 bytes, each name with its newline; the rest of the block stays filler.
  std::memcpy(names, "Name\nPhone\nCity\n", 16);
  ASSERT_EQ(dbcreate("book", names, 3), 0);
  EXPECT_EQ(readfile("book.db"), headerblock("book", {"Name", "Phone", "City"}, 0, 1));
  // Five lines for three outcomes: Baker, Adams and Clark are merged, the line with two fields is
  // discarded, and ADAMS is skipped as a duplicate of a record merged earlier in the same run.
  writefile("in.csl",
            "\"Baker\",\"222\",\"Leeds\"\n"
            "\"Adams\",\"111\",\"York\"\n"
            "\"too\",\"few\"\n"
            "\"ADAMS\",\"111\",\"YORK\"\n"
            "\"Clark\",\"333\",\"Bath\"\n");
  ASSERT_GE(dbopen("book"), 0);
  FileHandle csl(fileopen("in.csl", kOpenRead));
  ASSERT_TRUE(csl.valid());
  // The callback overwrites this on each call, so it ends as the last line number reported.
  int lines = 0;
  CslTotals run = cslread(csl.get(), false, CslEncoding::cp437, [&](int line) { lines = line; });
  EXPECT_EQ(run.lines, 5);
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(run.merged, 3);
  EXPECT_EQ(run.skipped, 1) << "ADAMS / 111 / YORK is Adams / 111 / York, case folded";
  EXPECT_EQ(run.discarded, 1);
  EXPECT_FALSE(run.stopped);
  EXPECT_EQ(db.tagcount, 3) << "the merged records are tagged";
  EXPECT_EQ(dbclose(), 0);
  // The records stand in the order of the input lines, not in key order: Baker comes before Adams.
  EXPECT_EQ(liverecords("book.db", 3),
            (std::vector<Fields>{{"Baker", "222", "Leeds"}, {"Adams", "111", "York"},
                                 {"Clark", "333", "Bath"}}));
}

TEST_F(Engine, AnImportHeaderIsRefusedWithItsReasonAndNoScreen) {
  struct Case {
    const char* bytes;
    const char* refusal;
  };
  const Case cases[] = {
      {"ab", kNotCsl},
      {"\"a\",\"b\"", kNotCsl},                 // no line end
      {" , ,\r\n", kNotCsl},                   // commas and blanks, no name
      {"\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\",\"12\",\"13\",\"14\","
       "\"15\",\"16\"\n",
       kTooManyNames},
  };
  // No database is opened in this test, so the title handed to readcslheader is set by hand.
  std::strcpy(dbstate.dbtitle, "t");
  for (const Case& c : cases) {
    writefile("h.csl", c.bytes);
    FileHandle csl(fileopen("h.csl", kOpenRead));
    // A new Refusal for each case, so no reason can be left over from the case before.
    Refusal refusal;
    EXPECT_EQ(readcslheader(csl.get(), CslEncoding::cp437, db.dbtitle, &refusal), 0) << c.bytes;
    EXPECT_STREQ(refusal.text.c_str(), c.refusal) << c.bytes;
  }
  writefile("h.csl", "\"Name\",\"Phone\"\n\"a\",\"b\"\n");
  FileHandle csl(fileopen("h.csl", kOpenRead));
  Refusal refusal;
  // On success the result is the number of names, and the names are in recordbuffer, each with its
  // newline: 5 + 6 = 11 bytes.
  EXPECT_EQ(readcslheader(csl.get(), CslEncoding::cp437, db.dbtitle, &refusal), 2);
  EXPECT_EQ(std::string(recordbuffer, 11), "Name\nPhone\n");
}

// Reading only: whatever the files hold, nothing of them changes. A torn
// last block is left out and named; the index file is neither read nor
// removed; records come in key order from the blocks.
TEST_F(Engine, OpeningForReadingChangesNoFile) {
  // The {2} keeps row 2, old, out of the record count: reccount is 2, while its block still counts
  // in blockcount, which is the header plus three.
  writedatabase("t", {"Name", "Phone"}, {{"zed", "1"}, {"Adams", "2"}, {"old", "3"}}, {2});
  std::string data = readfile("t.db") + std::string(300, 'x');   // a torn fifth block
  writefile("t.db", data);
  writefile("t.x", "an index file of another database, left alone");
  ASSERT_GE(dbopenreading("t"), 0);
  EXPECT_TRUE(db.dbreading);
  // Blocks count from 0, so the torn fifth block is number 4, the same figure as the count of
  // whole blocks.
  EXPECT_EQ(db.dbpartialblock, 4);
  ASSERT_EQ(db.reccount, 2);
  EXPECT_EQ(db.blockcount, 4);
  dbreadrec(1, recordbuffer);
  EXPECT_EQ(std::string(recordbuffer, 8), "Adams\n2\n");
  EXPECT_EQ(dbclose(), 0);
  EXPECT_FALSE(db.dbreading);
  EXPECT_EQ(readfile("t.db"), data);
  EXPECT_EQ(readfile("t.x"), "an index file of another database, left alone");
  EXPECT_EQ(dbopenreading("missing"), kErrOpen);
  EXPECT_EQ(db.dbfile, -1);
}

// A read of block 2 that fails, with the engine open on a database of three.
void failingread() {
  writedatabase("t", {"Name"}, {{"a"}, {"b"}, {"c"}});
  ASSERT_GE(dbopen("t"), 0);
  dbstate.imageblocks = -1;   // block 2 from the file, not from the opening's read
  // Set only after dbopen, which needs its own reads to succeed; from here on every read fails.
  filefault = [](FileOp op, long, const char*) {
    return op == FileOp::read ? Fault::fail : Fault::none;
  };
  dbreadraw(2, recordbuffer, 1);
}

// recordingfatal is a plain function and leaves by throwing, so it hands its arguments to the test
// through these two.
std::string handledroutine;
int handledcode = 0;

[[noreturn]] void recordingfatal(const char* routine, int code) {
  handledroutine = routine;
  handledcode = code;
  // 7 differs from the status 1 of the default path, so the status tells which path ran.
  throw ProgramExit{7};
}

TEST_F(Engine, AFatalErrorReachesTheInstalledHandler) {
  fatalhandler = recordingfatal;
  handledroutine.clear();
  std::string before = screenbytes();
  ::testing::internal::CaptureStderr();
  // Stays -1 if no ProgramExit is thrown, which fails the status check below.
  int status = -1;
  try {
    failingread();
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status, 7);
  EXPECT_EQ(handledroutine, "dbreadraw");
  // The code is the block number that failingread asked for.
  EXPECT_EQ(handledcode, 2);
  EXPECT_EQ(screenbytes(), before);
  EXPECT_EQ(keyreadhook, nullptr) << "nothing more is synced";
}

// Installs no handler; the default path also ends in a ProgramExit, so the test can catch it and
// read the status.
TEST_F(Engine, WithoutAHandlerAFatalErrorGoesToStandardErrorWithStatusOne) {
  ::testing::internal::CaptureStderr();
  int status = -1;
  try {
    failingread();
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kimo: dbreadraw(2): Input/output error\n");
  EXPECT_EQ(status, 1);
}

}  // namespace
}  // namespace kimo
