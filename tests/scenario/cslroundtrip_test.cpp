// CSL files between Kimo and programs nobody here wrote, in a UTF-8 locale:
// Python's csv module writes names with accents, commas, quotes and an
// address over two lines, in its default dialect and with every value
// quoted; Kimo imports them as its own values, exports them, and Python's
// reader and the sqlite3 shell read back exactly what Kimo stores. The
// command line does the same in the C locale and in a UTF-8 one, with the
// same stored bytes, also from a file whose columns stand in another order
// and from sqlite3's own CSV. The outside programs run with fixed arguments
// in the test's folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/dbfile.h"
#include "db/tags.h"
#include "maint/csl.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/invariants.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// The program's full name on PATH, or "" when it is not there.
std::string findprogram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string full = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(full.c_str(), X_OK) == 0) return full;
    at = end + 1;
  }
  return "";
}

// Runs the program with the arguments, its standard output into the file
// out; the exit status, or -1.
int runoutside(const std::string& program, const std::vector<std::string>& args,
               const std::string& out) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int input = open("/dev/null", O_RDONLY);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(program.c_str(), pointers.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The test runs in the UTF-8 locale, as a user's terminal would; every
// other test sees the C locale.
class CslOtherPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    unsetenv("KIMO_CHARSET");
    resetcharset();
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("KIMO_CHARSET");
    resetcharset();
  }
};

// Writes minimal.csv (the module's default dialect: quotes only where
// needed, CR LF) and all.csv (every value quoted), both UTF-8; or reads a
// CSV file and writes its rows, values apart by 0x1F, one row a line.
constexpr const char* kPython =
    "import csv, sys\n"
    "rows = [\n"
    "    ['Name', 'Address', 'Note'],\n"
    "    ['Baker, Thomas \"Tom\"', '12 High St\\nLeeds', 'caf\\u00e9'],\n"
    "    ['Zo\\u00eb \\u00c6r\\u00f8', 'S\\u00e3o Paulo', '\\u20ac5 \\u201cdeal\\u201d'],\n"
    "    ['\\u0141ukasz', 'Krak\\u00f3w', '\\u6f22'],\n"
    "    ['Plain', '', 'a,b'],\n"
    "]\n"
    "if sys.argv[1] == 'write':\n"
    "    for name, quoting in (('minimal.csv', csv.QUOTE_MINIMAL), ('all.csv', csv.QUOTE_ALL)):\n"
    "        with open(name, 'w', newline='', encoding='utf-8') as f:\n"
    "            csv.writer(f, quoting=quoting).writerows(rows)\n"
    "else:\n"
    "    with open(sys.argv[2], newline='', encoding='utf-8') as f:\n"
    "        for row in csv.reader(f):\n"
    "            sys.stdout.write('\\x1f'.join(row) + '\\n')\n";

const Fields kNames = {"Name", "Address", "Note"};

// What Kimo stores, in code page 437: the line break as a blank; ë, Æ, é
// and ó as the code page has them; ø, ã, Ł as their transliterations; the
// euro sign as EUR, the curly quotes as quotes; the Chinese letter as "?".
const std::vector<Fields> kStored = {
    {"Baker, Thomas \"Tom\"", "12 High St Leeds", "caf\x82"},
    {"Zo\x89 \x92ro", "Sao Paulo", "EUR5 \"deal\""},
    {"Lukasz", "Krak\xA2w", "?"},
    {"Plain", "", "a,b"},
};
constexpr int kChanged = 7;   // ø ã € “ ” Ł 漢

// The rows of the export in key order, in UTF-8.
const std::vector<Fields> kExported = {
    {"Name", "Address", "Note"},
    {"Baker, Thomas \"Tom\"", "12 High St Leeds", "caf\xC3\xA9"},
    {"Lukasz", "Krak\xC3\xB3w", "?"},
    {"Plain", "", "a,b"},
    {"Zo\xC3\xAB \xC3\x86ro", "Sao Paulo", "EUR5 \"deal\""},
};

std::string rows(const std::vector<Fields>& table, char unit, char record) {
  std::string out;
  for (const Fields& row : table) {
    for (size_t i = 0; i < row.size(); ++i) out += (i ? std::string(1, unit) : "") + row[i];
    out += record;
  }
  return out;
}

// The export with its header, every value quoted and a quote doubled.
std::string exportbytes(const std::vector<Fields>& table) {
  std::string out;
  for (const Fields& row : table) {
    for (size_t i = 0; i < row.size(); ++i) {
      out += i ? ",\"" : "\"";
      for (char c : row[i]) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += "\"";
    }
    out += "\n";
  }
  return out;
}

