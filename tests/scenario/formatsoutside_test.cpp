// The exchange formats read by programs nobody here wrote: Python's json
// module (and jq, where it is installed) reads the JSON and JSON Lines of
// a table with awkward values as that table; the sqlite3 shell loads the
// SQL and gives back every value exactly; the vCards pass a strict line
// check and, when a python3 with the vobject module is found, vobject
// reads their names, phones and mail addresses. Every outside program runs
// with fixed arguments in the test's folder, and a test whose program is
// missing is skipped with a message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "maint/formats.h"
#include "maint/jsonfile.h"
#include "maint/vcardfile.h"
#include "support/driver.h"

namespace kimo {
namespace {

using namespace kimo::testing;
using Names = std::vector<std::string>;

// Every executable of that name on PATH, in PATH's order.
Names programsonpath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  Names found;
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string full = dirs.substr(at, end - at) + "/" + name;
    if (end > at && access(full.c_str(), X_OK) == 0) found.push_back(full);
    at = end + 1;
  }
  return found;
}

std::string findprogram(const std::string& name) {
  Names found = programsonpath(name);
  return found.empty() ? "" : found.front();
}

// Runs the program with the arguments, its standard input from the file in
// (or /dev/null) and its output into the file out; the exit status, or -1.
int runoutside(const std::string& program, const Names& args, const std::string& out,
               const std::string& in = "/dev/null") {
  Names argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int input = open(in.c_str(), O_RDONLY);
    int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || output < 0) _exit(126);
    dup2(input, 0);
    dup2(output, 1);
    dup2(output, 2);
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

// A python3 that can import the module: the first on PATH that can, else
// /usr/bin/python3 (Debian's, where python3-vobject installs it); "" when
// none can.
std::string pythonwith(const std::string& module) {
  Names candidates = programsonpath("python3");
  candidates.push_back("/usr/bin/python3");
  for (const std::string& python : candidates)
    if (access(python.c_str(), X_OK) == 0 && runoutside(python, {"-c", "import " + module}, "probe.txt") == 0)
      return python;
  return "";
}

// Values that the formats must carry through: quotes of both kinds,
// separators, backslashes, line breaks (CR LF too), tabs, control
// characters, non-ASCII text of every UTF-8 length, and empty values.
// None holds 0x1C to 0x1F, which the scripts below use as separators.
const Names kNames = {"Name", "Note", "", "Name", "Caf\xC3\xA9 \"x\""};
const std::vector<Names> kRecords = {
    {"Baker, Thomas \"Tom\"", "it's 5 o'clock; a,b\\c", "", "two\nlines", "tab\there"},
    {"Zo\xC3\xAB \xC3\x86r\xC3\xB8", "\xE2\x82\xAC 5 \xE2\x80\x9C" "deal\xE2\x80\x9D",
     "\xE6\xBC\xA2 \xF0\x9F\x98\x80", "crlf\r\nend\r", "\x01\x07\x1B\x7F"},
    {"", "", "", "", ""},
    {"'); DROP TABLE people; --", "line\n.quit\n", "-- not a comment", "/* nor this */", "\"\""},
};

// The table as the scripts print it: a key, 0x1D, its value, each pair
// ended by 0x1F, each record by 0x1E.
std::string table(const Names& keys, const std::vector<Names>& records) {
  std::string out;
  for (const Names& r : records) {
    for (size_t f = 0; f < keys.size(); ++f) out += keys[f] + "\x1d" + r[f] + "\x1f";
    out += "\x1e";
  }
  return out;
}

constexpr const char* kJsonRows =
    "import json, sys\n"
    "with open(sys.argv[2], encoding='utf-8') as f:\n"
    "    if sys.argv[1] == 'json':\n"
    "        rows = json.load(f)\n"
    "    else:\n"
    "        rows = [json.loads(line) for line in f if line.strip()]\n"
    "out = sys.stdout.buffer\n"
    "for row in rows:\n"
    "    for key, value in row.items():\n"
    "        out.write((key + '\\x1d' + value + '\\x1f').encode('utf-8'))\n"
    "    out.write(b'\\x1e')\n";

