// A real full disk: the folder lives on a small tmpfs that the test mounts
// (as root; skipped otherwise) and fills, leaving only a little room, while
// a command adds records, merges, exports, packs or inserts a field. The
// program must end on the fatal screen or show its message, and once room
// is made the database opens with every record it reported stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/smalldisk.h"
#include "support/walk.h"
#include "support/walkcases.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr long kPage = 4096;

std::string longvalue(int i) { return std::string(900, static_cast<char>('a' + i % 26)); }

struct DiskCase {
  const char* name;
  std::function<void()> setup;
  WalkScript script;
  Change change;
  long room;              // bytes left free when the run starts
  const char* routine;    // the fatal screen expected, or null
  const char* message;    // or the message
};

// The settings file is there already, so that start-up takes no room.
void settingsfile() { writefile("KIMO-OPTS", std::string("\xff\x00\x00\xff\x3b", 5)); }

// Databases without an index file: the opening reads the blocks and frees
// nothing, so the room left is the room the command finds.
void twelve() {
  settingsfile();
  std::vector<Fields> records;
  for (int i = 0; i < 12; ++i) records.push_back({"k" + std::to_string(10 + i), longvalue(i)});
  writedatabase("T", {"Name", "Phone"}, records);
}

void three() {
  settingsfile();
  writedatabase("T", {"Name", "Phone"}, {{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}});
}

void threeandcsl() {
  three();
  std::string csl;
  for (int i = 0; i < 12; ++i) csl += "\"m" + std::to_string(10 + i) + "\",\"" + std::to_string(i) + "\"\n";
  writefile("in.csl", csl);
}

std::string addmany() {
  std::string keys = "Ins";
  for (int i = 0; i < 12; ++i)
    keys += " \"n" + std::to_string(10 + i) + "\" Down \"" + std::to_string(i) + "\" PgDn";
  return keys + " Esc";
}

const DiskCase kCases[] = {
    // Blocks 0 to 3 fill the first page; one more page takes four blocks.
    {"adding records", three, {"Enter o \"T\" Enter", addmany(), "Esc c q"}, Change::grow, kPage,
     "dbwriteraw", nullptr},
    {"merging", threeandcsl, {"Enter o \"T\" Enter", "Esc d m m \"in.csl\" Enter Enter", "Esc c q"},
     Change::grow, kPage, "dbwriteraw", nullptr},
    // Twelve records of 900 bytes make an export of three pages.
    {"exporting", twelve, {"Enter o \"T\" Enter Esc s w", "Esc d x \"out.csl\" Enter i", "Esc c q"},
     Change::same, 2 * kPage, nullptr, "File write error"},
    // The copy of thirteen blocks needs four pages.
    {"packing", twelve, {"Enter o \"T\" Enter", "Esc d p p Enter", "Esc c q"}, Change::same, 2 * kPage,
     "packdb", nullptr},
    {"inserting a field", twelve,
     {"Enter o \"T\" Enter", "Esc d e i Down Down Enter \"City\" Enter Esc", "Esc c q"}, Change::either,
     2 * kPage, "copyback", nullptr},
};

class FullDisk : public ::testing::TestWithParam<int> {};

