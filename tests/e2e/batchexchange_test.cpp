// The real binary's import and merge telling what they did not store as it
// stood: the totals, each line discarded or changed named after them, the
// exit status that says whether the records are the file's, --strict that
// stores all or nothing, the header line of a merged file known by its
// field names, --charset, and the files they read (a FIFO, standard input,
// an export of another Kimo); and export, report and query on the same
// ground in the C locale and in a UTF-8 one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

ChildRun kimo(const std::vector<std::string>& args, std::string_view input = {},
              const std::vector<std::string>& env = {}) {
  return runchild(KIMO_BINARY, args, input, env);
}

// Every test runs in the C locale (runchild's) unless a case says otherwise;
// both count as UTF-8 outside the terminal.
constexpr const char* kLocales[] = {"LC_ALL=C", "LC_ALL=C.UTF-8"};

const Fields kThree = {"Name", "Phone", "Note"};

// A file with a line of each kind, after its header line: a record as it
// stands, two lines of the wrong count, a value cut to fit, characters
// that code page 437 lacks, and quotes still open when the file ends.
const std::string kMixed = std::string("\"Name\",\"Phone\",\"Note\"\n") +
                           "\"Ann\",\"1\",\"x\"\n"                      // 2
                           "\"Bob\",\"2\"\n"                            // 3
                           "\"Cy\",\"3\",\"a\",\"b\"\n"                 // 4
                           "\"x\",\"y\",\"" + std::string(2000, 'n') + "\"\n"   // 5
                           "\"\xc5\x81ukasz\",\"7\",\"Troms\xc3\xb8\"\n"        // 6
                           "\"Zed\",\"9\",\"open\n";                           // 7

const std::string kMixedNamed =
    "kimo: in.csv:3: 2 values, 3 expected\n"
    "kimo: in.csv:4: 4 values, 3 expected\n"
    "kimo: in.csv:5: Note: cut to fit (2000 characters, 1017 kept)\n"
    "kimo: in.csv:6: Name: \"\xc5\x81ukasz\" stored as \"Lukasz\"; Note: \"Troms\xc3\xb8\" stored as \"Tromso\"\n"
    "kimo: in.csv:7: quotes not closed\n";

const std::vector<Fields> kMixedStored = {
    {"Ann", "1", "x"}, {"x", "y", std::string(1017, 'n')}, {"Lukasz", "7", "Tromso"}};

TEST(BatchNamedLines, ImportAndMergeNameEveryLineNotStoredAsItStoodAndExitThree) {
  for (const char* locale : kLocales) {
    for (bool import : {true, false}) {
      SCOPED_TRACE(std::string(locale) + (import ? ", import" : ", merge"));
      TempDir dir;
      writefile("in.csv", kMixed);
      if (!import) writedatabase("T", kThree, {});
      ChildRun r = import ? kimo({"import", "T", "in.csv"}, {}, {locale})
                          : kimo({"merge", "T", "in.csv"}, {}, {locale});
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "kimo: in.csv: 3 merged, 1 skipped, 3 discarded, 2 characters changed, 1 value cut\n" +
                           kMixedNamed);
      // The good records are kept, in place with their index.
      EXPECT_EQ(liverecords("T.db", 3), kMixedStored);
      EXPECT_TRUE(exists("T.x"));
      EXPECT_EQ(kimo({"check", "T"}).status, 0);
    }
  }
}

