// What the program meets at the names of its files. At the names of its own
// working files (a copy, the salvage file, index scratch, the limited
// view's copy, the settings) anyone may have planted a link, a FIFO or a
// directory: nothing is written through it and nothing hangs. At the names
// of the user's files a FIFO or a device is refused. A data file that is
// a symbolic link stays one when a pack or a field change replaces it.
//
// The runs go in a child process with a time limit, so that a run that
// waits for ever (on a FIFO) fails instead of stopping the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "db/dbfile.h"
#include "support/childrun.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/walk.h"
#include "support/walkcases.h"

namespace kimo {
namespace {

using namespace kimo::testing;

constexpr int kSeconds = 60;
constexpr const char* kPrelude = "Enter o \"T\" Enter";
constexpr const char* kFinish = "Esc c q";
const Fields kNames = {"Name", "Phone"};

// What a planted file may lead to; each must keep its bytes.
constexpr const char* kTarget = "target";
constexpr const char* kTargetBytes = "the file a planted link leads to";
constexpr const char* kOther = "other";
// Settings bytes (the defaults with a page size of 7): a hard link planted
// at KIMO-OPTS is a file like any other and is read as the settings.
const std::string kOtherBytes("\xFF\x00\x00\xFF\x07", 5);
constexpr const char* kKept = "kept";   // a file inside a planted directory

enum class Plant { symlink, hardlink, fifo, directory };
constexpr Plant kPlants[] = {Plant::symlink, Plant::hardlink, Plant::fifo, Plant::directory};

const char* plantname(Plant p) {
  switch (p) {
    case Plant::symlink: return "a symbolic link";
    case Plant::hardlink: return "a hard link";
    case Plant::fifo: return "a FIFO";
    case Plant::directory: return "a directory";
  }
  return "";
}

bool islink(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool isregular(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The bytes of a plain file; anything else is told by a mark, never opened
// (the test would wait on a FIFO as a program would).
std::string contents(const std::string& name) {
  if (!exists(name)) return "(missing)";
  if (!isregular(name)) return "(not a plain file)";
  return readfile(name);
}

// Puts the plant at the name, after whatever stood there. Plain system
// calls: this runs inside the file layer's hook as well.
void plant(Plant p, const std::string& name) {
  std::error_code ec;
  std::filesystem::remove_all(name, ec);
  switch (p) {
    case Plant::symlink: symlink(kTarget, name.c_str()); break;
    case Plant::hardlink: link(kOther, name.c_str()); break;
    case Plant::fifo: mkfifo(name.c_str(), 0600); break;
    case Plant::directory:
      mkdir(name.c_str(), 0755);
      writefile(name + "/" + kKept, kKept);
      break;
  }
}

// ---- the database: more than a pipe holds -----------------------------------

// 380 blocks, every fifth one deleted: the copy of a pack (305 blocks) and
// its salvage file (76 blocks) are each larger than a pipe's buffer, so a
// write into a FIFO would wait for a reader that never comes.
constexpr int kBlocks = 380;

std::string keyof(int i) {
  char key[8];
  std::snprintf(key, sizeof key, "k%03d", (i * 7919) % 1000);   // not in block order
  return key;
}

bool deleted(int i) { return i % 5 == 4; }

struct Database {
  std::vector<Fields> records;   // in block order, deleted ones included
  std::vector<int> gone;         // their numbers
  std::vector<Fields> live;      // in key order
  std::vector<int> liveblocks;   // the block numbers, in key order
};

Database database() {
  Database d;
  for (int i = 0; i < kBlocks; ++i) {
    d.records.push_back({keyof(i), std::to_string(i)});
    if (deleted(i)) d.gone.push_back(i);
  }
  std::vector<int> order;
  for (int i = 0; i < kBlocks; ++i)
    if (!deleted(i)) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return keyof(a) < keyof(b); });
  for (int i : order) {
    d.live.push_back(d.records[static_cast<size_t>(i)]);
    d.liveblocks.push_back(i + 1);
  }
  return d;
}

std::string packedfile(const Database& d) {
  std::string bytes = headerblock("T", kNames, static_cast<int>(d.live.size()),
                                  static_cast<int>(d.live.size()) + 1);
  for (int i = 0; i < kBlocks; ++i)
    if (!deleted(i)) bytes += recordblock(d.records[static_cast<size_t>(i)]);
  return bytes;
}

std::string salvagefile(const Database& d) {
  std::string bytes;
  for (int i : d.gone) bytes += recordblock(d.records[static_cast<size_t>(i)], true);
  return bytes;
}

// The file after "City" is inserted behind the last field.
std::string widenedfile(const Database& d) {
  std::string bytes =
      headerblock("T", {"Name", "Phone", "City"}, static_cast<int>(d.live.size()), kBlocks + 1);
  for (int i = 0; i < kBlocks; ++i) {
    Fields f = d.records[static_cast<size_t>(i)];
    f.push_back("");
    bytes += recordblock(f, deleted(i));
  }
  return bytes;
}

// The index file of the live records: key (first 29 bytes of the block,
// lower-cased), a zero byte, the block number, low byte first.
std::string indexfile(const Database& d) {
  std::string bytes;
  for (size_t k = 0; k < d.live.size(); ++k) {
    std::string key = recordblock(d.live[k]).substr(0, 29);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bytes += key + '\0' + static_cast<char>(d.liveblocks[k] & 0xFF) +
             static_cast<char>(d.liveblocks[k] >> 8);
  }
  return bytes;
}

const std::string kDefaultOpts("\xFF\x00\x00\xFF\x3B", 5);
const std::string kExpertOpts("\xFF\xFF\x00\xFF\x3B", 5);

// ---- planted at the names of working files ------------------------------------

enum class Work { pack, structure, closing, view, options };

struct WorkingFile {
  const char* command;
  Work work;
  const char* name;        // where the file is planted
  const char* trigger;     // planted again before every opening of this name
  bool beforestart;        // planted before the program starts, too
  WalkScript script;
  std::string refusedkeys;   // the command's keys when a directory stops it (empty: the same)
  const char* refusal;     // what a directory at the name makes it say (null: nothing)
  bool directorystops;     // a directory at the name keeps the command from writing
};

const WorkingFile kWorkingFiles[] = {
    {"pack", Work::pack, "T.db$", "T.db$", true, {kPrelude, "Esc d p p Enter", kFinish}, "",
     "Cannot create copy file", true},
    {"pack", Work::pack, "_DELETED", "_DELETED", true, {kPrelude, "Esc d p p Enter", kFinish}, "",
     "Cannot create _DELETED database", true},
    {"field insertion", Work::structure, "T.db$", "T.db$", true,
     {kPrelude, "Esc d e i Down Down Enter \"City\" Enter Esc", kFinish},
     "Esc d e i Down Down Enter \"City\" Enter Esc Esc", "Cannot create copy file", true},
    {"closing", Work::closing, "T.x$", "T.x$", true, {kPrelude, "Esc c", "q"}, "", nullptr, true},
    // Met only at closing: the opening removed whatever stood at the name.
    {"closing", Work::closing, "T.x", "T.x$", false, {kPrelude, "Esc c", "q"}, "", nullptr, true},
    {"limited view", Work::view, "_NDXCOPY", "_NDXCOPY", true,
     {kPrelude, "Space Space l Down l", kFinish}, "", nullptr, false},
    {"options", Work::options, "KIMO-OPTS$", "KIMO-OPTS$", true, {kPrelude, "o e", kFinish}, "",
     nullptr, true},
    {"options", Work::options, "KIMO-OPTS", "KIMO-OPTS$", true, {kPrelude, "o e", kFinish}, "",
     nullptr, true},
};

constexpr const char* kWorkingNames[] = {"T.db$", "_DELETED", "T.x$", "T.x", "_NDXCOPY",
                                         "KIMO-OPTS$", "KIMO-OPTS"};

struct PlantCase {
  const WorkingFile* file;
  Plant plant;
};

std::vector<PlantCase> plantcases() {
  std::vector<PlantCase> out;
  for (const WorkingFile& f : kWorkingFiles)
    for (Plant p : kPlants) out.push_back({&f, p});
  return out;
}

void PrintTo(const PlantCase& c, std::ostream* os) {
  *os << c.file->command << " with " << plantname(c.plant) << " at " << c.file->name;
}

// Failure messages shown but the one expected.
std::string othermessages(const WalkInChild& run, const char* expected) {
  std::string out;
  for (const std::string& m : failuremessages())
    if ((!expected || m != expected) && run.shown(m)) out += "\"" + m + "\" ";
  return out;
}

class PlantedWorkingFile : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantedWorkingFile, IsNeverWrittenThroughAndTheDatabaseStaysWhole) {
  const WorkingFile& f = *GetParam().file;
  const Plant p = GetParam().plant;
  TempDir dir;
  const Database d = database();
  writedatabase("T", kNames, d.records, d.gone);
  const std::string original = readfile("T.db");
  writefile(kTarget, kTargetBytes);
  writefile(kOther, kOtherBytes);
  if (f.name != std::string("KIMO-OPTS")) writefile("KIMO-OPTS", kDefaultOpts);
  if (f.beforestart) plant(p, f.name);
  const std::string name = f.name;
  const std::string trigger = f.trigger;
  FaultPlan replant = [=](FileOp op, long, const char* opened) {
    if (op == FileOp::open && opened && trigger == opened) plant(p, name);
    return Fault::none;
  };
  const bool stopped = p == Plant::directory && f.directorystops;
  WalkScript script = f.script;
  if (p == Plant::directory && !f.refusedkeys.empty()) script.command = f.refusedkeys;