TEST(FormatsOutside, PythonsJsonModuleReadsTheTable) {
  std::string python = findprogram("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed (make deps installs it as root)";
  TempDir dir;
  writefile("rows.py", kJsonRows);
  for (Format format : {Format::json, Format::jsonl}) {
    std::string name = format == Format::json ? "json" : "jsonl";
    SCOPED_TRACE(name);
    std::string file = "out." + name;
    std::unique_ptr<RecordFormat> writer = recordformat(format);
    writefile(file, writetable(*writer, kNames, "people", kRecords));
    ASSERT_EQ(runoutside(python, {"rows.py", name, file}, "rows.txt"), 0) << readfile("rows.txt");
    EXPECT_EQ(readfile("rows.txt"), table(jsonkeys(kNames), kRecords));
  }
  EXPECT_EQ(runoutside(python, {"-m", "json.tool", "out.json"}, "tool.txt"), 0) << readfile("tool.txt");
  // An empty table is an empty array.
  std::unique_ptr<RecordFormat> writer = recordformat(Format::json);
  writefile("empty.json", writetable(*writer, kNames, "people", {}));
  ASSERT_EQ(runoutside(python, {"rows.py", "json", "empty.json"}, "rows.txt"), 0) << readfile("rows.txt");
  EXPECT_EQ(readfile("rows.txt"), "");
}

TEST(FormatsOutside, JqReadsTheJsonAndTheJsonLines) {
  std::string jq = findprogram("jq");
  if (jq.empty()) GTEST_SKIP() << "jq is not installed";
  TempDir dir;
  for (Format format : {Format::json, Format::jsonl}) {
    std::unique_ptr<RecordFormat> writer = recordformat(format);
    writefile("out", writetable(*writer, kNames, "people", kRecords));
    // The first record's name, as jq reads it from either shape.
    std::string filter = format == Format::json ? ".[0].Name" : "select(.Name_2 == \"two\\nlines\") | .Name";
    ASSERT_EQ(runoutside(jq, {"-j", filter, "out"}, "jq.txt"), 0) << readfile("jq.txt");
    EXPECT_EQ(readfile("jq.txt"), kRecords[0][0]);
  }
}

TEST(FormatsOutside, Sqlite3LoadsTheSqlAndGivesBackEveryValue) {
  std::string sqlite = findprogram("sqlite3");
  if (sqlite.empty()) GTEST_SKIP() << "sqlite3 is not installed (make deps installs it as root)";
  TempDir dir;
  std::unique_ptr<RecordFormat> writer = recordformat(Format::sql);
  const std::string title = "Bob's \"people\"";
  writefile("out.sql", writetable(*writer, kNames, title, kRecords));
  ASSERT_EQ(runoutside(sqlite, {"-batch", "-bail", "new.db"}, "load.txt", "out.sql"), 0) << readfile("load.txt");
  EXPECT_EQ(readfile("load.txt"), "");
  // ascii mode ends a value with 0x1F and a row with 0x1E; the first row
  // names the columns.
  ASSERT_EQ(runoutside(sqlite,
                       {"-batch", "new.db", ".mode ascii", ".headers on",
                        "select * from \"Bob's \"\"people\"\"\" order by rowid;"},
                       "rows.txt"),
            0)
      << readfile("rows.txt");
  std::string expected;
  std::vector<Names> rows = {jsonkeys(kNames, true)};
  rows.insert(rows.end(), kRecords.begin(), kRecords.end());
  for (const Names& row : rows) {
    for (size_t f = 0; f < row.size(); ++f) expected += (f ? "\x1f" : "") + row[f];
    expected += "\x1e";
  }
  EXPECT_EQ(readfile("rows.txt"), expected);
}

// Contacts whose cards other programs read: commas, semicolons, a
// backslash and a line break in names, long non-ASCII names and notes that
// fold, several phones.
const Names kCardNames = {"Name", "Phone", "Mobile", "Work phone", "E-Mail", "Note", "Shoe size"};
const std::vector<Names> kContacts = {
    {"Baker, Thomas \"Tom\"", "+44 113 496 0000", "07700 900123", "", "tom@example.com",
     "Likes tea; not coffee\nCall after 6, please", "44"},
    {"Zo\xC3\xAB \xC3\x86r\xC3\xB8 de la Fontaine-Gr\xC3\xA9goire \xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC "
     "\xF0\x9F\x98\x80\xF0\x9F\x98\x80 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
     "", "", "+33 1 23 45 67 89", "zoe@example.fr",
     std::string(60, 'x') + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + std::string(70, 'y'), ""},
    {"back\\slash; semi", "1", "2", "3", "", "", ""},
    {"", "", "", "", "", "", ""},
};

struct SeenCard {
  std::string fn;
  Names tel;
  Names email;
  bool operator==(const SeenCard&) const = default;
};

std::vector<SeenCard> expectedcards() {
  std::vector<SeenCard> cards;
  for (const Names& c : kContacts) {
    SeenCard seen{c[0], {}, {}};
    for (size_t f : {1u, 2u, 3u})
      if (!c[f].empty()) seen.tel.push_back(c[f]);
    if (!c[4].empty()) seen.email.push_back(c[4]);
    cards.push_back(seen);
  }
  return cards;
}

// A vCard 4.0 text value with its escapes undone.
std::string unescapetext(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    char e = i + 1 < value.size() ? value[++i] : '\0';
    EXPECT_TRUE(e == 'n' || e == 'N' || e == '\\' || e == ',' || e == ';') << "escape \\" << e;
    out += e == 'n' || e == 'N' ? '\n' : e;
  }
  return out;
}

