// kimo repair: a header that can be mended is mended. Wrong counts are
// rebuilt from the blocks (the field count from the field names), a torn
// tail is moved aside, the index rebuilt, and the original kept as
// TITLE.db-orig; a file whose magic, title or field names cannot be read,
// one past the limit, one in use, or one whose original is kept already
// is refused and stays as it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

// Two names, so a mended header carries the field count '02', and the record blocks below give two
// values apiece.
const Fields kNames = {"Name", "Phone"};

ChildRun kimo(const std::vector<std::string>& args) { return runchild(KIMO_BINARY, args); }

// The iterator gives names in no fixed order, so they are sorted to compare with a written-out
// list.
std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Smith, a deleted Old, Adams, Miller: three live records in four blocks.
std::string good() {
  // The record count 3 leaves out the deleted Old; the block count 5 takes it in, along with the
  // header: 1 + 4.
  return headerblock("T", kNames, 3, 5) + recordblock({"Smith", "1"}) + recordblock({"Old", "9"}, true) +
         recordblock({"Adams", "2"}) + recordblock({"Miller", "3"});
}

// Gives 0 when stat fails, the same as for a file with no permission bits, so callers check
// exists() first.
unsigned modeof(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 ? st.st_mode & 07777u : 0;
}

// Overwrites in place, so the length stays the same as long as the new text ends within the bytes.
// In the header the field count is at 6 (two characters), the record count at 8 and the block
// count at 11 (three each), the line feed after them at 14.
std::string patched(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

constexpr const char* kKept = "T.db: the original kept in T.db-orig\n";
constexpr const char* kRebuilt = "T.x: rebuilt from the blocks (3 records)\n";

TEST(Repair, MendsTheCountsAndATornTailAndKeepsTheOriginal) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string out;
  };
  // Messages are expected in header order, then the original kept, then the index. "99x99x99-" at
  // 6 falls apart as '99', 'x99', 'x99' and '-', the last one over the line feed at 14. The torn
  // tail of 10 bytes is no whole block, so the block count 005 still holds and no count is
  // reported.
  const Case cases[] = {
      {"a record count that is not a number", patched(good(), 8, "0x9"),
       std::string("T.db: header: the record count '0x9' is now '003', from the live blocks\n") + kKept + kRebuilt},
      {"a record count too high", patched(good(), 8, "009"),
       std::string("T.db: header: the record count '009' is now '003', from the live blocks\n") + kKept + kRebuilt},
      {"a block count too low", patched(good(), 11, "003"),
       std::string("T.db: header: the block count '003' is now '005', from the whole blocks\n") + kKept + kRebuilt},
      {"a field count that the names do not give", patched(good(), 6, "07"),
       std::string("T.db: header: the field count '07' is now '02', from the field names\n") + kKept + kRebuilt},
      {"every count, and the line feed behind them", patched(good(), 6, "99x99x99-"),
       std::string("T.db: header: the field count '99' is now '02', from the field names\n"
                   "T.db: header: the record count 'x99' is now '003', from the live blocks\n"
                   "T.db: header: the block count 'x99' is now '005', from the whole blocks\n"
                   "T.db: header: the line feed after the counts put back\n") +
           kKept + kRebuilt},
      {"a torn last block", good() + "torn bytes",
       std::string("T.db: a torn last block of 10 bytes moved to T.db-torn\n") + kKept + kRebuilt},
  };
  // A fresh folder per case: a T.db-orig left by the case before would make the next repair
  // refuse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writefile("T.db", c.bytes);
    ASSERT_EQ(chmod("T.db", 0640), 0);
    // Written after the chmod, so this index starts with the default mode and must come out with
    // the data file's 0640 as well as with new contents.
    writefile("T.x", "an index file of another state");
    ChildRun r = kimo({"repair", "T"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    // One result for all cases: the deleted Old keeps its block, as a repair does not pack the
    // file.
    EXPECT_EQ(readfile("T.db"), good());
    EXPECT_EQ(readfile("T.db-orig"), c.bytes) << "the original, byte for byte";
    // Patched bytes keep the length of good(), so only the case with a tail is longer and leaves a
    // torn file.
    EXPECT_EQ(exists("T.db-torn"), c.bytes.size() > good().size());
    // None of them more open than the data file.
    for (const char* kept : {"T.db", "T.db-orig", "T.db-torn", "T.x"}) {
      if (exists(kept)) {
        EXPECT_EQ(modeof(kept), 0640u) << kept;
      }
    }
    if (exists("T.db-torn")) {
      EXPECT_EQ(readfile("T.db-torn"), "torn bytes");
    }
    ChildRun check = kimo({"check", "T"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // The next opening for changes takes the index as it is.
    writefile("none.csv", "");
    // The whole of the error output is compared, so any further message about the index would fail
    // here.
    EXPECT_EQ(kimo({"merge", "T", "none.csv"}).err,
              "kimo: none.csv: 0 merged, 0 skipped, 0 discarded, 0 characters changed\n");
  }
}

// No T.db-orig may appear here, since the data file is not changed; the listing shows that the new
// index is the one file added.
TEST(Repair, AWholeDataFileIsLeftAsItIsAndOnlyItsIndexIsRebuilt) {
  TempDir dir;
  writefile("T.db", good());
  ChildRun r = kimo({"repair", "T"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::string("T.db: nothing to mend\n") + kRebuilt);
  EXPECT_EQ(readfile("T.db"), good());
  EXPECT_EQ(listing(), (std::vector<std::string>{"T.db", "T.x"}));
}

TEST(Repair, RefusesWhatItCannotMendAndChangesNothing) {
  std::string notitle = good();
  // From the first byte after the counts to the end of the header block: the title line loses its
  // end, while magic, counts and record blocks stay good.
  std::fill(notitle.begin() + 15, notitle.begin() + 1024, 'x');
  // 1023 is the last byte of the 1024-byte header block.
  std::string nonames = patched(good(), 1023, "-");
  std::string oversized = headerblock("T", {"Key"}, 0, 1);
  // 515 records and the header make 516 blocks, over the limit of 513. The header's own counts (0
  // and 1) are wrong too, yet the refusal names the size.
  for (int i = 0; i < 515; ++i) oversized += recordblock({"k" + std::to_string(i)});
  struct Case {
    const char* what;
    // A function rather than bytes, because it must run inside the case's new folder and some
    // cases write two files or none.
    std::function<void()> make;
    std::string err;
  };
  const Case cases[] = {
      {"no data file", [] {}, "kimo: T.db: Could not open file\n"},
      {"another magic", [] { writefile("T.db", patched(good(), 0, "KIMO1")); },
       "kimo: T.db: Magic match failed: the file begins with 'KIMO1'\n"},
      {"a title line without its end", [&] { writefile("T.db", notitle); },
       "kimo: T.db: the title line cannot be read\n"},
      {"field names without the header's last line feed", [&] { writefile("T.db", nonames); },
       "kimo: T.db: the field names cannot be read\n"},
      {"a header block that is not whole", [] { writefile("T.db", good().substr(0, 1000)); },
       "kimo: T.db: the header block is not whole (1000 of 1024 bytes)\n"},
      {"more blocks than the limit", [&] { writefile("T.db", oversized); },
       "kimo: T.db: the data file holds 516 blocks, more than 513: a repair cuts none of them\n"},
      {"the original of an earlier repair",
       [] {
         // The count 009 alone could be mended, so the refusal comes from the kept original.
         writefile("T.db", patched(good(), 8, "009"));
         writefile("T.db-orig", "kept");
       },
       "kimo: T.db: T.db-orig exists already: the original of an earlier repair (move it away first)\n"},
      {"a torn tail beside the torn bytes of an earlier opening",
       [] {
         // No T.db-orig exists here, so a repair that kept the original before looking for
         // T.db-torn would leave a new file and fail the listing check below.
         writefile("T.db", good() + "torn");
         writefile("T.db-torn", "kept");
       },
       "kimo: T.db: T.db-torn exists already: the torn bytes of an earlier opening (move it away first)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make();
    auto before = listing();
    std::vector<std::string> bytes;
    // Same order as the names in before, so the contents can be compared by index after the run.
    for (const std::string& n : before) bytes.push_back(readfile(n));
    ChildRun r = kimo({"repair", "T"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listing(), before);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(readfile(before[i]), bytes[i]) << before[i];
  }
}

// The repair takes the lock: a database that another program changes is
// refused, and nothing is kept or changed.
TEST(Repair, ADatabaseInUseIsRefused) {
  TempDir dir;
  writefile("T.db", good());
  writefile("in.csv", "\"Young\",\"4\"\n");
  // Declared before the merge, which is thus destroyed first: its callback holds a reference to
  // the gate.
  Gate gate;
  StartedCommand merge({"merge", "T", "in.csv"}, [&gate](FileOp op, long, const char* name) {
    // The name may be null, so it is tested before strcmp. The merge is held at its opening of
    // T.x$, with the database in use.
    if (op == FileOp::open && name && std::strcmp(name, "T.x$") == 0) gate.stop();
    return Fault::none;
  });
  // Without this wait the repair could run before the merge has the database, and succeed.
  ASSERT_TRUE(gate.waitarrived());
  ChildRun r = kimo({"repair", "T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: T.db: The database is in use by another program\n");
  EXPECT_FALSE(exists("T.db-orig"));
  // Opened before wait(), which would otherwise wait for a merge still held at the gate. Its
  // status 0 shows that the refused repair did not disturb it.
  gate.open();
  EXPECT_EQ(merge.wait().status, 0);
}

}  // namespace
}  // namespace kimo::testing
