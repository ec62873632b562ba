// The commands that add, change and delete records, run as the real binary
// on real files: what they store, byte for byte, what they refuse and what
// they leave alone when they refuse.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

// Runs the program once per command in a child process and compares its exit status, its two
// output streams and the files it leaves with expected values. A test first sets up a temporary
// directory, since the files go by bare names such as T.db, then writes a database of known blocks
// into it and runs the command. The result is looked at from two sides: block() and readfile()
// take the raw bytes, while listing() asks the program itself to read the records back. Tests of
// refusals and dry runs compare the whole data file with a copy read before the command.
ChildRun kimo(const std::vector<std::string>& args, std::string_view input = {},
              const std::vector<std::string>& env = {}) {
  return runchild(KIMO_BINARY, args, input, env);
}

// The order counts: the first field is the key, and #1 to #3 on the command line number the fields
// in this order.
const Fields kNames = {"Name", "Phone", "City"};
// Deliberately not in key order: Smith lies in block 1, Adams in block 2 and Jones in block 3, so
// a listing by key (Adams, Jones, Smith) cannot be mistaken for one by block. Two cards have 555
// in the phone and Adams has none, which gives the --match cases something to leave out.
const std::vector<Fields> kCards = {
    {"Smith, Anna", "555-0101", "Oslo"},
    {"Adams", "", "Rome"},
    {"Jones", "555-0103", "Bern"},
};

// Three live records behind a header block: four blocks, 4096 bytes. A record's block is its index
// in kCards plus one.
void cards() { writedatabase("T", kNames, kCards); }

// The live records in key order, each as its fields joined by "|", as the
// query command lists them.
std::string listing() {
  ChildRun r = kimo({"query", "T", ""});
  std::string out;
  // An empty field shows as two bars in a row, as in "Adams||Rome". The exit status is not looked
  // at here, so a query that printed nothing comes back as an empty string and fails the caller's
  // comparison.
  for (char c : r.out) out += c == '\t' ? '|' : c;
  return out;
}

std::string block(const std::string& file, int n) {
  // Block 0 is the header and records count from 1, so block 4 is bytes 4096 to 5119. If the file
  // ends just where the block would begin, substr gives an empty string and the comparison fails;
  // a start beyond the end throws.
  return readfile(file).substr(static_cast<size_t>(n) * 1024, 1024);
}