// The cards as a strict reader of RFC 6350 sees them: every line ends in
// CR LF and holds at most 75 octets; unfolded, every line is
// NAME[;PARAMETERS]:VALUE; unescaped, the values of FN, TEL and EMAIL.
std::vector<SeenCard> strictcards(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at byte " << at;
    if (end == std::string::npos) break;
    std::string line = text.substr(at, end - at);
    EXPECT_LE(line.size(), 75u) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare CR or LF: " << line;
    if (line.starts_with(' ')) {
      EXPECT_FALSE(lines.empty());
      if (!lines.empty()) lines.back() += line.substr(1);
    } else {
      lines.push_back(line);
    }
    at = end + 2;
  }
  std::vector<SeenCard> cards;
  bool open = false;
  for (const std::string& line : lines) {
    size_t colon = line.find(':');
    EXPECT_NE(colon, std::string::npos) << line;
    if (colon == std::string::npos) continue;
    std::string head = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    std::string name = head.substr(0, head.find(';'));
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"), std::string::npos) << line;
    if (name == "BEGIN") {
      EXPECT_FALSE(open);
      EXPECT_EQ(value, "VCARD");
      cards.push_back({});
      open = true;
    } else if (name == "END") {
      EXPECT_TRUE(open);
      open = false;
    } else if (cards.empty() || !open) {
      ADD_FAILURE() << "outside a card: " << line;
    } else if (name == "FN") {
      cards.back().fn = unescapetext(value);
    } else if (name == "TEL") {
      cards.back().tel.push_back(unescapetext(value));
    } else if (name == "EMAIL") {
      cards.back().email.push_back(unescapetext(value));
    }
  }
  EXPECT_FALSE(open);
  return cards;
}

// Every card's FN, its TEL values apart by 0x1D and its EMAIL values
// likewise, apart by 0x1F, each card ended by 0x1E.
constexpr const char* kVobjectCards =
    "import sys, vobject\n"
    "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
    "    text = f.read()\n"
    "out = sys.stdout.buffer\n"
    "for card in vobject.readComponents(text):\n"
    "    tel = '\\x1d'.join(t.value for t in card.contents.get('tel', []))\n"
    "    email = '\\x1d'.join(e.value for e in card.contents.get('email', []))\n"
    "    out.write((card.fn.value + '\\x1f' + tel + '\\x1f' + email + '\\x1e').encode('utf-8'))\n";

std::string shown(const std::vector<SeenCard>& cards) {
  std::string out;
  for (const SeenCard& c : cards) {
    auto joined = [](const Names& values) {
      std::string text;
      for (size_t i = 0; i < values.size(); ++i) text += (i ? "\x1d" : "") + values[i];
      return text;
    };
    out += c.fn + "\x1f" + joined(c.tel) + "\x1f" + joined(c.email) + "\x1e";
  }
  return out;
}

TEST(FormatsOutside, CardsPassAStrictReaderAndVobject) {
  TempDir dir;
  std::unique_ptr<RecordFormat> writer = recordformat(Format::vcard);
  const std::string text = writetable(*writer, kCardNames, "people", kContacts);
  writefile("out.vcf", text);
  EXPECT_EQ(strictcards(text), expectedcards());

  std::string python = pythonwith("vobject");
  if (python.empty())
    GTEST_SKIP() << "no python3 with vobject (apt-get install python3-vobject); the strict reader "
                    "alone checked the cards";
  writefile("cards.py", kVobjectCards);
  ASSERT_EQ(runoutside(python, {"cards.py", "out.vcf"}, "cards.txt"), 0) << readfile("cards.txt");
  EXPECT_EQ(readfile("cards.txt"), shown(expectedcards()));
}

}  // namespace
}  // namespace kimo