TEST_P(FullDisk, TheCommandStopsAndTheDatabaseKeepsItsRecords) {
  const DiskCase& d = kCases[GetParam()];
  WalkCase c;
  c.name = d.name;
  c.setup = d.setup;
  c.script = d.script;
  c.change = d.change;
  c.fatals = {"dbreadraw", "dbwriteraw", "dbflushndx", "packdb", "copyback"};
  c.messages = {"File write error", "Error writing header", "Cannot create copy file",
                "Cannot create _DELETED database"};
  c.wholefile = d.change == Change::either || std::string(d.name) == "packing";
  // The outcome of the command with room enough.
  TempDir dir;
  Baseline b = baseline(c);
  ASSERT_TRUE(b.run.ended && !b.run.fatal && !b.run.tailused) << d.name << ": " << describe(b.run);

  SmallDisk disk(256 * 1024);
  if (!disk.ready()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << "); needs root";
  putfiles(b.start);
  ASSERT_TRUE(fill(d.room)) << "could not fill the disk";
  WalkRun run = walk(c.script, {}, "T");
  EXPECT_EQ(judgescreens(c, run), "") << d.name << ": " << describe(run);
  EXPECT_TRUE(run.ended) << d.name << ": " << describe(run);
  EXPECT_EQ(run.status, run.fatal ? 1 : 0) << d.name << ": the fatal screen ends with status 1";
  if (d.routine) {
    EXPECT_TRUE(run.fatal) << d.name << ": the disk did not fill: " << describe(run);
    EXPECT_EQ(run.fatalroutine, d.routine) << d.name;
  }
  if (d.message) {
    EXPECT_TRUE(run.shown(d.message)) << d.name << ": " << describe(run);
    EXPECT_FALSE(exists("out.csl")) << "the export file is left behind";
  }
  // The database opens on the disk that is still full (closing it may end
  // on the fatal screen, as its index file finds no room).
  Reopened full = reopen("T");
  EXPECT_GE(full.code, 0) << d.name << ": does not open on the full disk";
  EXPECT_EQ(full.broken, "") << d.name;
  // Room made, the database opens with what it held and what was stored.
  ASSERT_EQ(std::remove(kFillerFile), 0);
  FileSet end = folderfiles();
  Reopened r = reopen("T");
  EXPECT_EQ(r.records, full.records) << d.name;
  EXPECT_EQ(judgedatabase(c, b, run.reported, end, r, false, &run), "") << d.name << ": " << describe(run);
}

// The names in the current folder but the filler.
std::set<std::string> foldernames() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename() != kFillerFile) names.insert(e.path().filename());
  return names;
}

// A command that ends on the fatal screen for want of room removes the
// files it made: the data file of a new database whose header does not
// fit, the copy and the salvage file of a pack, the limited view's copy
// written in part.
TEST(FullDiskLeftovers, ACommandThatFailsLeavesNoNewFile) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    WalkScript script;
    long room;
    const char* routine;
  };
  auto withdeleted = [] {
    settingsfile();
    std::vector<Fields> records;
    for (int i = 0; i < 12; ++i) records.push_back({"k" + std::to_string(10 + i), longvalue(i)});
    writedatabase("T", {"Name", "Phone"}, records, {3});
  };
  const Case cases[] = {
      {"creating a database", settingsfile,
       {"Enter", "n \"New\" Enter \"Name\" Down \"Phone\" Esc", "Esc c q"}, 0, "dbinitfile"},
      // The deleted block reaches the salvage file; the copy of twelve
      // blocks does not fit.
      {"packing", withdeleted, {"Enter o \"T\" Enter", "Esc d p p Enter", "Esc c q"}, 2 * kPage,
       "packdb"},
      // The copy of the full view takes more than four pages.
      {"the limited view", twelve, {"Enter o \"T\" Enter", "Space l", "Esc c q"}, kPage,
       "limitview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDisk disk(256 * 1024);
    if (!disk.ready()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << "); needs root";
    c.setup();
    const std::set<std::string> before = foldernames();
    ASSERT_TRUE(fill(c.room)) << "could not fill the disk";
    WalkRun run = walk(c.script, {}, "T");
    EXPECT_TRUE(run.fatal) << describe(run);
    EXPECT_EQ(run.fatalroutine, c.routine) << describe(run);
    EXPECT_EQ(foldernames(), before) << "a file is left behind";
  }
}

std::string casename(const ::testing::TestParamInfo<int>& info) {
  std::string out;
  for (const char* p = kCases[info.param].name; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Commands, FullDisk, ::testing::Range(0, static_cast<int>(std::size(kCases))),
                         casename);

}  // namespace
}  // namespace kimo