// All records of the database tagged and exported to the file, the header
// included.
void exportall(const std::string& title, const std::string& file) {
  runwith("\"" + file + "\" Enter I", [&] {
    ASSERT_GE(dbopen(title.c_str()), 0);
    settags(1);
    exportcsl();
    dbclose();
  });
}

TEST_F(CslOtherPrograms, PythonsFilesImportAndKimosExportReadsBackInPython) {
  std::string python = findprogram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed (make deps installs it as root)";
  TempDir dir;
  writefile("csvrows.py", kPython);
  ASSERT_EQ(runoutside(python, {"csvrows.py", "write"}, "write.txt"), 0) << readfile("write.txt");
  ASSERT_NE(readfile("minimal.csv").find("\"12 High St\nLeeds\""), std::string::npos)
      << "the address stands over two lines";
  ASSERT_NE(readfile("minimal.csv").find("\r\nPlain,,\"a,b\"\r\n"), std::string::npos)
      << "bare values where nothing needs quotes";
  struct Case {
    const char* csv;
    const char* title;
  };
  for (const Case& c : {Case{"minimal.csv", "mini"}, Case{"all.csv", "all"}}) {
    SCOPED_TRACE(c.csv);
    const std::string csv = c.csv;
    const std::string title = c.title;
    // Through the program's own import: the totals first (into a database
    // of its own), then the data.
    runwith("\"" + csv + "\" Enter \"peek" + title + "\" Enter", [] { importcsl(); });
    EXPECT_EQ(text(29, 6, 18), "__4 records merged") << dump();
    EXPECT_EQ(text(29, 7, 19), "__1 records skipped");
    EXPECT_EQ(text(29, 8, 21), "__0 records discarded");
    EXPECT_EQ(text(29, 9, 22), "__" + std::to_string(kChanged) + " characters changed");
    int result = 0;
    runwith("\"" + csv + "\" Enter \"" + title + "\" Enter Enter", [&] { result = importcsl(); });
    EXPECT_EQ(result, 1);
    std::string blocks;
    for (const Fields& r : kStored) blocks += recordblock(r);
    EXPECT_EQ(readfile(title + ".db"), headerblock(title, kNames, 4, 5) + blocks);

    const std::string out = "out" + title + ".csv";
    exportall(title, out);
    EXPECT_EQ(readfile(out), exportbytes(kExported));
    ASSERT_EQ(runoutside(python, {"csvrows.py", "read", out}, "read.txt"), 0);
    EXPECT_EQ(readfile("read.txt"), rows(kExported, '\x1f', '\n'));
  }
}

TEST_F(CslOtherPrograms, SqliteHoldsTheRowsOfKimosExport) {
  std::string sqlite = findprogram("sqlite3");
  if (sqlite.empty()) GTEST_SKIP() << "sqlite3 is not installed (make deps installs it as root)";
  TempDir dir;
  writedatabase("people", kNames, kStored);
  exportall("people", "out.csv");
  ASSERT_EQ(readfile("out.csv"), exportbytes(kExported));
  // The first row names the columns of the new table; ascii mode ends a
  // value with 0x1F and a row with 0x1E.
  ASSERT_EQ(runoutside(sqlite,
                       {"-batch", ":memory:", ".import --csv out.csv people", ".mode ascii",
                        ".headers on", "select * from people order by rowid;"},
                       "rows.txt"),
            0)
      << readfile("rows.txt");
  EXPECT_EQ(readfile("rows.txt"), rows(kExported, '\x1f', '\x1e'));
}

TEST_F(CslOtherPrograms, WithKimoCharsetCp437TheExportHoldsTheStoredBytes) {
  setenv("KIMO_CHARSET", "cp437", 1);
  resetcharset();
  TempDir dir;
  writedatabase("people", kNames, kStored);
  exportall("people", "out.csv");
  std::vector<Fields> stored = {kNames, kStored[0], kStored[2], kStored[3], kStored[1]};
  EXPECT_EQ(readfile("out.csv"), exportbytes(stored));
}

// ---- through the command line, in either locale ----------------------------

constexpr const char* kLocales[] = {"C", "C.UTF-8"};

struct KimoRun {
  int status = -1;
  std::string err;   // its standard error
};

