// A database that cannot be written: its folder on a read-only mount, its
// data file on one, or its data file without write permission for the
// user who runs the program. It opens for reading with the notice; every
// command that only reads works (browsing, selection, quick locate, the
// limited view, looking at a record, a report and an export to files in
// another folder); every command that would change it says so; and
// nothing of the folder is written.
//
// Mounting needs root (skipped otherwise). Root is not held back by the
// mode bits, so the run on a file without write permission goes in a child
// that runs as the unprivileged user "nobody".
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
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
// The notice is closed with the prelude's last key.
constexpr const char* kPrelude = "Enter o \"T\" Enter Esc";
constexpr const char* kFinish = "Esc c q";
const Fields kNames = {"Name", "Phone"};

// The centred error box of the 80 by 25 layout: its text on row 12.
constexpr int kBoxRow = 12;
int boxcolumn(const std::string& text) { return 39 - (static_cast<int>(text.size()) + 6) / 2 + 3; }

size_t keycount(const std::string& script) { return keys(script).size(); }

// The names of a folder with what each holds: a plain file's bytes, or
// what kind of entry it is.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string name = e.path().filename();
    if (e.is_symlink()) out[name] = "(link)";
    else if (e.is_regular_file()) out[name] = readfile(e.path());
    else out[name] = "(other)";
  }
  return out;
}

// The folder of the database, as a closed database leaves it: the data
// file, its index file, the settings, a template with its hot list and a
// CSL file.
void fillfolder(const std::string& folder) {
  std::string back = std::filesystem::current_path();
  std::filesystem::create_directory(folder);
  std::filesystem::current_path(folder);
  writefile("KIMO-OPTS", std::string("\xFF\x00\x00\xFF\x3B", 5));
  writedatabase("T", kNames, {{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}});
  walk({"Enter o \"T\" Enter", "", kFinish}, {}, "T");
  Fields lines(16);
  lines[0] = "%1 %2\\n";
  writefile("r.tp", recordblock(lines));
  writefile("HOTLIST.tps", "r.tp\n");
  writefile("in.csl", "\"Dunn\",\"4\"\n");
  std::filesystem::current_path(back);
}