TEST(AddCommand, AppendsTheRecordWithItsFieldsAndTheOthersEmpty) {
  TempDir dir;
  cards();
  // City is given before Name and Phone not at all: the value goes to the field named, whatever
  // the order of the arguments.
  ChildRun r = kimo({"add", "T", "City=Paris", "Name=Zed"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kimo: T.db: 1 record added\n");
  EXPECT_EQ(readfile("T.db").size(), 5u * 1024);
  EXPECT_EQ(block("T.db", 4), recordblock({"Zed", "", "Paris"}));
  // The header keeps its own counts, so an added record has to change block 0 too: from 3 live
  // records in 4 blocks to 4 in 5.
  EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock("T", kNames, 4, 5));
  EXPECT_EQ(listing(), "Adams||Rome\nJones|555-0103|Bern\nSmith, Anna|555-0101|Oslo\nZed||Paris\n");
  EXPECT_EQ(kimo({"check", "T"}).status, 0) << "the index file left matches the blocks";
}

TEST(AddCommand, FieldsByNumberAndNamesInAnyCase) {
  TempDir dir;
  cards();
  ChildRun r = kimo({"add", "T", "#1=Zed", "phone=1", "CITY=x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block("T.db", 4), recordblock({"Zed", "1", "x"}));
}

// A line feed ends each field in the stored block, so one inside a value would split it in two.
// The command still succeeds with status 0; the message is how the user learns that the value was
// altered.
TEST(AddCommand, ALineFeedIsStoredAsABlankAndNamed) {
  TempDir dir;
  cards();
  ChildRun r = kimo({"add", "T", "Name=Zed", "City=Two\nlines"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(block("T.db", 4), recordblock({"Zed", "", "Two lines"}));
  EXPECT_NE(r.err.find("kimo: City: \"Two\\nlines\" stored as \"Two lines\"\n"), std::string::npos)
      << r.err;
}

// Status 2 goes with arguments the command cannot use, status 1 with a well-formed command that
// the database or the record size rules out.
TEST(AddCommand, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;   // a line of standard error
  };
  // Each field takes its bytes and a line feed: "x" makes 2, the empty Phone 1 and City 1101,
  // together the 1104 bytes of the message.
  const std::string toolong(1100, 'x');
  const Case cases[] = {
      {"a record held already", {"add", "T", "Name=Adams", "City=Rome"}, 1,
       "kimo: T.db: Key collision! Record discarded"},
      {"no key", {"add", "T", "City=Rome"}, 2, "kimo: add: the key field Name wants a value (Name=...)"},
      {"an unknown field", {"add", "T", "Name=x", "Town=y"}, 2,
       "kimo: add: no field 'Town' in T.db (its fields: Name, Phone, City)"},
      {"a field number too big", {"add", "T", "Name=x", "#4=y"}, 2,
       "kimo: add: no field '#4' in T.db (its fields: Name, Phone, City)"},
      {"no equals sign", {"add", "T", "Name"}, 2, "kimo: add: 'Name' is not FIELD=VALUE"},
      {"a record too long", {"add", "T", "Name=x", "City=" + toolong}, 1,
       "kimo: T.db: the record would hold 1104 bytes, 1022 fit: nothing added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory and database for each case, so that no case sees what an earlier one left.
    TempDir dir;
    cards();
    std::string before = readfile("T.db");
    ChildRun r = kimo(c.args);
    EXPECT_EQ(r.status, c.status);
    // The line feed added to the message makes it match up to the end of its line, while other
    // lines, such as a usage hint, may stand around it.
    EXPECT_NE(r.err.find(std::string(c.message) + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(readfile("T.db"), before);
  }
}

TEST(SetCommand, ChangesTheNamedFieldsOfTheRecordsTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* told;
    const char* after;
  };
  // The counts tell the ways of choosing apart. "o" occurs in Oslo and Rome but also in the name
  // Jones, so without --field City three records would change instead of two. The last case
  // changes the key itself, and the record has to appear at its new place, after Smith.
  const Case cases[] = {
      {"by key, A to Z folded", {"set", "T", "--key", "JONES", "City=Basel"},
       "kimo: T.db: 1 record changed\n",
       "Adams||Rome\nJones|555-0103|Basel\nSmith, Anna|555-0101|Oslo\n"},
      {"by text", {"set", "T", "--match", "555", "Phone=none"}, "kimo: T.db: 2 records changed\n",
       "Adams||Rome\nJones|none|Bern\nSmith, Anna|none|Oslo\n"},
      {"by text in one field", {"set", "T", "--match", "o", "--field", "City", "Phone=o"},
       "kimo: T.db: 2 records changed\n", "Adams|o|Rome\nJones|555-0103|Bern\nSmith, Anna|o|Oslo\n"},
      {"every record", {"set", "T", "--all", "City=X"}, "kimo: T.db: 3 records changed\n",
       "Adams||X\nJones|555-0103|X\nSmith, Anna|555-0101|X\n"},
      {"a changed key moves the record", {"set", "T", "--key", "adams", "Name=Zeta"},
       "kimo: T.db: 1 record changed\n",
       "Jones|555-0103|Bern\nSmith, Anna|555-0101|Oslo\nZeta||Rome\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    cards();
    ChildRun r = kimo(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.told);
    EXPECT_EQ(listing(), c.after);
    // The key order is kept in an index file beside the data, so a change of key that reached only
    // one of the two would show here.
    EXPECT_EQ(kimo({"check", "T"}).status, 0);
  }
}

TEST(SetCommand, ADryRunListsTheChangesAndChangesNothing) {
  TempDir dir;
  cards();
  std::string before = readfile("T.db");
  ChildRun r = kimo({"set", "T", "--match", "555", "-n", "Phone=none"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The list is in key order, Jones before Smith, though Smith's block comes first. It goes to
  // standard output and the summary to standard error.
  EXPECT_EQ(r.out,
            "Jones: Phone: \"555-0103\" -> \"none\"\n"
            "Smith, Anna: Phone: \"555-0101\" -> \"none\"\n");
  EXPECT_EQ(r.err, "kimo: T.db: 2 records would change (nothing changed)\n");
  EXPECT_EQ(readfile("T.db"), before);
}

TEST(SetCommand, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // The collision cases set all three fields, so that the records become equal throughout: Jones
  // turns into Adams with no phone in Rome, which block 2 holds already, and --all makes three
  // equal records out of different ones. The second has no unchanged record to collide with, so
  // the changed ones must be compared with each other.
  const Case cases[] = {
      {"no record matches", {"set", "T", "--key", "nobody", "City=x"}, 1,
       "kimo: T.db: no record matches: nothing changed"},
      {"a collision with another record", {"set", "T", "--key", "jones", "Name=Adams", "Phone=", "City=Rome"},
       1, "kimo: T.db: \"Adams\" would collide with \"Adams\""},
      {"two changed records colliding", {"set", "T", "--all", "Name=Same", "Phone=", "City="}, 1,
       "kimo: T.db: key collision: nothing changed"},
      {"no records chosen", {"set", "T", "City=x"}, 2,
       "kimo: set: say which records: --match TEXT, --key KEY or --all"},
      {"two ways of choosing", {"set", "T", "--all", "--key", "x", "City=x"}, 2,
       "kimo: set: --match, --key and --all exclude each other"},
      {"an empty text", {"set", "T", "--match", "", "City=x"}, 2,
       "kimo: set: --match wants a text (--all takes every record)"},
      {"--field without --match", {"set", "T", "--all", "--field", "City", "City=x"}, 2,
       "kimo: set: --field goes with --match"},
      {"nothing to set", {"set", "T", "--all"}, 2, "kimo: set: missing FIELD=VALUE"},
      {"an unknown field", {"set", "T", "--all", "Town=x"}, 2,
       "kimo: set: no field 'Town' in T.db (its fields: Name, Phone, City)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    cards();
    std::string before = readfile("T.db");
    ChildRun r = kimo(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(std::string(c.message) + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(readfile("T.db"), before);
  }
}

TEST(DeleteCommand, MarksTheRecordsDeletedInTheirBlocks) {
  TempDir dir;
  cards();
  ChildRun r = kimo({"delete", "T", "--match", "555"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kimo: T.db: 2 records deleted\n");
  // Deleting only marks the block: the fields stay readable in it, which is what undelete and pack
  // work from.
  EXPECT_EQ(block("T.db", 1), recordblock(kCards[0], true));
  EXPECT_EQ(block("T.db", 2), recordblock(kCards[1]));
  EXPECT_EQ(block("T.db", 3), recordblock(kCards[2], true));
  // The live count falls from 3 to 1, but the file keeps its 4 blocks until a pack.
  EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock("T", kNames, 1, 4));
  EXPECT_EQ(listing(), "Adams||Rome\n");
  EXPECT_EQ(kimo({"check", "T"}).status, 0);
}

TEST(DeleteCommand, ADryRunAndARefusalChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  };
  // Both outputs are compared whole here, so a refusal must also print nothing to standard output,
  // and the usage hint comes only with status 2.
  const Case cases[] = {
      {{"delete", "T", "--match", "555", "--dry-run"}, 0, "Jones\nSmith, Anna\n",
       "kimo: T.db: 2 records would be deleted (nothing deleted)\n"},
      {{"delete", "T", "--key", "nobody"}, 1, "", "kimo: T.db: no record matches: nothing deleted\n"},
      {{"delete", "T"}, 2, "",
       "kimo: delete: say which records: --match TEXT, --key KEY or --all\n"
       "Try 'kimo delete --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    cards();
    std::string before = readfile("T.db");
    ChildRun r = kimo(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(readfile("T.db"), before);
  }
}

TEST(UndeleteCommand, BringsDeletedRecordsBackInTheirOwnBlocks) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* err;
    const char* after;
    bool firstlive, thirdlive;   // blocks 1 and 3 live again
  };
  // Only deleted records are searched: the key adams names a live one, so nothing matches. "oslo"
  // finds Oslo, so case does not matter in the text either.
  const Case cases[] = {
      {"every deleted record", {"undelete", "T"}, 0, "kimo: T.db: 2 records restored\n",
       "Adams||Rome\nJones|555-0103|Bern\nSmith, Anna|555-0101|Oslo\n", true, true},
      {"the one a key names", {"undelete", "T", "--key", "jones"}, 0, "kimo: T.db: 1 record restored\n",
       "Adams||Rome\nJones|555-0103|Bern\n", false, true},
      {"the ones holding a text", {"undelete", "T", "--match", "oslo"}, 0,
       "kimo: T.db: 1 record restored\n", "Adams||Rome\nSmith, Anna|555-0101|Oslo\n", true, false},
      {"none matches", {"undelete", "T", "--key", "adams"}, 1,
       "kimo: T.db: no deleted record matches: nothing restored\n", "Adams||Rome\n", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The last argument lists the deleted records by index from 0, so {0, 2} marks blocks 1 and 3
    // and leaves Adams live.
    writedatabase("T", kNames, kCards, {0, 2});
    ChildRun r = kimo(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listing(), c.after);
    // The second argument of recordblock is the deleted mark, hence the negation.
    EXPECT_EQ(block("T.db", 1), recordblock(kCards[0], !c.firstlive));
    EXPECT_EQ(block("T.db", 3), recordblock(kCards[2], !c.thirdlive));
    // The 1 is Adams, and each flag adds 1 when true: restoring Jones alone gives 1 + 0 + 1 = 2.
    int live = 1 + c.firstlive + c.thirdlive;
    EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock("T", kNames, live, 4));
    EXPECT_EQ(kimo({"check", "T"}).status, 0);
  }
}

TEST(UndeleteCommand, ARecordThatWouldCollideStaysDeletedAndIsNamed) {
  TempDir dir;
  // Adams is there twice, deleted in block 2 and live in block 4, and Jones is deleted in block 3.
  // Block 2 comes first and is turned down, yet Jones must still be restored.
  writedatabase("T", kNames, {kCards[0], kCards[1], kCards[2], kCards[1]}, {1, 2});
  ChildRun r = kimo({"undelete", "T"});
  EXPECT_EQ(r.status, 3) << "done, but a record left out";
  EXPECT_EQ(r.err,
            "kimo: T.db: 1 record restored\n"
            "kimo: T.db: \"Adams\": Key collision! Record not restored\n");
  EXPECT_EQ(block("T.db", 2), recordblock(kCards[1], true));
  EXPECT_EQ(block("T.db", 3), recordblock(kCards[2]));
}

TEST(DeletedCommand, ListsTheDeletedRecords) {
  TempDir dir;
  writedatabase("T", kNames, kCards, {0, 2});
  ChildRun r = kimo({"deleted", "T"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Jones\t555-0103\tBern\nSmith, Anna\t555-0101\tOslo\n");
  r = kimo({"deleted", "T", "--fields", "City", "--sort", "City", "--format", "csv"});
  EXPECT_EQ(r.out, "\"Bern\"\n\"Oslo\"\n");
}

TEST(PackCommand, MovesTheDeletedRecordsToTheSalvageFile) {
  TempDir dir;
  writedatabase("T", kNames, kCards, {0, 2});
  ChildRun r = kimo({"pack", "T"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kimo: T.db: 2 records salvaged in _DELETED\n");
  EXPECT_EQ(readfile("T.db"), headerblock("T", kNames, 1, 2) + recordblock(kCards[1]));
  // The salvage file takes the blocks as they were, deleted mark included, in block order and
  // without a header.
  EXPECT_EQ(readfile("_DELETED"), recordblock(kCards[0], true) + recordblock(kCards[2], true));
  EXPECT_EQ(kimo({"check", "T"}).status, 0);
  r = kimo({"pack", "T"});
  EXPECT_EQ(r.err, "kimo: T.db: 0 records salvaged\n");
  EXPECT_FALSE(exists("_DELETED")) << "a pack without deleted records leaves no salvage file";
}

TEST(ChangingCommands, ADatabaseLockedElsewhereIsRefused) {
  TempDir dir;
  cards();
  int fd = ::open("T.db", O_RDWR);
  ASSERT_GE(fd, 0);
  // flock conflicts between separate openings of a file, even by related processes, so the
  // program's own opening meets this lock. It lasts until fd is closed and must stay held through
  // both loops. LOCK_NB makes a failure show at once instead of waiting.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  std::string before = readfile("T.db");
  // The first element spells out its type because the loop cannot deduce one from nested braces
  // alone.
  for (std::vector<std::string> args : {std::vector<std::string>{"add", "T", "Name=Zed"},
                                        {"set", "T", "--all", "City=x"},
                                        {"delete", "T", "--all"},
                                        {"pack", "T"},
                                        {"undelete", "T"}}) {
    ChildRun r = kimo(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "kimo: T.db: The database is in use by another program\n") << args[0];
  }
  EXPECT_EQ(readfile("T.db"), before);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"fields", "T"}, {"info", "T"}, {"deleted", "T"}})
    EXPECT_EQ(kimo(args).status, 0) << "the reading ones work meanwhile: " << args[0];
  ::close(fd);
}

TEST(FieldsAndInfo, TellTheNamesAndTheCounts) {
  TempDir dir;
  writedatabase("T", kNames, kCards, {1});
  EXPECT_EQ(kimo({"fields", "T"}).out, "Name\nPhone\nCity\n");
  ChildRun r = kimo({"info", "T"});
  EXPECT_EQ(r.status, 0);
  // "records" counts only the live ones, while "blocks" takes in the deleted one and the header: 2
  // + 1 + 1 = 4, and 4 times 1024 is 4096.
  EXPECT_EQ(r.out, "title: T\nfields: 3\nrecords: 2\ndeleted: 1\nblocks: 4\nfile size: 4096\n");
}

}  // namespace
}  // namespace kimo::testing