  WalkInChild run = walkinchild(script, kSeconds, {}, replant);
  ASSERT_TRUE(run.finished) << "the run hangs";
  EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << run.describe();
  const char* message = p == Plant::directory ? f.refusal : nullptr;
  if (message) {
    EXPECT_TRUE(run.shown(message)) << run.describe();
  }
  EXPECT_EQ(othermessages(run, message), "");

  // Nothing was written through the plant.
  EXPECT_EQ(contents(kTarget), kTargetBytes);
  EXPECT_EQ(contents(kOther), kOtherBytes);
  if (p == Plant::directory) {
    EXPECT_EQ(contents(name + "/" + kKept), kKept) << "the directory stays as it was";
  }
  for (const char* scratch : {"T.db$", "T.x$", "KIMO-OPTS$"}) {
    if (scratch != name || p != Plant::directory) {
      EXPECT_FALSE(exists(scratch)) << scratch << " left behind";
    }
  }

  // What the command wrote, byte for byte.
  std::vector<Fields> want = d.live;
  switch (f.work) {
    case Work::pack:
      EXPECT_EQ(contents("T.db"), stopped ? original : packedfile(d));
      if (!stopped) {
        EXPECT_EQ(contents("_DELETED"), salvagefile(d));
      } else if (name != "_DELETED") {
        EXPECT_FALSE(exists("_DELETED"));
      }
      break;
    case Work::structure:
      EXPECT_EQ(contents("T.db"), stopped ? original : widenedfile(d));
      if (!stopped)
        for (Fields& r : want) r.push_back("");
      break;
    case Work::closing:
      EXPECT_EQ(contents("T.db"), original);
      if (stopped) {
        EXPECT_FALSE(isregular("T.x")) << "an index file written all the same";
      } else {
        EXPECT_TRUE(isregular("T.x"));
        EXPECT_EQ(contents("T.x"), indexfile(d));
      }
      break;
    case Work::view:
      EXPECT_EQ(contents("T.db"), original);
      if (p != Plant::directory) {
        EXPECT_FALSE(exists("_NDXCOPY"));
      }
      break;
    case Work::options:
      EXPECT_EQ(contents("T.db"), original);
      if (!stopped) {
        EXPECT_TRUE(isregular("KIMO-OPTS"));
        // A hard link at the name was read as the settings at the start.
        bool readlink = name == "KIMO-OPTS" && p == Plant::hardlink;
        EXPECT_EQ(contents("KIMO-OPTS"), readlink ? std::string("\xFF\xFF\x00\xFF\x07", 5) : kExpertOpts);
      } else if (name != "KIMO-OPTS") {
        EXPECT_EQ(contents("KIMO-OPTS"), kDefaultOpts);
      }
      break;
  }

