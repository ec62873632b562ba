// The exchange formats through the real binary: what export and query
// write is read back by the programs it is meant for (Python's json module,
// the sqlite3 shell, Python's vobject where it is installed), a database
// goes out and comes back through every format, and files written by other
// programs come in with what can be mapped, the rest named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

// Each call is a fresh process that shares nothing with the one before except the files in the
// working directory, so what a later command sees is what the earlier one left on disk. The input
// becomes its standard input, which the commands read where a file name is given as "-".
ChildRun kimo(const std::vector<std::string>& args, std::string_view input = {},
              const std::vector<std::string>& env = {}) {
  return runchild(KIMO_BINARY, args, input, env);
}

// The script goes to sh as one argument, so redirections, && and quotes in it are sh's to
// interpret. Nothing is escaped here: callers keep their Python and SQL within single quotes and
// use double quotes inside.
ChildRun shell(const std::string& script, std::string_view input = {}) {
  return runchild("/bin/sh", {"-c", script}, input);
}

bool have(const std::string& program) { return shell("command -v " + program + " >/dev/null").status == 0; }

// A python3 that can import the module ("" when none can): the first on
// PATH, else Debian's own.
std::string pythonwith(const std::string& module) {
  // An interpreter that is missing and one that lacks the module both give a non-zero status, so
  // either way the loop goes on to the next. The fixed path matters where another python3 comes
  // first on PATH and does not see the modules installed as Debian packages.
  for (const char* python : {"python3", "/usr/bin/python3"})
    if (shell(std::string(python) + " -c 'import " + module + "' 2>/dev/null").status == 0) return python;
  return "";
}

// The first field is the key, by which exports are ordered unless told otherwise. The records
// below match these names by position, seven values each.
const Fields kNames = {"Name", "Phone", "Mobile", "E-Mail", "Address", "City", "Note"};
// Awkward values: a comma, quotes, a semicolon, a backslash, a code page 437
// letter (0x81, u with diaeresis), an empty field.
const std::vector<Fields> kCards = {
    {"Smith, Anna", "555-0101", "", "anna@example.com", "1 Elm St; Flat 2", "Oslo", "says \"hi\""},
    {"M\x81ller", "555-0103", "0170 1", "mueller@example.ch", "", "Bern", "back\\slash"},
    {"Adams", "", "", "", "", "Rome", ""},
};
// The same in UTF-8, key order.
const std::vector<Fields> kCardsUtf8 = {
    {"Adams", "", "", "", "", "Rome", ""},
    {"M\xc3\xbcller", "555-0103", "0170 1", "mueller@example.ch", "", "Bern", "back\\slash"},
    {"Smith, Anna", "555-0101", "", "anna@example.com", "1 Elm St; Flat 2", "Oslo", "says \"hi\""},
};

// The records are stored out of key order, so an export that merely followed the file would put
// Smith first and fail the comparisons with kCardsUtf8. The name is relative: make the TempDir
// first.
void cards() { writedatabase("T", kNames, kCards); }

TEST(FormatsOut, JsonIsReadBackByPythonAsTheRecords) {
  if (!have("python3")) GTEST_SKIP() << "python3 is not installed (make deps installs it as root)";
  TempDir dir;
  cards();
  for (const char* format : {"json", "jsonl"}) {
    ChildRun out = kimo({"export", "T", "--format", format});
    ASSERT_EQ(out.status, 0) << out.err;
    // Both beginnings leave the loop body open at two spaces of indentation, so that the print
    // line appended below falls inside the loop. json is one array parsed whole, jsonl one object
    // parsed per line.
    std::string read = std::string(format) == "json"
                           ? "import json,sys\nfor r in json.load(sys.stdin):\n"
                           : "import json,sys\nfor l in sys.stdin:\n  r = json.loads(l)\n";
    // join raises an error on anything but strings, so an empty field has to arrive as "", not as
    // null. Python keeps the keys in the order read, so the order of the fields is checked too.
    ChildRun py = shell("python3 -c '" + read + "  print(\"|\".join(r.values()))'", out.out);
    ASSERT_EQ(py.status, 0) << py.err;
    std::string want;
    for (const Fields& r : kCardsUtf8) {
      // The separator goes before every field but the first, and empty fields keep theirs: Adams
      // becomes "Adams|||||Rome|".
      for (size_t i = 0; i < r.size(); ++i) want += (i ? "|" : "") + r[i];
      want += "\n";
    }
    EXPECT_EQ(py.out, want) << format;
  }
}