// The real binary with the arguments in the locale (LC_ALL), without
// KIMO_CHARSET, standard input empty and standard output dropped.
KimoRun kimo(const std::vector<std::string>& args, const char* locale) {
  std::vector<std::string> argv = {KIMO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  KimoRun run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    int input = open("/dev/null", O_RDONLY);
    int output = open("/dev/null", O_WRONLY);
    int errors = open("kimo.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0 || errors < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(errors, 2);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", locale, 1);
    unsetenv("KIMO_CHARSET");
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(argv[0].c_str(), pointers.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = readfile("kimo.err");
  fileremove("kimo.err");
  return run;
}

// The rows of kPython with the columns in another order, the header too.
constexpr const char* kReordered =
    "import csv\n"
    "exec(open('csvrows.py').read().split('if sys.argv')[0])\n"
    "with open('other.csv', 'w', newline='', encoding='utf-8') as f:\n"
    "    csv.writer(f).writerows([[r[2], r[0], r[1]] for r in rows])\n";

std::string storedblocks() {
  std::string blocks;
  for (const Fields& r : kStored) blocks += recordblock(r);
  return blocks;
}

TEST_F(CslOtherPrograms, TheCommandLineStoresPythonsFilesAsTheSameBytesInEitherLocale) {
  std::string python = findprogram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed (make deps installs it as root)";
  TempDir dir;
  writefile("csvrows.py", kPython);
  writefile("reorder.py", kReordered);
  ASSERT_EQ(runoutside(python, {"csvrows.py", "write"}, "write.txt"), 0) << readfile("write.txt");
  ASSERT_EQ(runoutside(python, {"reorder.py"}, "write.txt"), 0) << readfile("write.txt");
  ASSERT_EQ(readfile("other.csv").substr(0, 19), "Note,Name,Address\r\n");
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    for (const char* csv : {"minimal.csv", "all.csv"}) {
      SCOPED_TRACE(csv);
      fileremove("T.db");
      fileremove("T.x");
      KimoRun r = kimo({"import", "T", csv}, locale);
      // Characters transliterated are named, but the records are the file's.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
                std::string("kimo: ") + csv + ": 4 merged, 1 skipped, 0 discarded, 7 characters changed");
      EXPECT_EQ(readfile("T.db"), headerblock("T", kNames, 4, 5) + storedblocks());
      // The export, header first, reads back in Python as Kimo holds it.
      ASSERT_EQ(kimo({"export", "T", "-o", "out.csv"}, locale).status, 0);
      EXPECT_EQ(readfile("out.csv"), exportbytes(kExported));
      ASSERT_EQ(runoutside(python, {"csvrows.py", "read", "out.csv"}, "read.txt"), 0);
      EXPECT_EQ(readfile("read.txt"), rows(kExported, '\x1f', '\n'));
    }
    // The columns in another order go to their fields by the header's names.
    writedatabase("O", kNames, {});
    KimoRun r = kimo({"merge", "O", "other.csv"}, locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readfile("O.db"), headerblock("O", kNames, 4, 5) + storedblocks());
  }
}

TEST_F(CslOtherPrograms, SqlitesOwnCsvImportsAsTheSameBytesInEitherLocale) {
  std::string sqlite = findprogram("sqlite3");
  if (sqlite.empty()) GTEST_SKIP() << "sqlite3 is not installed (make deps installs it as root)";
  TempDir dir;
  writedatabase("people", kNames, kStored);
  ASSERT_EQ(kimo({"export", "people", "-o", "out.csv"}, "C").status, 0);
  // sqlite3 takes Kimo's export, header line and all, and writes the table
  // in its own CSV: quotes only where needed, CR LF line ends.
  ASSERT_EQ(runoutside(sqlite,
                       {"-batch", ":memory:", ".import --csv out.csv people", ".headers on", ".mode csv",
                        "select * from people order by rowid;"},
                       "sqlite.csv"),
            0)
      << readfile("sqlite.csv");
  ASSERT_NE(readfile("sqlite.csv").find("\r\n"), std::string::npos);
  // What is stored is what the export held: the records in key order.
  std::string blocks;
  for (int i : {0, 2, 3, 1}) blocks += recordblock(kStored[static_cast<size_t>(i)]);
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    fileremove("S.db");
    fileremove("S.x");
    KimoRun r = kimo({"import", "S", "sqlite.csv"}, locale);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kimo: sqlite.csv: 4 merged, 1 skipped, 0 discarded, 0 characters changed\n");
    EXPECT_EQ(readfile("S.db"), headerblock("S", kNames, 4, 5) + blocks);
  }
}

}  // namespace
}  // namespace kimo