  // Only a planted directory may stand where the program makes its files;
  // every other plant is gone, replaced by the program's own file or removed.
  for (const char* w : kWorkingNames) {
    if (!exists(w) || isregular(w)) continue;
    if (w != name || p != Plant::directory) ADD_FAILURE() << w << " is not a plain file";
    std::error_code ec;
    std::filesystem::remove_all(w, ec);
  }

  // The database opens whole: every record, in key order.
  Reopened r = reopen("T");
  EXPECT_GE(r.code, 0) << "opening afterwards";
  EXPECT_EQ(r.broken, "");
  EXPECT_EQ(r.diskcheck, "");
  EXPECT_TRUE(r.records == want) << showrecords(r.records);
}

std::string plantcasename(const ::testing::TestParamInfo<PlantCase>& info) {
  std::string out = std::string(info.param.file->command) + "_" + info.param.file->name + "_" +
                    plantname(info.param.plant);
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return out;
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedWorkingFile, ::testing::ValuesIn(plantcases()),
                         plantcasename);

// ---- a FIFO or a device at the name of a user's file ---------------------------

enum class Odd { fifo, device };

void PrintTo(Odd o, std::ostream* os) { *os << (o == Odd::fifo ? "a FIFO" : "a link to a device"); }

struct UserFile {
  const char* what;
  const char* name;
  bool withdatabase;
  WalkScript script;
  const char* refusal;
};

const UserFile kUserFiles[] = {
    {"data file", "T.db", false, {"Enter", "o \"T\" Enter Esc", "q"}, "Could not open file"},
    {"template of a report", "r.tp", true,
     {std::string(kPrelude) + " Space", "Esc r r \"r\" Enter Esc", kFinish}, "Could not open file"},
    {"template to edit", "r.tp", true, {kPrelude, "Esc r e \"r\" Enter Esc", kFinish},
     "Could not open file"},
    {"CSL file to import", "in.csl", false, {"Enter", "i \"in.csl\" Enter Esc", "q"},
     "Could not open file"},
    {"CSL file to merge", "in.csl", true, {kPrelude, "Esc d m m \"in.csl\" Enter Esc", kFinish},
     "Could not open file"},
    {"database hot list", "HOTLIST", false, {"Enter", "h Esc", "q"},
     "No entries found in the hotlist"},
    {"template hot list", "HOTLIST.tps", true,
     {std::string(kPrelude) + " Space", "Esc r h Esc", kFinish}, "No entries found in the hotlist"},
};

class OddUserFile : public ::testing::TestWithParam<std::tuple<int, Odd>> {};

// The device is reached through a link, as a user's file may be one:
// /dev/zero gives bytes for ever, so a reader that took it would never end.
TEST_P(OddUserFile, IsRefusedWithoutAHang) {
  const UserFile& u = kUserFiles[std::get<0>(GetParam())];
  const Odd odd = std::get<1>(GetParam());
  TempDir dir;
  writefile("KIMO-OPTS", kDefaultOpts);
  std::string original;
  if (u.withdatabase) {
    writedatabase("T", kNames, {{"Baker", "1"}, {"Adams", "2"}});
    original = readfile("T.db");
  }
  if (odd == Odd::fifo) {
    ASSERT_EQ(mkfifo(u.name, 0600), 0);
  } else {
    ASSERT_EQ(symlink("/dev/zero", u.name), 0);
  }
  // The records are followed through "T.db" only where it is a file.
  WalkInChild run = walkinchild(u.script, kSeconds, {}, {}, u.withdatabase ? "T" : "none");
  ASSERT_TRUE(run.finished) << "the run hangs";
  EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << run.describe();
  EXPECT_TRUE(run.shown(u.refusal)) << run.describe();
  EXPECT_EQ(othermessages(run, u.refusal), "");
  struct stat st;
  ASSERT_EQ(lstat(u.name, &st), 0);
  EXPECT_TRUE(odd == Odd::fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << "left as it was";
  if (u.withdatabase) {
    EXPECT_EQ(contents("T.db"), original);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddUserFile,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kUserFiles))),
                       ::testing::Values(Odd::fifo, Odd::device)),
    [](const auto& info) {
      std::string out = std::string(kUserFiles[std::get<0>(info.param)].what) +
                        (std::get<1>(info.param) == Odd::fifo ? "_FIFO" : "_device");
      for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return out;
    });