// A read-only bind mount of a folder or a file over a name, undone (after
// leaving it) when the object goes.
class ReadOnlyMount {
 public:
  ReadOnlyMount(const std::string& source, const std::string& at) : at_(at) {
    if (mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::string("mount --bind: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      why_ = std::string("remount read-only: ") + std::strerror(errno);
  }
  ~ReadOnlyMount() {
    if (!mounted_) return;
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    if (umount2(at_.c_str(), 0) != 0) umount2(at_.c_str(), MNT_DETACH);
  }
  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
  bool ready() const { return mounted_ && why_.empty(); }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  std::string why_;
  bool mounted_ = false;
};

// ---- the commands --------------------------------------------------------

struct Command {
  const char* what;
  std::string keys;   // from the browser, with the notice closed
  // The check of the run; n is the number of the key read at the first
  // key of the command, end at the first key after it, top the folder
  // above the database's.
  std::function<void(const WalkInChild& run, size_t n, size_t end, const std::string& top)> check;
};

// The browser's status line on the first record.
const std::string kStatusLine =
    "           T                                        __1 / __3 (__0)             ";

// The status line's counts from column 52: current, records, tagged.
std::string counts(const WalkInChild& run, size_t n) { return run.text(n, 52, 23, 15); }

// A command that would change the database: its one key (or the keys to
// reach it) answered by the read-only box, which the Esc after closes.
Command refused(const char* what, const std::string& keys) {
  return {what, keys + " Esc", [](const WalkInChild& run, size_t, size_t end, const std::string&) {
            size_t box = end - 1;
            std::string t = kReadOnly;
            EXPECT_EQ(run.text(box, boxcolumn(t), kBoxRow, static_cast<int>(t.size())), t)
                << (box < run.screens.size() ? run.screens[box] : "");
            // The browser whole again: the box gone, the status line back.
            EXPECT_EQ(run.text(end, 0, kBoxRow, 80), std::string(80, ' ')) << run.screens[end];
            EXPECT_EQ(run.text(end, 0, 23, 80), kStatusLine) << run.screens[end];
          }};
}

const std::vector<Command>& commands() {
  static const std::vector<Command> list = {
      {"browsing", "Down Down Up",
       [](const WalkInChild& run, size_t, size_t end, const std::string&) {
         EXPECT_EQ(run.text(end, 2, 5, 5), "Adams");
         EXPECT_EQ(run.text(end, 2, 6, 5), "Baker");
         EXPECT_EQ(run.text(end, 2, 7, 5), "Clark");
         EXPECT_EQ(counts(run, end), "__2 / __3 (__0)");
       }},
      {"selection", "s \"bak\" Esc Enter",
       [](const WalkInChild& run, size_t, size_t end, const std::string&) {
         EXPECT_EQ(counts(run, end), "__1 / __3 (__1)") << run.screens[end];
         EXPECT_EQ(run.text(end, 1, 6, 1), ">") << "Baker tagged";
       }},
      {"quick locate", "/ \"cl\" Enter",
       [](const WalkInChild& run, size_t, size_t end, const std::string&) {
         EXPECT_EQ(counts(run, end), "__3 / __3 (__0)") << run.screens[end];
       }},
      {"limited view", "Space Space l l",
       [](const WalkInChild& run, size_t n, size_t, const std::string&) {
         EXPECT_EQ(run.text(n + 3, 58, 23, 9), "__2 (__0)") << run.screens[n + 3];
         EXPECT_EQ(run.text(n + 4, 58, 23, 9), "__3 (__2)") << run.screens[n + 4];
       }},
      // Looking at a record: the form shows it, and a key typed changes nothing.
      {"Enter on a record", "Down Enter x Esc",
       [](const WalkInChild& run, size_t n, size_t, const std::string&) {
         bool seen = false;
         for (int y = 0; y < 25; ++y) seen = seen || run.text(n + 2, 0, y, 80).find("Baker") != std::string::npos;
         EXPECT_TRUE(seen) << run.screens[n + 2];
         EXPECT_EQ(run.screens[n + 3], run.screens[n + 2]) << "the typed key changed the form";
         EXPECT_EQ(counts(run, n + 4), "__2 / __3 (__0)");
       }},
      {"report", "Space Esc r r \"r\" Enter s \"../rep.txt\" Enter",
       [](const WalkInChild&, size_t, size_t, const std::string& top) {
         EXPECT_EQ(readfile(top + "/rep.txt"), "Adams 2\n");
       }},
      {"report through the template hot list", "Space Esc r h Enter r s \"../rep.txt\" Enter",
       [](const WalkInChild&, size_t, size_t, const std::string& top) {
         EXPECT_EQ(readfile(top + "/rep.txt"), "Adams 2\n");
       }},
      {"export", "Space Esc d x \"../out.csl\" Enter i",
       [](const WalkInChild&, size_t, size_t, const std::string& top) {
         EXPECT_EQ(readfile(top + "/out.csl"), "\"Name\",\"Phone\"\n\"Adams\",\"2\"\n");
       }},
      refused("Ins", "Ins"),
      refused("Del", "Del"),
      refused("the main menu's insert", "Esc Enter"),
      refused("the main menu's delete", "Esc Del"),
      refused("merge", "Esc d m"),
      refused("pack", "Esc d p"),
      refused("structure editing", "Esc d e"),
  };
  return list;
}

// ---- what cannot be written ------------------------------------------------

enum class Locked { folder, datafilemount, datafilemode };

struct Kind {
  const char* name;
  Locked locked;
};

const Kind kKinds[] = {
    {"a folder on a read-only mount", Locked::folder},
    {"a data file on a read-only mount", Locked::datafilemount},
    {"a data file without write permission", Locked::datafilemode},
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class ReadOnlyDatabase : public ::testing::TestWithParam<Kind> {};

TEST_P(ReadOnlyDatabase, ReadsWorkChangesAreRefusedNothingIsWritten) {
  const Locked locked = GetParam().locked;
  TempDir top;
  std::unique_ptr<ReadOnlyMount> ro;
  std::string folder = top.path() + "/db";
  fillfolder(folder);
  std::function<std::string()> setup;
  switch (locked) {
    case Locked::folder: {
      std::string at = top.path() + "/ro";
      std::filesystem::create_directory(at);
      ro = std::make_unique<ReadOnlyMount>(folder, at);
      folder = at;
      break;
    }
    case Locked::datafilemount:
      ro = std::make_unique<ReadOnlyMount>(folder + "/T.db", folder + "/T.db");
      break;
    case Locked::datafilemode:
      for (const auto& e : std::filesystem::recursive_directory_iterator(top.path()))
        ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chown(top.path().c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(chmod((folder + "/T.db").c_str(), 0444), 0);
      setup = asnobody;
      break;
  }
  if (ro && !ro->ready()) GTEST_SKIP() << "no read-only mount (" << ro->why() << "); needs root";
  std::filesystem::current_path(folder);
  const auto before = snapshot(folder);
  ASSERT_TRUE(before.count("T.x")) << "the database was closed with its index file";

  for (const Command& c : commands()) {
    SCOPED_TRACE(c.what);
    WalkInChild run = walkinchild({kPrelude, c.keys, kFinish}, kSeconds, setup);
    if (!run.refused.empty()) GTEST_SKIP() << "cannot run as another user: " << run.refused;
    ASSERT_TRUE(run.finished) << run.describe();
    EXPECT_TRUE(run.ended && run.status == 0 && !run.fatal && !run.tailused) << run.describe();
    // The notice, before the browser.
    std::string t = kReadOnly;
    size_t notice = keycount(kPrelude) - 1;
    EXPECT_EQ(run.text(notice, boxcolumn(t), kBoxRow, static_cast<int>(t.size())), t)
        << (notice < run.screens.size() ? run.screens[notice] : "");
    // No failure but the read-only one.
    for (const std::string& m : failuremessages()) {
      if (m != kReadOnly) {
        EXPECT_FALSE(run.shown(m)) << m;
      }
    }
    c.check(run, keycount(kPrelude), keycount(kPrelude) + keycount(c.keys), top.path());
    EXPECT_EQ(snapshot(folder), before) << "the folder changed";
    std::remove((top.path() + "/rep.txt").c_str());
    std::remove((top.path() + "/out.csl").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReadOnlyDatabase, ::testing::ValuesIn(kKinds),
                         [](const auto& info) {
                           switch (info.param.locked) {
                             case Locked::folder: return std::string("Folder");
                             case Locked::datafilemount: return std::string("DataFileMount");
                             case Locked::datafilemode: return std::string("DataFileMode");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace kimo
