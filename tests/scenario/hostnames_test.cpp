// File names made from titles, the way a user meets them in a UTF-8 locale
// and in the C locale: a new database and its index, an old database whose
// files carry the stored code page 437 bytes (through adding, packing and a
// field change), templates, CSL and export files, and the database hot list.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/csl.h"
#include "maint/dbmenu.h"
#include "report/reportmenu.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "support/scripts.h"
#include "terminal/osfiles.h"

namespace kimo {
namespace {

using namespace kimo::testing;

const std::string kMuller = "M\x81" "ller";   // the title as typed: code page 437
const std::string kMullerUtf8 = "Müller";

// The files of the current folder, byte for byte.
std::set<std::string> folder() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename());
  return names;
}

// The records of a data file, live ones, in block order.
std::vector<Fields> stored(const std::string& datafile, int fields) {
  return liverecords(datafile, fields);
}

// Where the title's files are expected in each host encoding.
struct Host {
  const char* what;
  const char* locale;
  const char* forced;    // KIMO_CHARSET, or null
  std::string title;     // the title part of the file names
};

const Host kHosts[] = {
    {"UTF-8 locale", "C.UTF-8", nullptr, kMullerUtf8},
    {"C locale, UTF-8 as well", "C", nullptr, kMullerUtf8},
    {"KIMO_CHARSET=cp437", "C.UTF-8", "cp437", kMuller},
    {"KIMO_CHARSET=utf-8", "C", "utf-8", kMullerUtf8},
};

TEST(HostNames, ANewDatabaseIsNamedInTheHostEncodingAndOpensByItsTitle) {
  for (const Host& h : kHosts) {
    SCOPED_TRACE(h.what);
    TempDir dir;
    HostLocale host(h.locale, h.forced);
    // Create with one field, add a record, close, quit.
    RunResult r = runprogram("Enter n " + typed(kMuller) + " Enter \"Name\" Enter Esc Ins " +
                             typed("Adams") + " Esc Esc c q");
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_EQ(folder(), (std::set<std::string>{"KIMO-OPTS", h.title + ".db", h.title + ".x"}));
    std::string data = readfile(h.title + ".db");
    ASSERT_EQ(data.size(), 2048u);
    EXPECT_EQ(data.substr(0, 1024), headerblock(kMuller, {"Name"}, 1, 2))
        << "the title line keeps the typed bytes";
    EXPECT_EQ(data.substr(1024), recordblock({"Adams"}));

    // Opened again by the title typed: the index file is taken away while
    // the database is open and is there again after closing.
    RunResult open = runprogram("Enter o " + typed(kMuller) + " Enter");
    EXPECT_TRUE(open.scriptdone);
    EXPECT_GE(db.dbfile, 0);
    EXPECT_STREQ(db.dbtitle, kMuller.c_str());
    EXPECT_EQ(db.reccount, 1);
    EXPECT_FALSE(exists(h.title + ".x"));
    RunResult closed = runprogram("Enter o " + typed(kMuller) + " Enter Esc c q");
    EXPECT_TRUE(closed.ended);
    EXPECT_EQ(folder(), (std::set<std::string>{"KIMO-OPTS", h.title + ".db", h.title + ".x"}));
  }
}

// A database made before names followed the locale has the stored bytes as
// its name. It opens by its title in a UTF-8 locale, and every file the
// program makes for it (index, copy file of a pack or a field change) takes
// the same form, so that no second set of names appears beside it.
TEST(HostNames, AnOldDatabaseOfTheStoredBytesKeepsItsNames) {
  TempDir dir;
  writedatabase(kMuller, {"Name"}, {{"Baker"}, {"Adams"}});
  RunResult indexed = runprogram("Enter o " + typed(kMuller) + " Enter Esc c q");
  ASSERT_TRUE(indexed.ended);
  ASSERT_TRUE(exists(kMuller + ".x"));
  const std::set<std::string> oldnames = {"KIMO-OPTS", kMuller + ".db", kMuller + ".x"};

  HostLocale host("C.UTF-8");
  // Creating a database of the same title finds the old one.
  runprogram("Enter n " + typed(kMuller) + " Enter");
  EXPECT_NE(dump().find("A database with the given name already exists"), std::string::npos)
      << dump();

  // Add a record, pack, insert a field, close.
  RunResult r = runprogram("Enter o " + typed(kMuller) + " Enter Ins " + typed("Clark") +
                           " Esc Esc d p p Enter Esc d e i Down Enter \"Fax\" Enter Esc Esc c q");
  EXPECT_TRUE(r.ended) << dump();
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_EQ(folder(), oldnames);
  EXPECT_EQ(readfile(kMuller + ".db").substr(0, 1024), headerblock(kMuller, {"Name", "Fax"}, 3, 4));
  EXPECT_EQ(stored(kMuller + ".db", 2),
            (std::vector<Fields>{{"Baker", ""}, {"Adams", ""}, {"Clark", ""}}));

  // Opened once more, it has its three records from its own index.
  RunResult again = runprogram("Enter o " + typed(kMuller) + " Enter");
  EXPECT_TRUE(again.scriptdone);
  EXPECT_EQ(db.reccount, 3);
  EXPECT_FALSE(exists(kMuller + ".x"));
  runprogram("Enter o " + typed(kMuller) + " Enter Esc c q");
  EXPECT_EQ(folder(), oldnames);
}