TEST(BatchNamedLines, TwentyAreNamedAndTheRestCounted) {
  struct Case {
    int discarded;
    const char* more;   // the last line, or null
  };
  const Case cases[] = {{20, nullptr}, {21, "kimo: in.csv: \xe2\x80\xa6 and 1 more line\n"},
                        {45, "kimo: in.csv: \xe2\x80\xa6 and 25 more lines\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.discarded);
    TempDir dir;
    writedatabase("T", kThree, {});
    std::string csv = "a,1,x\n";
    for (int i = 0; i < c.discarded; ++i) csv += "b" + std::to_string(i) + "\n";
    writefile("in.csv", csv);
    ChildRun r = kimo({"merge", "T", "in.csv"});
    EXPECT_EQ(r.status, 3);
    std::string want = "kimo: in.csv: 1 merged, 0 skipped, " + std::to_string(c.discarded) +
                       " discarded, 0 characters changed\n";
    for (int line = 2; line < 22; ++line) want += "kimo: in.csv:" + std::to_string(line) + ": 1 value, 3 expected\n";
    if (c.more) want += c.more;
    EXPECT_EQ(r.err, want);
  }
}

// ---- what the exit status says ----------------------------------------------

TEST(BatchExitStatus, SaysWhetherTheRecordsAreTheFilesAndStrictStoresAllOrNothing) {
  struct Case {
    const char* name;
    std::string csv;      // after the header line "Name,Note"
    int status, strict;   // without --strict, and with it
  };
  const Case cases[] = {
      {"every line stored", "a,1\nb,2\n", 0, 0},
      {"a record the database holds is skipped", "old,1\nb,2\n", 0, 0},
      {"characters transliterated only", "\xc5\x81ukasz,1\n", 0, 1},
      {"a line discarded", "a,1\nb\n", 3, 1},
      {"a value cut", "a," + std::string(1100, 'v') + "\n", 3, 1},
      // Three lines of three values into two fields: nothing merged.
      {"every line discarded", "a,1,x\nb,2,y\nc,3,z\n", 3, 1},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (strict ? ", --strict" : ""));
      TempDir dir;
      writedatabase("T", {"Name", "Note"}, {{"old", "1"}});
      std::string before = readfile("T.db");
      writefile("in.csv", "Name,Note\n" + c.csv);
      std::vector<std::string> args = {"merge", "T", "in.csv"};
      if (strict) args.push_back("--strict");
      ChildRun r = kimo(args);
      int want = strict ? c.strict : c.status;
      EXPECT_EQ(r.status, want) << r.err;
      if (want == 1) {
        EXPECT_EQ(readfile("T.db"), before) << "the data file byte for byte as before";
        EXPECT_NE(r.err.find("kimo: T.db: nothing stored (--strict)\n"), std::string::npos) << r.err;
      }
      EXPECT_EQ(kimo({"check", "T"}).status, 0);

      // An import: with --strict nothing is put in place, not even over an
      // old database; otherwise the good records are.
      std::vector<std::string> iargs = {"import", "T", "in.csv", "--replace"};
      if (strict) iargs.push_back("--strict");
      before = readfile("T.db");
      r = kimo(iargs);
      EXPECT_EQ(r.status, want) << r.err;
      if (want == 1) {
        EXPECT_EQ(readfile("T.db"), before);
      } else {
        EXPECT_EQ(readfile("T.db").substr(0, 1024).substr(15, 15), "T\nName\nNote\n---");
      }
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::string name = e.path().filename();
        EXPECT_TRUE(name == "T.db" || name == "T.x" || name == "in.csv") << name << ": no scratch left";
      }
    }
  }
  // A new title under --strict: nothing is made.
  TempDir dir;
  writefile("in.csv", "Name,Note\na\n");
  ChildRun r = kimo({"import", "New", "in.csv", "--strict"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "kimo: in.csv: 0 merged, 1 skipped, 1 discarded, 0 characters changed\n"
            "kimo: in.csv:2: 1 value, 2 expected\n"
            "kimo: New.db: nothing stored (--strict)\n");
  EXPECT_FALSE(exists("New.db"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(BatchExitStatus, StrictTakesBackAMergeTheRecordLimitsStopped) {
  TempDir dir;
  std::vector<Fields> many;
  for (int i = 0; i < 510; ++i) many.push_back({"k" + std::to_string(1000 + i)});
  writedatabase("T", {"Key"}, many);
  std::string before = readfile("T.db");
  writefile("in.csv", "a1\na2\na3\n");
  ChildRun r = kimo({"merge", "T", "in.csv", "--strict"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readfile("T.db"), before);
}

// ---- the header line of a merged file -------------------------------------------

TEST(BatchMergeHeader, AFirstLineOfFieldNamesIsTheHeaderAndSaysWhereTheColumnsGo) {
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> options;
    int status;
    std::string err;
    std::vector<Fields> added;
  };
  const Case cases[] = {
      {"the fields in their order", "\"Name\",\"Phone\",\"Note\"\nAnn,1,x\n", {}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n", {{"Ann", "1", "x"}}},
      {"another order", "Note,Name,Phone\nx,Ann,1\n", {}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n", {{"Ann", "1", "x"}}},
      {"a subset, A to Z folded, blanks at the ends", "PHONE , name\n1,Ann\n", {}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n", {{"Ann", "1", ""}}},
      {"without the key field", "Phone,Note\n1,x\n", {}, 1, "kimo: in.csv: no column for the key field Name\n", {}},
      // A value that is no field's name: the line is a record, as it always was.
      {"a value not a field name", "Name,Phone,Town\nAnn,1,x\n", {}, 0,
       "kimo: in.csv: 2 merged, 0 skipped, 0 discarded, 0 characters changed\n",
       {{"Name", "Phone", "Town"}, {"Ann", "1", "x"}}},
      {"--skip-header of another shape is skipped, not discarded", "Nom;Tel\nAnn,1,x\n", {"--skip-header"}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n", {{"Ann", "1", "x"}}},
      {"--skip-header of field names maps them", "Note,Name\nx,Ann\n", {"--skip-header"}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n", {{"Ann", "", "x"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("T", kThree, {});
    std::string before = readfile("T.db");
    writefile("in.csv", c.csv);
    std::vector<std::string> args = {"merge", "T", "in.csv"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ChildRun r = kimo(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(liverecords("T.db", 3), c.added);
    if (c.status == 1) {
      EXPECT_EQ(readfile("T.db"), before) << "nothing changed";
    }
  }
}

// The header that the command line's export writes comes back as the
// header: an export of one database merges into another of the same fields
// in another order, and imports as the first.
TEST(BatchMergeHeader, AnExportWithItsHeaderMergesIntoFieldsInAnotherOrderAndImports) {
  TempDir dir;
  writedatabase("A", kThree, {{"Smith", "555", "big"}, {"Adams", "", "Rome, Italy"}});
  writedatabase("B", {"Note", "Name", "Phone"}, {});
  ChildRun out = kimo({"export", "A"});
  ASSERT_EQ(out.status, 0);
  EXPECT_EQ(out.out, "\"Name\",\"Phone\",\"Note\"\n\"Adams\",\"\",\"Rome, Italy\"\n\"Smith\",\"555\",\"big\"\n");
  // Note is B's key: every record has one.
  ChildRun r = kimo({"merge", "B", "-"}, out.out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(liverecords("B.db", 3), (std::vector<Fields>{{"Rome, Italy", "Adams", ""}, {"big", "Smith", "555"}}));
  r = kimo({"import", "C", "-"}, out.out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kimo({"export", "C"}).out, out.out);
  EXPECT_EQ(readfile("C.db").substr(1024), readfile("A.db").substr(2048, 1024) + readfile("A.db").substr(1024, 1024))
      << "the same record blocks, in key order";
}

// ---- the last line without LF ------------------------------------------------

TEST(BatchLastLine, ALastLineWithoutLineFeedIsALine) {
  const std::string csv = "\"N\",\"V\"\n\"a\",\"1\"\n\"b\",\"2\"";
  TempDir dir;
  writefile("in.csv", csv);
  ChildRun r = kimo({"import", "T", "in.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "kimo: in.csv: 2 merged, 1 skipped, 0 discarded, 0 characters changed\n");
  EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"a", "1"}, {"b", "2"}}));
  writedatabase("U", {"N", "V"}, {});
  r = kimo({"merge", "U", "-"}, csv);
  EXPECT_EQ(r.err, "kimo: standard input: 2 merged, 1 skipped, 0 discarded, 0 characters changed\n");
  EXPECT_EQ(liverecords("U.db", 2), (std::vector<Fields>{{"a", "1"}, {"b", "2"}}));
}

// ---- character sets ----------------------------------------------------------

TEST(BatchCharset, AFileInAnotherEncodingIsReadAsNamedOrSaidToBeReadAsCodePage437) {
  // Windows-1252: e acute 0xE9, the euro sign 0x80.
  const std::string csv = "\"Name\",\"Note\"\n\"Caf\xe9\",\"5 \x80\"\n";
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string err;
    std::vector<Fields> stored;
  };
  const Case cases[] = {
      {{}, 0, "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed, read as code page 437\n",
       {{"Caf\xe9", "5 \x80"}}},
      {{"--charset", "windows-1252"}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 1 character changed\n"
       "kimo: in.csv:2: Note: \"5 \xe2\x82\xac\" stored as \"5 EUR\"\n",
       {{"Caf\x82", "5 EUR"}}},
      {{"--charset=cp1252"}, 0,
       "kimo: in.csv: 1 merged, 1 skipped, 0 discarded, 1 character changed\n"
       "kimo: in.csv:2: Note: \"5 \xe2\x82\xac\" stored as \"5 EUR\"\n",
       {{"Caf\x82", "5 EUR"}}},
      {{"--charset", "utf-8"}, 1, "kimo: in.csv: not valid utf-8 at byte 19\n", {}},
  };
  for (const char* command : {"import", "merge"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + (c.options.empty() ? "" : c.options.back()));
      TempDir dir;
      writefile("in.csv", csv);
      if (std::string(command) == "merge") writedatabase("T", {"Name", "Note"}, {});
      std::vector<std::string> args = {command, "T", "in.csv"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      ChildRun r = kimo(args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, c.err);
      if (c.status == 0) {
        EXPECT_EQ(liverecords("T.db", 2), c.stored);
      }
    }
  }
  TempDir dir;
  writefile("in.csv", csv);
  ChildRun r = kimo({"import", "T", "in.csv", "--charset", "klingon"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kimo: import: unknown character set klingon\nTry 'kimo import --help' for more information.\n");
  EXPECT_FALSE(exists("T.db"));
}

// The same UTF-8 file stores the same bytes whatever the locale; the C
// locale is UTF-8 for the arguments, the file names and the output too.
TEST(BatchCharset, TheSameFileStoresTheSameBytesInTheCLocaleAndInAUtf8One) {
  const std::string csv = "Name,City\n\xc5\x81ukasz,Troms\xc3\xb8\nM\xc3\xbcller,K\xc3\xb6ln\n";
  std::string stored;
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    TempDir dir;
    writefile("in.csv", csv);
    ChildRun r = kimo({"import", "M\xc3\xbcnchen", "in.csv"}, {}, {locale});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "kimo: in.csv: 2 merged, 1 skipped, 0 discarded, 2 characters changed\n"
              "kimo: in.csv:2: Name: \"\xc5\x81ukasz\" stored as \"Lukasz\"; City: \"Troms\xc3\xb8\" stored as "
              "\"Tromso\"\n");
    ASSERT_TRUE(exists("M\xc3\xbcnchen.db")) << "the title's file name in UTF-8";
    std::string bytes = readfile("M\xc3\xbcnchen.db");
    EXPECT_EQ(bytes.substr(1024), recordblock({"Lukasz", "Tromso"}) + recordblock({"M\x81ller", "K\x94ln"}));
    if (stored.empty()) stored = bytes;
    EXPECT_EQ(bytes, stored);
    ChildRun q = kimo({"query", "M\xc3\xbcnchen", "M\xc3\xbcller"}, {}, {locale});
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out, "M\xc3\xbcller\tK\xc3\xb6ln\n");
    EXPECT_EQ(kimo({"query", "M\xc3\xbcnchen", "\xc5\x81ukasz"}, {}, {locale}).out, "Lukasz\tTromso\n")
        << "the text is looked for as it is stored";
  }
}

// ---- the files the commands read ----------------------------------------------

TEST(BatchInputFiles, AFifoOrStandardInputNamedAsTheFileIsRead) {
  const std::string csv = "Name,Note\na,1\nb,2\n";
  const std::string totals = ": 2 merged, 1 skipped, 0 discarded, 0 characters changed\n";
  {
    TempDir dir;
    ASSERT_EQ(mkfifo("in.fifo", 0600), 0);
    // The writer comes after the command has opened the FIFO, or before.
    std::thread writer([&] {
      int fd = open("in.fifo", O_WRONLY);
      if (fd < 0) return;
      ssize_t n = write(fd, csv.data(), csv.size());
      (void)n;
      close(fd);
    });
    ChildRun r = kimo({"import", "T", "in.fifo"});
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kimo: in.fifo" + totals);
    EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"a", "1"}, {"b", "2"}}));
  }
  {
    TempDir dir;
    ChildRun r = kimo({"import", "T", "/dev/stdin"}, csv);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kimo: /dev/stdin" + totals);
    EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"a", "1"}, {"b", "2"}}));
  }
  if (access("/bin/bash", X_OK) == 0) {
    TempDir dir;
    writefile("in.csv", csv);
    writedatabase("T", {"Name", "Note"}, {});
    ChildRun r = runchild("/bin/bash", {"-c", std::string(KIMO_BINARY) + " merge T <(cat in.csv)"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(liverecords("T.db", 2), (std::vector<Fields>{{"a", "1"}, {"b", "2"}}));
  }
  TempDir dir;
  std::filesystem::create_directory("folder");
  ChildRun r = kimo({"import", "T", "folder"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: folder: not a file that can be read\n");
}

// A name that is not UTF-8 is its bytes: the file of those bytes is read,
// and a title of them is the code page 437 bytes it holds.
TEST(BatchInputFiles, ANameThatIsNotUtf8IsTakenAsItsBytes) {
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    TempDir dir;
    writefile("caf\xe9.csv", "Name\nx\n");
    writedatabase("M\x81ller", {"Name"}, {});
    ChildRun r = kimo({"merge", "M\x81ller", "caf\xe9.csv"}, {}, {locale});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kimo: caf\xe9.csv: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n");
    EXPECT_EQ(liverecords("M\x81ller.db", 1), (std::vector<Fields>{{"x"}}));
    EXPECT_FALSE(exists("M\xc3\xbcller.db")) << "the old file of the stored bytes is the database";
  }
}

TEST(BatchInputFiles, ReportTakesATemplatesTitleOrItsFileName) {
  TempDir dir;
  writedatabase("T", {"Name", "Phone"}, {{"Smith", "1"}, {"Adams", "2"}});
  Fields lines(16);
  lines[0] = "%1:8|%2\\n";
  writefile("phonelist.tp", recordblock(lines));
  const std::string want = "Adams   |2\nSmith   |1\n";
  for (const char* name : {"phonelist", "phonelist.tp"}) {
    ChildRun r = kimo({"report", "T", name});
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(r.out, want) << name;
  }
  // A template kept under a name of its own is taken as it is.
  writefile("labels.txt", recordblock(lines));
  EXPECT_EQ(kimo({"report", "T", "labels.txt"}).out, want);
  std::filesystem::create_directory("sub");
  writefile("sub/list.tp", recordblock(lines));
  EXPECT_EQ(kimo({"report", "T", "sub/list"}).out, want);
  ChildRun r = kimo({"report", "T", "nosuch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: nosuch.tp: No such file or directory\n");
}

}  // namespace
}  // namespace kimo::testing
