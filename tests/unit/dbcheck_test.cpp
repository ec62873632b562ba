// The check over a data file of several read pieces: the problems of blocks
// on both sides of a piece's end, of a torn last block and of the header's
// counts, the same whether each read gives all it was asked for or half.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dbcheck.h"
#include "db/dbfile.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/noscreen.h"
#include "terminal/osfiles.h"

namespace kimo {
namespace {

using namespace kimo::testing;

using Check = NoScreenTest;

std::vector<std::string> lines(const DbCheck& c) {
  std::vector<std::string> out;
  for (const DbProblem& p : c.problems)
    out.push_back((p.index ? "entry " : "block ") + std::to_string(p.number) + ": " + p.text);
  return out;
}

// 150 records: blocks 1 to 63 stand in the first piece with the header,
// 64 to 127 in the second, the rest and a torn block in the third.
void writedamaged() {
  std::vector<Fields> records;
  for (int i = 0; i < 150; ++i) records.push_back({"n" + std::to_string(1000 + i), "p"});
  writedatabase("t", {"Name", "Phone"}, records);
  std::string data = readfile("t.db");
  data[63 * 1024 + 3] = '\0';            // the first piece's last block
  data[64 * 1024 + 1022] = 'X';          // the second piece's first
  data[150 * 1024 + 5] = '-';            // the last whole block: its key's line feed gone
  data += std::string(300, 'x');         // and a torn one after it
  writefile("t.db", data);
}

TEST_F(Check, ProblemsOnEitherSideOfAPieceAreFoundWhateverTheReadsGive) {
  writedamaged();
  const std::vector<std::string> want = {
      "block 63: a zero byte in the record",
      "block 64: status byte \"X\" is neither live (\"-\") nor deleted (\"D\")",
      "block 150: 1 line feeds, fewer than its 2 fields",
      "block 151: not whole (300 of 1024 bytes)",
      "block 0: the header counts 150 records, 149 blocks are live",
  };
  for (bool halves : {false, true}) {
    SCOPED_TRACE(halves ? "every other read gives half" : "every read whole");
    ASSERT_GE(dbopenheader("t"), 0);
    long reads = 0;
    if (halves)
      filefault = [&](FileOp op, long, const char*) {
        return op == FileOp::read && ++reads % 2 == 1 ? Fault::shortio : Fault::none;
      };
    DbCheck c = dbcheck();
    filefault = nullptr;
    EXPECT_EQ(lines(c), want);
    EXPECT_TRUE(c.indexchecked);
    EXPECT_FALSE(c.inmotion);
    if (halves) {
      EXPECT_GE(reads, 4) << "the reads came in halves";
    }
    EXPECT_EQ(dbclose(), 0);
  }
}

// A file cut inside its header, and one of a header alone: the first is
// named, the second is a whole empty database.
TEST_F(Check, AHeaderAloneIsWholeAndAShortOneIsNamed) {
  writedatabase("t", {"Name"}, {});
  ASSERT_GE(dbopenheader("t"), 0);
  EXPECT_EQ(lines(dbcheck()), std::vector<std::string>{});
  std::string header = readfile("t.db");
  writefile("t.db", header.substr(0, 600));
  EXPECT_EQ(lines(dbcheck()), std::vector<std::string>{"block 0: not whole (600 of 1024 bytes)"});
  EXPECT_EQ(dbclose(), 0);
}

}  // namespace
}  // namespace kimo