TEST(FormatsOut, SqlIsLoadedBySqliteWithEveryValueExact) {
  if (!have("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed (make deps installs it as root)";
  TempDir dir;
  cards();
  ChildRun out = kimo({"export", "T", "--format", "sql", "-o", "t.sql"});
  ASSERT_EQ(out.status, 0) << out.err;
  // The && keeps the SELECT from running after a failed load, whose status then reaches the
  // assertion. There is no ORDER BY, and the comparison expects key order.
  ChildRun load = shell("sqlite3 new.db < t.sql && sqlite3 -separator '|' new.db 'SELECT * FROM \"T\"'");
  ASSERT_EQ(load.status, 0) << load.err;
  std::string want;
  for (const Fields& r : kCardsUtf8) {
    for (size_t i = 0; i < r.size(); ++i) want += (i ? "|" : "") + r[i];
    want += "\n";
  }
  EXPECT_EQ(load.out, want);
  ChildRun columns = shell("sqlite3 new.db 'SELECT name FROM pragma_table_info(\"T\")'");
  EXPECT_EQ(columns.out, "Name\nPhone\nMobile\nE-Mail\nAddress\nCity\nNote\n");
}

TEST(FormatsOut, VcardsAreReadByVobject) {
  std::string python = pythonwith("vobject");
  if (python.empty()) GTEST_SKIP() << "no python3 with vobject (Debian's python3-vobject)";
  TempDir dir;
  cards();
  ChildRun out = kimo({"export", "T", "--format", "vcard"});
  ASSERT_EQ(out.status, 0) << out.err;
  // A card without a phone or mail has no such entry in contents, hence the empty list as default.
  // Anna's empty Mobile must give no TEL line at all: an empty one would print as "555-0101/".
  ChildRun py = shell(python +
                          " -c 'import sys,vobject\n"
                          "for c in vobject.readComponents(sys.stdin.read()):\n"
                          "  tel = [t.value for t in c.contents.get(\"tel\", [])]\n"
                          "  mail = [m.value for m in c.contents.get(\"email\", [])]\n"
                          "  print(c.fn.value, \"/\".join(tel), \"/\".join(mail), sep=\"|\")'",
                      out.out);
  ASSERT_EQ(py.status, 0) << py.err;
  EXPECT_EQ(py.out,
            "Adams||\n"
            "M\xc3\xbcller|555-0103/0170 1|mueller@example.ch\n"
            "Smith, Anna|555-0101|anna@example.com\n");
}

TEST(FormatsOut, ChosenFieldsInAFieldsOrder) {
  TempDir dir;
  cards();
  // The list sets the order of the columns, and #1 is the first field, Name. Sorting by City in
  // reverse gives Rome, Oslo, Bern, where key order would give Rome, Bern, Oslo.
  ChildRun r = kimo({"export", "T", "--fields", "City,#1", "--sort", "City", "--reverse"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\"City\",\"Name\"\n\"Rome\",\"Adams\"\n\"Oslo\",\"Smith, Anna\"\n\"Bern\",\"M\xc3\xbcller\"\n");
  r = kimo({"export", "T", "--fields", "Town"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no field 'Town'"), std::string::npos) << r.err;
}

TEST(FormatsRoundTrip, EveryFormatBringsTheRecordsBack) {
  for (const char* format : {"csv", "tsv", "json", "jsonl", "vcard"}) {
    SCOPED_TRACE(format);
    TempDir dir;
    cards();
    ChildRun out = kimo({"export", "T", "--format", format});
    ASSERT_EQ(out.status, 0) << out.err;
    // B does not exist yet, so its field names come from the exported text alone. The TempDir
    // inside the loop gives each format a new B.
    ChildRun in = kimo({"import", "B", "-", "--format", format}, out.out);
    ASSERT_EQ(in.status, 0) << in.err;
    ChildRun again = kimo({"export", "B", "--format", format});
    EXPECT_EQ(again.out, out.out) << "the same " << format << " from the database made from it";
  }
}

TEST(FormatsIn, JsonKeysGoToTheFieldsOfTheirNames) {
  TempDir dir;
  writedatabase("T", {"Name", "Phone", "City"}, {{"Adams", "", "Rome"}});
  const char* json =
      "[{\"City\": \"Oslo\", \"name\": \"Smith\", \"Shoe\": \"44\"},\n"
      " {\"Name\": \"Adams\", \"City\": \"Rome\", \"Phone\": \"\"},\n"
      " {\"Phone\": 5550101, \"City\": \"Bern\"}]\n";
  // Smith is merged: "name" finds Name despite its case, the missing Phone stays empty, and Shoe
  // has no field. Adams equals the stored record and is skipped. The third object has no Name and
  // is discarded, which alone makes the status 3.
  ChildRun r = kimo({"merge", "T", "-", "--format", "json"}, json);
  EXPECT_EQ(r.status, 3) << "a record without its key is left out";
  EXPECT_EQ(r.err,
            "kimo: standard input: 1 merged, 1 skipped, 1 discarded, 0 characters changed, 1 value not stored\n"
            "kimo: standard input:1: not stored (no field for it): Shoe\n"
            "kimo: standard input:3: no value for the key field\n");
  EXPECT_EQ(kimo({"query", "T", ""}).out, "Adams\t\tRome\nSmith\t\tOslo\n");
}

TEST(FormatsIn, AFileThatDoesNotParseChangesNothing) {
  TempDir dir;
  writedatabase("T", {"Name"}, {{"Adams"}});
  std::string before = readfile("T.db");
  // The first object is valid and still must not be stored: the error in the second refuses the
  // whole input. Hence status 1, not the 3 of a merge that kept a part.
  ChildRun r = kimo({"merge", "T", "-", "--format", "json"}, "[{\"Name\": \"a\"},\n {\"Name\" \"b\"}]");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: standard input: line 2: object 2: expected ':' after a key\n");
  EXPECT_EQ(readfile("T.db"), before);
}

TEST(FormatsIn, AnotherProgramsCardsComeInWithWhatMaps) {
  TempDir dir;
  // A phone's export: version 2.1 with quoted-printable, grouped items,
  // TYPE lists and a photo.
  const std::string vcf =
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ito;Kenji;;;\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ken=\r\n"
      "ji It=C5=8D\r\nTEL;CELL;VOICE:0170 2\r\nitem1.EMAIL;TYPE=INTERNET,pref:k@example.jp\r\n"
      "item1.X-ABLabel:_$!<Other>!$_\r\nPHOTO;ENCODING=BASE64;TYPE=JPEG:AAAA\r\n\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Adams\r\nTEL;TYPE=HOME,VOICE:555-0102\r\nEND:VCARD\r\n";
  // In the first FN the "=" at the line's end joins "Ken" and "ji", and =C5=8D is an o with
  // macron, which code page 437 lacks: it is stored as a plain o, the one character changed. The
  // name comes from FN, not from N, which has the family name first.
  ChildRun r = kimo({"import", "C", "-", "--format", "vcard"}, vcf);
  EXPECT_EQ(r.status, 0) << r.err;
  // Fields are made for what the cards hold between them: CELL gives Mobile, HOME gives Home
  // phone, while VOICE, INTERNET and pref give none. Home phone precedes E-Mail although only the
  // second card has it.
  EXPECT_EQ(kimo({"fields", "C"}).out, "Name\nMobile\nHome phone\nE-Mail\n");
  EXPECT_EQ(kimo({"query", "C", ""}).out, "Adams\t\t555-0102\t\nKenji Ito\t0170 2\t\tk@example.jp\n");
  EXPECT_NE(r.err.find("1 character changed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("not stored (no field for it): X-ABLABEL, PHOTO"), std::string::npos) << r.err;
}

TEST(AddFrom, AddsAFilesRecordsAsMergeDoes) {
  TempDir dir;
  writedatabase("T", {"Name", "City"}, {{"Adams", "Rome"}});
  writefile("more.json", "[{\"Name\": \"Zed\", \"City\": \"Oslo\"}, {\"Name\": \"Adams\", \"City\": \"Rome\"}]");
  // No format is named, yet the file is read as JSON. Adams, already stored, counts as skipped,
  // and that leaves the status at 0, unlike a discarded record.
  ChildRun r = kimo({"add", "T", "--from", "more.json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kimo: more.json: 1 merged, 1 skipped, 0 discarded, 0 characters changed\n");
  EXPECT_EQ(kimo({"query", "T", ""}).out, "Adams\tRome\nZed\tOslo\n");
  // Records from a file and values on the command line exclude each other: a usage error, status
  // 2, as for an unknown field name.
  r = kimo({"add", "T", "--from", "more.json", "Name=x"});
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace kimo::testing