// ---- a data file that is a symbolic link ----------------------------------------

// The data file lives in another folder and the database's name is a link
// to it: a pack and a field insertion replace the file the link leads to,
// and the link stays a link.
TEST(LinkedDataFile, StaysALinkThroughAPackAndAFieldInsertion) {
  struct Case {
    const char* command;
    std::string keys;
    std::string data;   // the linked file afterwards
    std::vector<Fields> records;   // in key order
  };
  const Case cases[] = {
      {"pack", "Esc d p p Enter",
       headerblock("T", kNames, 3, 4) + recordblock({"Baker", "1"}) + recordblock({"Adams", "2"}) +
           recordblock({"Clark", "3"}),
       {{"Adams", "2"}, {"Baker", "1"}, {"Clark", "3"}}},
      {"field insertion", "Esc d e i Down Down Enter \"City\" Enter Esc",
       headerblock("T", {"Name", "Phone", "City"}, 3, 5) + recordblock({"Baker", "1", ""}) +
           recordblock({"Old", "9", ""}, true) + recordblock({"Adams", "2", ""}) +
           recordblock({"Clark", "3", ""}),
       {{"Adams", "2", ""}, {"Baker", "1", ""}, {"Clark", "3", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir dir;
    writefile("KIMO-OPTS", kDefaultOpts);
    writedatabase("T", kNames, {{"Baker", "1"}, {"Old", "9"}, {"Adams", "2"}, {"Clark", "3"}}, {1});
    ASSERT_EQ(mkdir("store", 0755), 0);
    ASSERT_EQ(std::rename("T.db", "store/T.db"), 0);
    ASSERT_EQ(symlink("store/T.db", "T.db"), 0);
    WalkRun run = walk({kPrelude, c.keys, kFinish}, {}, "T");
    EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << describe(run);
    char link[64] = {};
    ASSERT_GT(readlink("T.db", link, sizeof link - 1), 0) << "the link is gone";
    EXPECT_STREQ(link, "store/T.db");
    EXPECT_TRUE(isregular("store/T.db"));
    EXPECT_EQ(contents("store/T.db"), c.data);
    EXPECT_FALSE(exists("store/T.db$"));
    EXPECT_FALSE(exists("T.db$"));
    Reopened r = reopen("T");
    EXPECT_GE(r.code, 0);
    EXPECT_EQ(r.broken, "");
    EXPECT_TRUE(r.records == c.records) << showrecords(r.records);
    EXPECT_TRUE(islink("T.db"));
  }
}

// A link planted by another user could lead the program's writes, cuts and
// renames anywhere: only a link of the user's own or of root's is
// followed. Any other is refused as a name that leads out of the folder
// is: "Could not open file", and nothing is read or changed.
TEST(LinkedDataFile, ALinkOfAnotherUserIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  struct Case {
    const char* what;
    long owner;
    bool followed;
  };
  const Case cases[] = {
      {"root's own link", 0, true},
      {"nobody's link", kNobody, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    writedatabase("T", kNames, {{"Baker", "1"}});
    ASSERT_EQ(mkdir("store", 0755), 0);
    ASSERT_EQ(std::rename("T.db", "store/T.db"), 0);
    ASSERT_EQ(symlink("store/T.db", "T.db"), 0);
    ASSERT_EQ(lchown("T.db", static_cast<uid_t>(c.owner), static_cast<gid_t>(c.owner)), 0);
    const std::string before = contents("store/T.db");
    runwith("", [&] {
      int opened = dbopen("T");
      EXPECT_EQ(opened >= 0, c.followed) << opened;
      if (!c.followed) {
        EXPECT_EQ(opened, kErrOpen);
        EXPECT_EQ(db.openproblem, "a symbolic link that belongs to another user, not followed");
        EXPECT_EQ(dbopenreading("T"), kErrOpen) << "not for reading either";
        std::string names = "Name\n" + std::string(1019, '-');
        EXPECT_EQ(dbcreate("T", names.c_str(), 1), kErrCreate) << "nor to be emptied";
      }
      if (opened >= 0) dbclose();
    });
    EXPECT_EQ(contents("store/T.db"), before);
    EXPECT_TRUE(islink("T.db"));
  }
}

}  // namespace
}  // namespace kimo
