// The batch commands of the real binary on real files: what they write,
// byte for byte, against what the full-screen program writes for the same
// records, and what they leave of the database's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"
#include "tests/support/hostlocale.h"
#include "tests/support/scripts.h"
#include "tests/support/smalldisk.h"

namespace kimo::testing {
namespace {

// Starts the built binary as a child process and hands back its status, out and err for the tests
// to compare. Calls that leave env empty still expect UTF-8 output, as kPeopleUtf8 spells it; a
// test about another encoding has to pass its own LC_ALL or KIMO_CHARSET.
ChildRun kimo(const std::vector<std::string>& args, std::string_view input = {},
              const std::vector<std::string>& env = {}) {
  return runchild(KIMO_BINARY, args, input, env);
}

// The first field is the key that the records are sorted by. "Email" matters too: the address
// query looks for a field whose name holds "mail", so renaming it would leave the --mutt tests
// without addresses.
const Fields kNames = {"Name", "Phone", "City", "Email"};

// Out of key order in the file, with a comma in a value, an empty field, a
// code page 437 letter (0x81, u with diaeresis), a tab and a quote.
const std::vector<Fields> kPeople = {
    {"Smith, Anna", "555-0101", "Oslo \"Centre\"", "anna@example.com"},
    {"Adams", "", "Rome", ""},
    {"M\x81ller", "555-0103", "Bern", "mueller@example.ch"},
    {"goldsmith", "555-0104", "Tab\there", "gold@example.org"},
};

// The same records as the commands read and write them in the C locale,
// whose encoding is UTF-8 to them.
const std::vector<Fields> kPeopleUtf8 = {
    {"Smith, Anna", "555-0101", "Oslo \"Centre\"", "anna@example.com"},
    {"Adams", "", "Rome", ""},
    {"M\xc3\xbcller", "555-0103", "Bern", "mueller@example.ch"},
    {"goldsmith", "555-0104", "Tab\there", "gold@example.org"},
};

// Writes T.db alone, without an index file, into the current folder, so a TempDir has to be there
// first. Several tests count the files of the folder and rely on T.x being absent until a changing
// command makes it.
void people() { writedatabase("T", kNames, kPeople); }

// A CSV line as export writes it: every value quoted, quotes doubled.
std::string csvline(const Fields& values) {
  // A comma goes before each value but the first, and an empty value still gets its pair of
  // quotes. The value Oslo "Centre" comes out as "Oslo ""Centre""", and the line ends in a bare
  // line feed without a carriage return.
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    std::string v;
    for (char c : values[i]) v += c == '"' ? std::string("\"\"") : std::string(1, c);
    line += (i ? ",\"" : "\"") + v + "\"";
  }
  return line + "\n";
}

// A template that prints the key in 14 columns, a bar and the phone, then a line of three dashes:
// the key Young with phone 4 gives "Young", nine blanks and "|4", then "---". The doubled
// backslashes put a backslash and an n into the file, which the report turns into a line end. The
// 14 lines left empty add nothing to the output.
void phonetemplate() {
  Fields lines(16);
  lines[0] = "%1:14|%2\\n";
  lines[1] = "\\3-\\n";
  writefile("r.tp", recordblock(lines));
}

// The full-screen program's export of every record (tagged with "swap
// selections"), with or without the header line, to the file name.
void fullscreenexport(const std::string& name, bool header) {
  // The last choice decides about the header: i writes it, Enter goes on without it. The keys
  // follow the program's menus one by one, so a change to a menu on this path breaks the script
  // rather than the export.
  RunResult r = runprogram("Enter o \"T\" Enter Esc s w Esc d x " + typed(name) + " Enter " +
                           (header ? "i" : "Enter") + " Esc c q");
  // The helper returns void because the ASSERT macros return from the function they stand in. A
  // failure here leaves this helper alone; the calling test goes on to its own comparisons.
  ASSERT_TRUE(r.ended) << dump();
  ASSERT_TRUE(exists(name)) << dump();
}

// The full-screen program writes full.csl first and serves as the model. The binary then exports
// the same T under the same locale and charset settings, to a file and in two ways to standard
// output, and the bytes have to agree each time.
TEST(BatchExport, EqualsTheFullScreenExportOfEveryRecord) {
  struct Case {
    bool header;
    const char* locale;
    const char* forced;   // KIMO_CHARSET, or null
  };
  // The C locale is expected to give UTF-8 with KIMO_CHARSET set to utf-8 or not set at all. The
  // last case shows that KIMO_CHARSET wins over the locale: cp437 is written although the locale
  // is C.UTF-8.
  const Case cases[] = {
      {false, "C", nullptr}, {true, "C", nullptr}, {true, "C.UTF-8", nullptr}, {false, "C", "utf-8"},
      {true, "C.UTF-8", "cp437"},
  };
  for (const Case& c : cases) {
    bool header = c.header;
    SCOPED_TRACE(std::string(header ? "with the header, " : "without the header, ") + c.locale +
                 (c.forced ? std::string(", KIMO_CHARSET=") + c.forced : std::string()));
    TempDir dir;
    people();
    // The child gets through its environment what HostLocale sets up for the full-screen run, so
    // both sides work under one locale and one forced charset. If the two drifted apart, the
    // comparison would fail for the letter 0x81.
    std::vector<std::string> env = {std::string("LC_ALL=") + c.locale};
    if (c.forced) env.push_back(std::string("KIMO_CHARSET=") + c.forced);
    {
      // The inner block limits the locale to the full-screen run: host is destroyed before the
      // binary starts.
      HostLocale host(c.locale, c.forced);
      fullscreenexport("full.csl", header);
    }
    // Hides the function of the same name inside the loop, so that the calls below run with this
    // case's env and not with the empty default.
    auto kimo = [&](const std::vector<std::string>& args) { return runchild(KIMO_BINARY, args, {}, env); };
    // The header is the command's default; --header is taken as before.
    std::vector<std::string> args = {"export", "T", "-o", "batch.csl", header ? "--header" : "--no-header"};
    ChildRun r = kimo(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readfile("batch.csl"), readfile("full.csl"));
    // Standard output, the default, gets the same bytes.
    args.resize(2);
    // The resize left just "export" and "T", so -o is gone and the output goes to standard output.
    // Without a flag the header is written, which is why one is added for the other case alone.
    if (!header) args.push_back("--no-header");
    EXPECT_EQ(kimo(args).out, readfile("full.csl"));
    // Three more spellings that must change nothing: the title with its .db, "-" as the name for
    // standard output, and a bare "--" that takes the flag's place when the header is wanted.
    EXPECT_EQ(kimo({"export", "T.db", "-o", "-", header ? "--" : "--no-header"}).out, readfile("full.csl"));
    bool utf8 = !c.forced || std::string(c.forced) != "cp437";
    // Equal files alone would not show that both are in the right encoding. Looking for the bytes
    // of one letter pins it: C3 BC in UTF-8, the single byte 81 in code page 437.
    EXPECT_NE(readfile("full.csl").find(utf8 ? "M\xc3\xbcller" : "M\x81ller"), std::string::npos)
        << "the host's encoding";
  }
}

TEST(BatchExport, WritesTheRecordsInKeyOrderAndOnlyThoseThatHoldTheMatch) {
  TempDir dir;
  people();
  // After the line of the field names, which every CSV reader expects.
  const std::string header = csvline(kNames);
  // Key order disregards letter case: Adams, goldsmith, Müller, Smith are the records 1, 3, 2, 0
  // of the file. By plain byte values the lower-case g would sort goldsmith behind Smith.
  const std::string all =
      csvline(kPeopleUtf8[1]) + csvline(kPeopleUtf8[3]) + csvline(kPeopleUtf8[2]) + csvline(kPeopleUtf8[0]);
  EXPECT_EQ(kimo({"export", "T"}).out, header + all);
  EXPECT_EQ(kimo({"export", "T", "--no-header"}).out, all);
  struct Case {
    const char* match;
    std::string out;
  };
  // "@example.c" finds the addresses ending in .ch and .com but not goldsmith's .org, and Adams
  // has no address at all. The empty text is held by every record and so gives them all.
  const Case cases[] = {
      {"SMITH", csvline(kPeopleUtf8[3]) + csvline(kPeopleUtf8[0])},   // Goldsmith and Smith, in key order
      {"rome", csvline(kPeopleUtf8[1])},                              // any field
      {"@example.c", csvline(kPeopleUtf8[2]) + csvline(kPeopleUtf8[0])},
      {"nobody", ""},
      {"", all},
  };
  for (const Case& c : cases) {
    // Written as one argument, so that the empty text can be given as well. An export that matches
    // nothing still writes the header and ends with status 0, unlike query, which answers 1 when
    // nothing is found.
    ChildRun r = kimo({"export", "T", std::string("--match=") + c.match});
    EXPECT_EQ(r.status, 0) << c.match;
    EXPECT_EQ(r.out, header + c.out) << c.match;
  }
  EXPECT_EQ(kimo({"export", "T", "--match", "smith", "--header"}).out,
            csvline(kNames) + csvline(kPeopleUtf8[3]) + csvline(kPeopleUtf8[0]));
}

// Names of the user's files are taken from the folder the command was
// started in (after -C), also when TITLE leads into another folder, where
// the command then works.
TEST(BatchExport, FileNamesAreTheStartingFoldersAndTheTitleLeadsToItsOwn) {
  TempDir dir;
  std::filesystem::create_directories("cards/sub");
  // T.db and r.tp are made two folders down, then the test returns to the top folder, where in.csv
  // is written. The commands below thus start in a folder that is not the database's.
  std::filesystem::current_path("cards/sub");
  people();
  phonetemplate();
  std::filesystem::current_path(dir.path());
  writefile("in.csv", csvline({"Young", "4", "Paris", "y@example.com"}));
  EXPECT_EQ(kimo({"export", "cards/sub/T", "-o", "out.csv"}).status, 0);
  EXPECT_EQ(readfile("out.csv"), csvline(kNames) + csvline(kPeopleUtf8[1]) + csvline(kPeopleUtf8[3]) +
                                     csvline(kPeopleUtf8[2]) + csvline(kPeopleUtf8[0]));
  // With -C the title T is found in cards/sub, while out.csv, which the test itself reads, is
  // still the one in the top folder.
  EXPECT_EQ(kimo({"-C", "cards/sub", "export", "T"}).out, readfile("out.csv"));
  EXPECT_FALSE(exists("cards/sub/out.csv"));
  // Here the two possible bases give different files: from cards, the folder named by -C,
  // ../in.csv is the file in the top folder, whereas from cards/sub, where T lies, it would be
  // cards/in.csv, which does not exist. The message repeats the name as it was given.
  ChildRun r = kimo({"-C", "cards", "merge", "sub/T.db", "../in.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kimo: ../in.csv: 1 merged, 0 skipped, 0 discarded, 0 characters changed\n");
  EXPECT_TRUE(exists("cards/sub/T.x")) << "the index beside its data file";
  // The template name and the output name both count from cards, so the list appears as
  // cards/list.txt and not beside the database. Young is the record merged just before.
  r = kimo({"-C", "cards", "report", "sub/T", "sub/r.tp", "-o", "list.txt", "--match", "young"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readfile("cards/list.txt"), "Young         |4\n---\n");
  r = kimo({"check", "cards/sub/T"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Three bytes are less than one index entry of 32, so check finds a torn first entry and no
  // whole one. The header counts 5 records, the four from people() and Young. The messages carry
  // the path as the title gave it.
  writefile("cards/sub/T.x", "bad");
  EXPECT_EQ(kimo({"check", "cards/sub/T"}).out, "cards/sub/T.x: entry 1: not whole\n"
                                                "cards/sub/T.x: entry 1: missing: the header counts 5 records, "
                                                "the file holds 0 entries\n");
  EXPECT_EQ(kimo({"query", "cards/sub/T", "zzz"}).status, 1);
  EXPECT_EQ(kimo({"export", "cards/sub/Missing"}).err, "kimo: cards/sub/Missing.db: Could not open file\n");
}

TEST(BatchExport, AnExistingOutputFileIsReplacedWholeAndAFailedOneKeepsIt) {
  TempDir dir;
  people();
  writefile("out.csl", "old contents\n");
  ASSERT_EQ(kimo({"export", "T", "-o", "out.csl"}).status, 0);
  EXPECT_EQ(readfile("out.csl"), kimo({"export", "T"}).out);
  writefile("out.csl", "old contents\n");
  // The export fails because there is no such database, and by then -o has already named an
  // existing file. Its old contents must survive, so the output file may not be emptied before the
  // export has succeeded.
  ChildRun r = kimo({"export", "Missing", "-o", "out.csl"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: Missing.db: Could not open file\n");
  EXPECT_EQ(readfile("out.csl"), "old contents\n");
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  // Capitals come before small letters, which puts T.db in front of out.csl.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"T.db", "out.csl"})) << "no scratch file, no index, no settings";
}

TEST(BatchImport, ThenExportGivesTheSameCsv) {
  // The text is laid out exactly as export writes it, in key order and with all values quoted.
  // Lines in another order or without quotes would import as well but could not come back byte for
  // byte.
  const std::string csv = csvline(kNames) + csvline(kPeopleUtf8[1]) + csvline(kPeopleUtf8[3]) +
                          csvline(kPeopleUtf8[2]) + csvline(kPeopleUtf8[0]);
  for (const char* from : {"file", "standard input"}) {
    SCOPED_TRACE(from);
    TempDir dir;
    writefile("in.csv", csv);
    bool file = std::string(from) == "file";
    ChildRun r = file ? kimo({"import", "T", "in.csv"}) : kimo({"import", "T", "-"}, csv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The file has five lines: four records and the line of field names, which becomes the header
    // of the database and is counted as the one skipped.
    EXPECT_EQ(r.err, std::string("kimo: ") + (file ? "in.csv" : "standard input") +
                         ": 4 merged, 1 skipped, 0 discarded, 0 characters changed\n");
    EXPECT_EQ(kimo({"export", "T", "--header"}).out, csv);
    EXPECT_TRUE(exists("T.x")) << "closed with its index";
    // The first block of the data file is its header, 1024 bytes long. It counts 4 records and 5
    // blocks, since the header block counts itself.
    EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock("T", kNames, 4, 5));
    EXPECT_EQ(kimo({"check", "T"}).status, 0);
  }
}

TEST(BatchImport, AUtf8FileIsReadAsUtf8AndItsCharactersMissingFromTheCodePageCounted) {
  TempDir dir;
  // "ü" and "ë" are 0x81 and 0x89 in code page 437; "€" is not there
  // ("EUR"), three times.
  writefile("in.csv", "\"Name\",\"Note\"\n"
                      "\"M\xc3\xbcller\",\"5 \xe2\x82\xac\"\n"
                      "\"Zo\xc3\xab\",\"\xe2\x82\xac\xe2\x82\xac\"\n");
  ChildRun r = kimo({"import", "T", "in.csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each value that lost characters is named with what it held; the
  // records are the file's all the same.
  EXPECT_EQ(r.err,
            "kimo: in.csv: 2 merged, 1 skipped, 0 discarded, 3 characters changed\n"
            "kimo: in.csv:2: Note: \"5 \xe2\x82\xac\" stored as \"5 EUR\"\n"
            "kimo: in.csv:3: Note: \"\xe2\x82\xac\xe2\x82\xac\" stored as \"EUREUR\"\n");
  EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"M\x81ller", "5 EUR"}, {"Zo\x89", "EUREUR"}}));
}

TEST(BatchImport, OverAnExistingTitleIsRefusedWithoutReplace) {
  TempDir dir;
  people();
  // Kept to show that the refusal comes before anything is written to the data file.
  std::string before = readfile("T.db");
  writefile("in.csv", "\"Key\",\"Value\"\n\"one\",\"1\"\n");
  ChildRun r = kimo({"import", "T", "in.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kimo: T.db: a database of that title exists (--replace replaces it)\n");
  EXPECT_EQ(readfile("T.db"), before);
  // With --replace the new database takes the title, and its index.
  r = kimo({"import", "T.db", "in.csv", "--replace"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kimo({"export", "T", "--header"}).out, "\"Key\",\"Value\"\n\"one\",\"1\"\n");
  // One header block and one record block of 1024 bytes. The old database of four records took
  // five blocks, so a larger size would mean that parts of it were left behind.
  EXPECT_EQ(readfile("T.db").size(), 2048u);
  // One index entry: 29 bytes of key, a zero and two bytes of block number make 32. An index left
  // over from the old database would not fit this size.
  EXPECT_EQ(readfile("T.x").size(), 32u);
  EXPECT_EQ(kimo({"check", "T"}).status, 0);
}

// An import that the record limits stop is no copy of its file: nothing is
// put in place, and an old database of the title stays.
TEST(BatchImport, StoppedByTheRecordLimitPutsNothingInPlace) {
  std::string csv = "\"Key\"\n";
  // Starting at 1000 keeps the keys equally long and all different, so no line is dropped as a
  // duplicate before the limit is reached. The 515 lines of the message leave out the header line.
  for (int i = 0; i < 515; ++i) csv += "\"k" + std::to_string(1000 + i) + "\"\n";
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "over a database" : "a new title");
    TempDir dir;
    writefile("in.csv", csv);
    if (replacing) people();
    std::string before = readfile("T.db");
    ChildRun r = replacing ? kimo({"import", "T", "in.csv", "--replace"}) : kimo({"import", "T", "in.csv"});
    EXPECT_EQ(r.status, 1);
    // No totals of records that are not there.
    EXPECT_EQ(r.err, "kimo: in.csv: too many records (515 lines, 512 fit): nothing imported\n");
    EXPECT_EQ(readfile("T.db"), before);
    // Besides in.csv there is at most the old T.db. A scratch file or an index left behind by the
    // stopped import would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), replacing ? 2 : 1);
  }
}

TEST(BatchImport, ARefusedHeaderChangesNothing) {
  struct Case {
    const char* name;
    std::string csv;
    const char* message;
  };
  std::string sixteen;
  // Each of the 16 names is followed by a comma, and the last comma opens a seventeenth field, one
  // more than the 16 a database can have.
  for (int i = 0; i < 16; ++i) sixteen += "\"F" + std::to_string(i) + "\",";
  const Case cases[] = {
      {"too short", "\"A\"", "not a valid CSL file"},
      {"too many names", sixteen + "\n", "CSL file has too many fields"},
      {"header too long", std::string(1100, 'x') + "\n", "CSL header too long"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    people();
    std::string before = readfile("T.db");
    writefile("in.csv", c.csv);
    // --replace is given so that the existing title is no reason to refuse. What stops the import
    // must be the header itself, and T.db must stay although its replacement was allowed.
    ChildRun r = kimo({"import", "T", "in.csv", "--replace"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, std::string("kimo: in.csv: ") + c.message + "\n") << c.name;
    EXPECT_EQ(readfile("T.db"), before) << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2) << c.name;
  }
}

// As the full-screen merge does, but for the header line, which the
// command line knows by its field names (the full-screen merge stores it as
// a record), and the exit status, which tells of the line left out.
TEST(BatchMerge, CountsAndStoresAsTheFullScreenMergeDoes) {
  struct Case {
    bool skipheader;
    const char* totals;
  };
  // Both cases expect the same totals: a first line equal to the field names is left out even
  // without the flag, and with the flag it is not counted twice.
  const Case cases[] = {
      {false, "kimo: in.csv: 2 merged, 2 skipped, 1 discarded, 0 characters changed\n"
              "kimo: in.csv:3: 2 values, 4 expected\n"},
      {true, "kimo: in.csv: 2 merged, 2 skipped, 1 discarded, 0 characters changed\n"
             "kimo: in.csv:3: 2 values, 4 expected\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skipheader ? "--skip-header" : "without --skip-header");
    TempDir dir;
    people();
    writefile("in.csv", csvline(kNames) + csvline(kPeople[1]) +                  // there already
                            "\"Baker\",\"1\"\n" +                               // too few values
                            csvline({"Young", "555-0200", "Paris", "y@example.com"}) +
                            csvline({"Clark", "", "", ""}));
    std::vector<std::string> args = {"merge", "T", "in.csv"};
    if (c.skipheader) args.push_back("--skip-header");
    ChildRun r = kimo(args);
    // Status 3 stands between success and failure: the merge did its work but left out a line that
    // it could not take. Lines skipped as header or duplicate do not cause it, as the import above
    // with its skipped header ends with 0.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.totals);
    std::vector<Fields> want = kPeople;
    want.push_back({"Young", "555-0200", "Paris", "y@example.com"});
    want.push_back({"Clark", "", "", ""});
    // New records are added behind the old ones in the order of the CSV file. The data file itself
    // is not sorted; the key order comes from the index.
    EXPECT_EQ(liverecords("T.db", 4), want);
    // Four old and two new records give counts of 6 records and 7 blocks, the header block
    // included.
    EXPECT_EQ(readfile("T.db").substr(0, 1024),
              headerblock("T", kNames, static_cast<int>(want.size()), static_cast<int>(want.size()) + 1));
    EXPECT_TRUE(exists("T.x"));
    EXPECT_EQ(kimo({"check", "T"}).out, "");
  }
}

TEST(BatchMerge, StoppedByTheRecordLimitKeepsWhatItAddedAndSaysWhatItLeft) {
  TempDir dir;
  std::vector<Fields> many;
  for (int i = 0; i < 510; ++i) many.push_back({"k" + std::to_string(1000 + i)});
  writedatabase("T", {"Key"}, many);
  // 510 records leave room for two more, so a1 and a2 go in and three lines stay unread. The first
  // line is not the field name Key and therefore counts as a record. Unlike an import, a stopped
  // merge keeps what it has added.
  writefile("in.csv", "\"a1\"\n\"a2\"\n\"a3\"\n\"a4\"\n\"a5\"\n");
  ChildRun r = kimo({"merge", "T", "in.csv"});
  EXPECT_EQ(r.status, 3) << "it did its work but left lines out";
  EXPECT_EQ(r.err,
            "kimo: in.csv: 2 merged, 0 skipped, 0 discarded, 0 characters changed\n"
            "kimo: T: too many records, 3 lines not read\n");
  EXPECT_EQ(liverecords("T.db", 1).size(), 512u);
  EXPECT_EQ(readfile("T.db").substr(0, 1024), headerblock("T", {"Key"}, 512, 513));
}

TEST(BatchMerge, AMissingDatabaseOrFileFailsAndCreatesNothing) {
  TempDir dir;
  writefile("in.csv", "\"a\"\n");
  // At this point there is no database. After people() has made one, the CSV file is what is
  // missing, so the two messages name different files.
  ChildRun r = kimo({"merge", "T", "in.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: T.db: Could not open file\n");
  people();
  r = kimo({"merge", "T", "none.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: none.csv: No such file or directory\n");
  // A merge that cannot read its input must not leave an index behind, although a successful one
  // does.
  EXPECT_FALSE(exists("T.x"));
  EXPECT_FALSE(exists("T")) << "nothing made";
}

// ---- query --------------------------------------------------------------

TEST(BatchQuery, FindsTheTextInAnyFieldWithoutRegardToCase) {
  TempDir dir;
  people();
  // Builds the expected answer: the values of a record separated by tabs. A tab inside a value is
  // turned into a blank first, because it would otherwise look like one more field to whoever
  // splits the line.
  auto line = [](const Fields& f) {
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
      std::string v = f[i];
      std::replace(v.begin(), v.end(), '\t', ' ');
      out += (i ? "\t" : "") + v;
    }
    return out + "\n";
  };
  struct Case {
    const char* text;
    int status;
    std::string out;
  };
  // The search runs over the stored values, not over the printed line: "tab here" finds nothing
  // although goldsmith's line shows just that. Finding nothing gives status 1 with no message on
  // either output, so a script can tell it from an answer.
  const Case cases[] = {
      {"SMI", 0, line(kPeopleUtf8[3]) + line(kPeopleUtf8[0])},
      {"smi", 0, line(kPeopleUtf8[3]) + line(kPeopleUtf8[0])},
      {"Oslo", 0, line(kPeopleUtf8[0])},
      {"0103", 0, line(kPeopleUtf8[2])},
      {"M\xc3\xbc", 0, line(kPeopleUtf8[2])},   // the C locale is UTF-8
      {"\x81", 0, line(kPeopleUtf8[2])},        // not UTF-8: taken as the code page 437 byte
      {"tab here", 1, ""},                    // the tab is a tab in the record
      {"zzz", 1, ""},
  };
  for (const Case& c : cases) {
    ChildRun r = kimo({"query", "T", c.text});
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(r.out, c.out) << c.text;
    EXPECT_EQ(r.err, "") << c.text;
  }
  ChildRun r = kimo({"query", "T", "gold"});
  EXPECT_EQ(r.out, "goldsmith\t555-0104\tTab here\tgold@example.org\n") << "a tab in a value is a blank";
  EXPECT_EQ(kimo({"query", "T", "M\xc3\xbc"}, {}, {"LC_ALL=C.UTF-8"}).out,
            "M\xc3\xbcller\t555-0103\tBern\tmueller@example.ch\n")
      << "the locale's encoding both ways";
}

// A mail client's reading of the answer: a first line to show, then one
// entry per line, "address TAB name TAB other".
struct MuttAnswer {
  std::string message;
  std::vector<std::vector<std::string>> entries;
  // Starts true and is cleared by the first departure from the form. The entries are collected all
  // the same, so a failing test can still show what was read.
  bool wellformed = true;
};

MuttAnswer readmutt(const std::string& out) {
  MuttAnswer a;
  std::istringstream in(out);
  std::string line;
  if (!std::getline(in, a.message)) a.wellformed = false;
  while (std::getline(in, line)) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Cuts the line at its tabs; at moves past each tab found. The piece behind the last tab is
    // added after the loop, so "a@b", tab, "Ann", tab, "5" gives three parts, and an empty last
    // column still counts as one.
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      parts.push_back(line.substr(at, tab - at));
    parts.push_back(line.substr(at));
    if (parts.size() != 3 || parts[0].find('@') == std::string::npos) a.wellformed = false;
    a.entries.push_back(parts);
  }
  // getline also accepts a last line without its line feed, so the missing end has to be checked
  // on the whole output.
  if (!out.empty() && out.back() != '\n') a.wellformed = false;
  return a;
}

TEST(BatchQuery, AnswersAMailClientsAddressQuery) {
  TempDir dir;
  people();
  struct Case {
    const char* text;
    int status;
    const char* message;
    std::vector<std::vector<std::string>> entries;
  };
  // A record without an address is neither listed nor counted. "a" is held by all four records but
  // gives 3 matches, and "ROME", found in Adams alone, gives no matches and status 1. The message
  // line comes in these cases too, so a mail client has something to show.
  const Case cases[] = {
      // Adams has no address and is left out.
      {"a", 0, "Kimo: 3 matches",
       {{"gold@example.org", "goldsmith", "555-0104"},
        {"mueller@example.ch", "M\xc3\xbcller", "555-0103"},
        {"anna@example.com", "Smith, Anna", "555-0101"}}},
      {"ROME", 1, "Kimo: no matches", {}},
      {"oslo", 0, "Kimo: 1 match", {{"anna@example.com", "Smith, Anna", "555-0101"}}},
      {"nobody", 1, "Kimo: no matches", {}},
  };
  for (const Case& c : cases) {
    ChildRun r = kimo({"query", "T", "--mutt", c.text});
    MuttAnswer a = readmutt(r.out);
    EXPECT_TRUE(a.wellformed) << r.out;
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(a.message, c.message) << c.text;
    EXPECT_EQ(a.entries, c.entries) << c.text;
  }
  // The other field is the first non-empty one after the key: Adams's
  // phone is empty, so his city.
  writedatabase("U", {"Who", "Tel", "Where", "E-Mail"}, {{"Adams", "", "Rome", "ad@example.com"}});
  // The flag is taken after the text as well as before it. The address field is found by "mail" in
  // its name whatever the letter case, here "E-Mail".
  EXPECT_EQ(kimo({"query", "U", "adams", "--mutt"}).out, "Kimo: 1 match\nad@example.com\tAdams\tRome\n");
  // Without a field whose name holds "mail" nothing has an address.
  writedatabase("V", {"Name", "Phone"}, {{"Adams", "1"}});
  ChildRun r = kimo({"query", "V", "adams", "--mutt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Kimo: no matches\n");
}

// ---- report -------------------------------------------------------------


TEST(BatchReport, EqualsTheReportWritersFileOutput) {
  TempDir dir;
  people();
  phonetemplate();
  // The script tags the records with s w, as the full-screen export does, and then sends the
  // report with template r to a file. Batch and full-screen output can be compared because both
  // cover all records in key order.
  RunResult run = runprogram("Enter o \"T\" Enter Esc s w Esc r r \"r\" Enter s \"full.txt\" Enter Esc c q");
  ASSERT_TRUE(run.ended) << dump();
  ASSERT_TRUE(exists("full.txt")) << dump();
  ChildRun r = kimo({"report", "T", "r.tp", "-o", "batch.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readfile("batch.txt"), readfile("full.txt"));
  // The literal text guards against both programs being wrong in the same way. The width of 14
  // counts characters, not UTF-8 bytes: Müller has six, so eight blanks follow although the name
  // takes seven bytes. Adams has no phone, and his line ends right behind the bar.
  EXPECT_EQ(readfile("batch.txt"),
            "Adams         |\n---\ngoldsmith     |555-0104\n---\nM\xc3\xbcller        |555-0103\n---\n"
            "Smith, Anna   |555-0101\n---\n");
  EXPECT_EQ(kimo({"report", "T", "r.tp", "--match", "smith"}).out,
            "goldsmith     |555-0104\n---\nSmith, Anna   |555-0101\n---\n");
  // A template file shorter than a block, as a user may write one, is read
  // as the report writer reads it.
  writefile("short.tp", "%2\\n\n");
  run = runprogram("Enter o \"T\" Enter Esc s w Esc r r \"short\" Enter s \"fullshort.txt\" Enter Esc c q");
  ASSERT_TRUE(exists("fullshort.txt")) << dump();
  r = kimo({"report", "T", "short.tp", "-o", "batchshort.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Adams comes first with an empty phone and still gives a line end, so his record does not
  // render to nothing and the report goes on. Without the \n in the template it would stop at him,
  // as the next test shows.
  EXPECT_EQ(readfile("batchshort.txt"), "\n555-0104\n555-0103\n555-0101\n");
  EXPECT_EQ(readfile("batchshort.txt"), readfile("fullshort.txt"));
}

TEST(BatchReport, ABadTemplateFailsAndLeavesTheOutputFileAsItWas) {
  struct Case {
    const char* name;
    std::string block;
    const char* message;
  };
  // The record has four fields, so %9 points past the last one. The valid %1 before it must not
  // bring a partial report into the output file.
  Fields bad(16);
  bad[0] = "%1 %9\\n";
  // Without a line end in the template a record with no phone yields no text at all. Adams is the
  // second record in the file but the first in key order, which is why the message speaks of
  // record 1.
  Fields empty(16);
  empty[0] = "%2";
  const Case cases[] = {
      {"a reference to no field", recordblock(bad), "kimo: r.tp: Bad field reference in template -- report stopped\n"},
      {"a folder", "", "kimo: r.tp: not a file that can be read\n"},
      // Adams, the first record, has no phone: the report writer stops there.
      {"a record that renders to nothing", recordblock(empty),
       "kimo: r.tp: record 1 renders to nothing: the report stops there\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    people();
    // An empty block marks the case in which r.tp is a folder: it exists under the right name but
    // cannot be read as a template.
    if (c.block.empty())
      std::filesystem::create_directory("r.tp");
    else
      writefile("r.tp", c.block);
    writefile("out.txt", "old\n");
    ChildRun r = kimo({"report", "T", "r.tp", "-o", "out.txt"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
    EXPECT_EQ(readfile("out.txt"), "old\n") << c.name;
    // T.db, r.tp and out.txt, and no scratch file of the report that was given up.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << c.name;
  }
}

TEST(BatchReport, TakesFieldsByNameAndFailsNamingAnUnknownOne) {
  TempDir dir;
  people();
  Fields named(16);
  // Field names match whatever their letter case: {phone} finds Phone and {NAME} finds Name. The
  // width 9 is one more than the eight characters of a phone number, and that gives the blank
  // before the name.
  named[0] = "%{phone:9}%{NAME}\\n";
  writefile("r.tp", recordblock(named));
  ChildRun r = kimo({"report", "T", "r.tp", "--match", "smith"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "555-0104 goldsmith\n555-0101 Smith, Anna\n");
  Fields unknown(16);
  // The message names the field as the template spells it, without the width behind the colon.
  unknown[0] = "%1 %{Town:12}\\n";
  writefile("r.tp", recordblock(unknown));
  writefile("out.txt", "old\n");
  r = kimo({"report", "T", "r.tp", "-o", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: r.tp: Unknown field Town in the template\n");
  EXPECT_EQ(readfile("out.txt"), "old\n");
}

// ---- check --------------------------------------------------------------

// Index file bytes for the blocks, in the order given: each entry the first
// 29 bytes of the block, A to Z lower-cased, a zero and the block number.
std::string indexof(const std::string& data, const std::vector<int>& blocks) {
  std::string x;
  for (int b : blocks) {
    // The 29 bytes are not cut at the end of the key. Behind a short key they take in the line
    // feed and the fields after it, so Smith's entry also holds his phone, and damage to a later
    // field can make the entry differ from its block.
    std::string key = data.substr(static_cast<size_t>(b) * 1024, 29);
    for (char& ch : key)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // The block number goes in low byte first: block 3 is 03 00, block 513 would be 01 02. With
    // the zero behind the key an entry comes to 32 bytes, so entry n starts at (n - 1) * 32.
    x += key + '\0' + static_cast<char>(b & 0xFF) + static_cast<char>(b >> 8);
  }
  return x;
}

// T with three records (blocks 1 to 3: Smith, Adams, Miller) and its index
// in key order.
void checked() {
  writedatabase("T", {"Name", "Phone"}, {{"Smith", "1"}, {"Adams", "2"}, {"Miller", "3"}});
  // Adams, Miller and Smith are the blocks 2, 3 and 1. The data file then has four blocks, 4096
  // bytes, and the index three entries, 96 bytes; the offsets used by the damages below rest on
  // this layout.
  writefile("T.x", indexof(readfile("T.db"), {2, 3, 1}));
}

void patch(const std::string& file, size_t at, const std::string& bytes) {
  std::string data = readfile(file);
  // Bytes inside the file are overwritten in place and its length stays. Past the end the file
  // grows just as far as needed: 100 bytes at 4096 make it 4196 long, a fifth block that is torn.
  if (data.size() < at + bytes.size()) data.resize(at + bytes.size());
  data.replace(at, bytes.size(), bytes);
  writefile(file, data);
}

TEST(BatchCheck, AWholeDatabasePassesAndNothingChanges) {
  TempDir dir;
  checked();
  std::string db = readfile("T.db"), x = readfile("T.x");
  ChildRun r = kimo({"check", "T"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // check reads and does not repair or rebuild, not even for a database it finds whole.
  EXPECT_EQ(readfile("T.db"), db);
  EXPECT_EQ(readfile("T.x"), x);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  // An index in an older order (here: block order), and none at all, are no problem.
  writefile("T.x", indexof(db, {1, 2, 3}));
  EXPECT_EQ(kimo({"check", "T"}).status, 0);
  std::filesystem::remove("T.x");
  EXPECT_EQ(kimo({"check", "T"}).status, 0);
  // Deleted records are no problem either.
  writedatabase("D", {"Name"}, {{"a"}, {"b"}}, {0});
  EXPECT_EQ(kimo({"check", "D"}).out, "");
}

TEST(BatchCheck, NamesTheFaultOfEachDamagedDatabase) {
  struct Case {
    const char* name;
    // Runs after checked() in a folder of its own, so each damage starts from a whole database and
    // the cases cannot affect one another.
    std::function<void()> damage;
    std::string out;
  };
  // Block b starts at b * 1024, with its status byte at 1022. In the header the record count is at
  // 8 and the block count at 11, three digits each. One damage may show up several times: lowering
  // the record count to 002 puts entry 3 past the count, so block 1, which it names, is reported
  // as unnamed. The "-" at 2048 + 5 replaces the line feed behind Adams, which also changes the
  // first 29 bytes that his entry is compared with.
  const Case cases[] = {
      {"a torn last block", [] { patch("T.db", 4096, std::string(100, 'x')); },
       "T.db: block 4: not whole (100 of 1024 bytes)\n"},
      {"the header's record count", [] { patch("T.db", 8, "002"); },
       "T.db: block 0: the header counts 2 records, 3 blocks are live\n"
       "T.x: entry 3: one of 1 entries more than the header's 2 records\n"
       "T.db: block 1: live, but no index entry names it\n"},
      {"the header's block count", [] { patch("T.db", 11, "003"); },
       "T.db: block 0: the header counts 3 blocks, the file holds 4\n"},
      {"a zero byte in a record", [] { patch("T.db", 1024 + 2, std::string(1, '\0')); },
       "T.db: block 1: a zero byte in the record\nT.x: entry 3: its key differs from that of block 1\n"},
      {"too few line feeds", [] { patch("T.db", 2048 + 5, "-"); },
       "T.db: block 2: 1 line feeds, fewer than its 2 fields\n"
       "T.x: entry 1: its key differs from that of block 2\n"},
      {"a status byte neither live nor deleted", [] { patch("T.db", 3072 + 1022, "X"); },
       "T.db: block 3: status byte \"X\" is neither live (\"-\") nor deleted (\"D\")\n"
       "T.db: block 0: the header counts 3 records, 2 blocks are live\n"
       "T.x: entry 2: names block 3, which is no record\n"},
      {"an entry naming a deleted block",
       [] {
         patch("T.db", 3072 + 1022, "D");
         // Lowers the count to the two records still live and, with an index of two entries, keeps
         // the counts in agreement. What remains to report is the entry for the deleted block 3
         // and the live block 1 without one.
         patch("T.db", 8, "002");
         writefile("T.x", indexof(readfile("T.db"), {2, 3}));
       },
       "T.x: entry 2: names block 3, which is deleted\n"
       "T.db: block 1: live, but no index entry names it\n"},
      {"an entry naming a missing block",
       [] {
         std::string x = readfile("T.x");
         // Byte 30 of the second entry is the low byte of its block number, behind 29 bytes of key
         // and a zero. It named block 3; with 9 it points past the four blocks of the file, and
         // block 3 is left without an entry.
         x[32 + 30] = 9;
         writefile("T.x", x);
       },
       "T.x: entry 2: names block 9, which the data file does not hold\n"
       "T.db: block 3: live, but no index entry names it\n"},
      {"an entry whose key differs from its block",
       [] {
         std::string x = readfile("T.x");
         // Turns the key adams of the first entry into zdams. The block number stays 2, so that
         // block still counts as named and the differing key is the one fault.
         x[0] = 'z';
         writefile("T.x", x);
       },
       "T.x: entry 1: its key differs from that of block 2\n"},
      {"a block named twice", [] { writefile("T.x", indexof(readfile("T.db"), {2, 2, 1})); },
       "T.x: entry 2: names block 2, as entry 1 does\nT.db: block 3: live, but no index entry names it\n"},
      {"too few entries", [] { writefile("T.x", indexof(readfile("T.db"), {2, 3})); },
       "T.x: entry 3: missing: the header counts 3 records, the file holds 2 entries\n"},
      {"an entry that is not whole", [] { writefile("T.x", readfile("T.x") + "abc"); },
       "T.x: entry 4: not whole\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    checked();
    c.damage();
    // Read after the damage: the check must leave the files damaged as they are.
    std::string db = readfile("T.db"), x = readfile("T.x");
    ChildRun r = kimo({"check", "T"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(readfile("T.db"), db) << c.name << ": check changes nothing";
    EXPECT_EQ(readfile("T.x"), x) << c.name;
  }
}

// The open error as the opening menu names it, and after it what is wrong
// with the header, which the menu's box does not say.
TEST(BatchCheck, AHeaderThatDoesNotOpenIsSaidAsTheOpeningMenuSaysItAndWhatIsWrong) {
  struct Case {
    std::string bytes;
    const char* err;
  };
  // A whole header with no records; its block count of 1 is the header block itself.
  const std::string good = headerblock("T", {"Name", "Phone"}, 0, 1);
  // Overwrites bytes in a copy without changing its length of 1024, so that a case fails for the
  // bytes put in and not for its size.
  auto with = [&](size_t at, const std::string& bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  // The field count is at 6, the record count at 8, the block count at 11 and the line feed at 14.
  // The cases built by hand are filled up to 1024 bytes, 5 + 1019 and 15 + 1009, to get past the
  // size check. The count holding a zero byte needs its length spelled out, since the literal
  // would otherwise end at that byte.
  const Case cases[] = {
      {"", "kimo: T.db: Invalid database header: the file holds 0 bytes, fewer than the 1024 of a header block\n"},
      {"KIMO1" + std::string(1019, '-'),
       "kimo: T.db: Magic match failed: the file begins with 'KIMO1', not 'KIM00'\n"},
      {with(8, "0x9"), "kimo: T.db: Invalid database header: the record count '0x9' is not a number\n"},
      {with(6, std::string("1\0", 2)),
       "kimo: T.db: Invalid database header: the field count '1\\x00' is not a number\n"},
      {with(6, "17"), "kimo: T.db: Invalid database header: the field count '17' is not from 1 to 16\n"},
      {with(8, "513"), "kimo: T.db: Invalid database header: the record count '513' is more than 512\n"},
      {with(11, "000"), "kimo: T.db: Invalid database header: the block count '000' is not from 1 to 513\n"},
      {with(14, "-"), "kimo: T.db: Invalid database header: the counts are not followed by a line feed\n"},
      {with(6, "09"),
       "kimo: T.db: Invalid database header: the header names 3 fields, fewer than its field count 9\n"},
      {"KIM00\n01000001\n" + std::string(1009, 'x'), "kimo: T.db: Invalid database header: the title line has no end\n"},
  };
  TempDir dir;
  // No T.db has been written yet, so this is the one case of a missing file rather than a bad
  // header.
  EXPECT_EQ(kimo({"check", "T"}).err, "kimo: T.db: Could not open file\n");
  for (const Case& c : cases) {
    writefile("T.db", c.bytes);
    for (const char* command : {"check", "export"}) {
      ChildRun r = kimo({command, "T"});
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_EQ(r.err, c.err) << command;
    }
    writefile("in.csv", "\"a\"\n");
    // A changing command has to stop at the same error as the reading ones, before it touches the
    // file.
    EXPECT_EQ(kimo({"merge", "T", "in.csv"}).err, c.err);
    EXPECT_EQ(readfile("T.db"), c.bytes) << "nothing changed";
  }
}

// A data file of more than 513 blocks (88 live records past the limit):
// every changing command says it is read-only, the reading ones say what
// they do not show, check names each block past the limit, and nothing
// changes the file.
TEST(BatchOversized, OpensReadOnlyAndCheckNamesTheBlocksPastTheLimit) {
  TempDir dir;
  std::vector<Fields> records;
  for (int i = 0; i < 512; ++i) records.push_back({"r" + std::to_string(1000 + i)});
  writedatabase("T", {"Key"}, records);
  std::string data = readfile("T.db");
  // 512 records and the header block fill the limit of 513. The 88 blocks are added behind them
  // without raising the header's counts, so the file holds 601 blocks while its header still says
  // 513.
  for (int i = 0; i < 88; ++i) data += recordblock({"x" + std::to_string(1000 + i)});
  writefile("T.db", data);
  writefile("in.csv", "\"new\"\n");
  const std::string notice = "kimo: T.db: The data file holds 601 blocks; blocks past 513 are not shown\n";
  ChildRun r = kimo({"merge", "T", "in.csv"});
  EXPECT_EQ(r.status, 1);
  // The notice about the blocks comes first, then the refusal. The export below gives the same
  // notice but goes on and ends with status 0.
  EXPECT_EQ(r.err, notice + "kimo: T.db: The database is read-only\n");
  r = kimo({"export", "T", "--no-header"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, notice);
  // One line feed per record, as no value holds one and the header is left out: the 512 records
  // within the limit.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 512);
  r = kimo({"check", "T"});
  EXPECT_EQ(r.status, 1);
  std::string want;
  // Blocks are numbered from 0, the header, so the last one within the limit is 512 and the first
  // past it is 513.
  for (int b = 513; b < 601; ++b)
    want += "T.db: block " + std::to_string(b) + ": a live record past the limit of 513 blocks, which no opening shows\n";
  want += "T.db: block 0: the header counts 513 blocks, the file holds 601\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(readfile("T.db"), data);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// ---- a full disk --------------------------------------------------------

// Every file of the current folder but the filler, with its bytes.
std::map<std::string, std::string> folderfiles() {
  // A map sorts by name, so two snapshots compare equal whatever order the directory is listed in.
  // Holding the bytes too, it shows a changed file as well as a new or missing one.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename() != kFillerFile) files[e.path().filename()] = readfile(e.path().filename());
  return files;
}

std::string manylines(const char* prefix, int count) {
  // A value of 900 characters takes up most of a 1024-byte block. The 40 records thus need about
  // 40 KB, enough to run into the full disk partway through the work.
  std::string csv;
  for (int i = 0; i < count; ++i)
    csv += csvline({prefix + std::to_string(100 + i), std::string(900, 'v'), "c", "e"});
  return csv;
}

TEST(BatchFullDisk, FailsAnImportAndAMergeAndLeavesTheFolderAsItWas) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* fatal;
  };
  // The first four have to fail while writing a block of the database, the last while writing its
  // output file. The texts are beginnings of messages; what follows them is not compared.
  const Case cases[] = {
      {"import", {"import", "New", "in.csv"}, "kimo: New.db: dbwriteraw("},
      {"import over a database", {"import", "T", "in.csv", "--replace"}, "kimo: T.db: dbwriteraw("},
      {"merge", {"merge", "T", "in.csv"}, "kimo: T.db: dbwriteraw("},
      {"merge from standard input", {"merge", "T", "-"}, "kimo: T.db: dbwriteraw("},
      // The output that finds no room is given up; the old file stays.
      {"export to a file", {"export", "Big", "-o", "out.csl"}, "kimo: out.csl: No space left on device"},
  };
  for (const Case& c : cases) {
    SmallDisk disk(256 * 1024);
    if (!disk.ready()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << "); needs root";
    // T with its index file, as a close leaves it.
    people();
    writefile("none.csv", "");
    // Merging an empty file adds nothing but closes the database with its index, which gives T the
    // T.x that a user's folder would have.
    ASSERT_EQ(kimo({"merge", "T", "none.csv"}).status, 0);
    ASSERT_TRUE(exists("T.x"));
    std::string csv = csvline(kNames) + manylines("n", 40);
    writefile("in.csv", csv);
    std::vector<Fields> big;
    for (int i = 0; i < 40; ++i) big.push_back({"b" + std::to_string(100 + i), std::string(900, 'v'), "", ""});
    writedatabase("Big", kNames, big);
    writefile("out.csl", "old\n");
    // Taken before the disk is filled and with the filler left out, so the comparison after the
    // command covers the database, its index, the inputs and the old output.
    auto before = folderfiles();
    ASSERT_TRUE(fill(8192)) << "could not fill the disk";
    // The case that names "-" gets the CSV text through standard input; the others find it in
    // in.csv.
    ChildRun r = kimo(c.args, c.args.back() == "-" ? csv : std::string_view());
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    // The block write that found the disk full, named as the fatal screen names it.
    EXPECT_EQ(r.err.rfind(c.fatal, 0), 0u) << c.name << ": " << r.err;
    // Covers what was half done: blocks already added to T.db must be gone again, a new title must
    // leave no file, and no scratch file may remain.
    EXPECT_EQ(folderfiles(), before) << c.name << ": " << r.err;
    // Gives the room back before check runs, so that its result speaks of the database and not of
    // the full disk.
    ASSERT_EQ(std::remove(kFillerFile), 0);
    EXPECT_EQ(kimo({"check", "T"}).out, "") << c.name;
  }
}

}  // namespace
}  // namespace kimo::testing