// Names typed for templates, CSL imports and merges and exports take the
// same form as database names.
TEST(HostNames, TemplateCslAndExportFilesAreNamedInTheHostEncoding) {
  struct Command {
    const char* what;
    std::string answer;            // the name typed, {} standing for the title
    const char* after;             // the keys that end the command
    std::function<void()> run;     // with "Cards" open for the commands that need it
    std::string created;           // the file made from it
  };
  auto named = [](std::string pattern, const std::string& title) {
    return pattern.replace(pattern.find("{}"), 2, title);
  };
  auto withcards = [](const std::function<void()>& command) {
    return [command] {
      ASSERT_GE(dbopen("Cards"), 0);
      settags(1);
      command();
      dbclose();
    };
  };
  const Command commands[] = {
      {"new template", "{}", "Esc", [] { newtemplate(); }, "{}.tp"},   // Esc leaves the editor
      {"CSL export", "{}.csl", "Enter", withcards(exportcsl), "{}.csl"},   // no header
  };
  for (const Host& h : kHosts) {
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(h.what) + ", " + c.what);
      TempDir dir;
      HostLocale host(h.locale, h.forced);
      writedatabase("Cards", {"Name"}, {{"Adams"}});
      RunResult r = runwith(typed(named(c.answer, kMuller)) + " Enter " + c.after, c.run);
      EXPECT_FALSE(r.scriptdone);
      EXPECT_EQ(r.keysleft, 0u);
      EXPECT_TRUE(exists(named(c.created, h.title))) << dump();
      EXPECT_EQ(folder().count(named(c.created, h.title == kMuller ? kMullerUtf8 : kMuller)), 0u);
    }
  }
  // Import and merge read the file of the name typed.
  for (const Host& h : kHosts) {
    SCOPED_TRACE(h.what);
    TempDir dir;
    HostLocale host(h.locale, h.forced);
    writefile(h.title + ".csl", "\"Name\"\n\"Smith\"\n\"Adams\"\n");
    int imported = 0;
    runwith(typed(kMuller + ".csl") + " Enter \"Cards\" Enter Enter",
            [&] { imported = importcsl(); });
    EXPECT_EQ(imported, 1) << dump();
    EXPECT_EQ(stored("Cards.db", 1), (std::vector<Fields>{{"Smith"}, {"Adams"}}));
    writefile(h.title + ".csl", "\"Clark\"\n");
    runwith("Enter " + typed(kMuller + ".csl") + " Enter Enter", [] {
      ASSERT_GE(dbopen("Cards"), 0);
      mergecsl();
      dbclose();
    });
    EXPECT_EQ(stored("Cards.db", 1), (std::vector<Fields>{{"Smith"}, {"Adams"}, {"Clark"}}));
  }
}

// The database hot list: a UTF-8 line names a database by its title in
// code page 437, whichever form its file has; a list of the stored bytes
// works as before.
TEST(HostNames, TheDatabaseHotListOpensByTheTitleItNames) {
  struct Case {
    const char* what;
    const char* locale;
    std::string hotlist;
    std::string datafile;
    std::string title;   // db.dbtitle once open
  };
  const Case cases[] = {
      {"UTF-8 line, host-form file", "C.UTF-8", "Müller.db\n", "Müller.db", kMuller},
      {"UTF-8 line, old file", "C.UTF-8", "Müller.db\n", kMuller + ".db", kMuller},
      {"stored bytes, old file", "C.UTF-8", kMuller + ".db\r\n", kMuller + ".db", kMuller},
      {"stored bytes, host-form file", "C.UTF-8", kMuller + ".db\n", "Müller.db", kMuller},
      {"C locale, stored bytes", "C", kMuller + ".db\n", kMuller + ".db", kMuller},
      {"C locale, UTF-8 line", "C", "Müller.db\n", "Müller.db", kMuller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    HostLocale host(c.locale);
    writefile("HOTLIST", c.hotlist);
    writefile(c.datafile, headerblock(c.title, {"Name"}, 1, 2) + recordblock({"Adams"}));
    RunResult r = runprogram("Enter h Enter");
    EXPECT_TRUE(r.scriptdone);
    ASSERT_GE(db.dbfile, 0) << dump();
    EXPECT_STREQ(db.dbtitle, c.title.c_str());
    EXPECT_EQ(db.reccount, 1);
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }
}

}  // namespace
}  // namespace kimo
