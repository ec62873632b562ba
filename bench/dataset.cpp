// The phone book generator and the files made from it.
#include "dataset.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace bench {

namespace {

// splitmix64: a generator whose sequence is fixed by its seed on every
// platform (the standard library's distributions are not).
struct Random {
  // Each draw moves this state on by one step, so a value depends on how many draws came before
  // it. Adding, dropping or reordering a draw in makerecord() or generate() changes the records
  // that follow.
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be above zero, since it is the divisor. The remainder is taken
  // unsigned, so the result can't be negative.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  template <size_t N>
  const char* pick(const char* const (&list)[N]) { return list[below(static_cast<int>(N))]; }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + below(10));
    return s;
  }
};

constexpr uint64_t kSeed = 0x4B494D4F;   // "KIMO"

constexpr const char* kLastNames[] = {
    "Miller", "Johnson", "Anderson", "Smith", "Robinson", "Schneider", "Fischer", "Weber",
    "Meyer", "Wagner", "Becker", "Hoffmann", "Schulz", "Koch", "Richter", "Klein",
    "Wolf", "Neumann", "Schwarz", "Zimmermann", "Braun", "Hartmann", "Lange", "Werner",
    "Krause", "Lehmann", "Jackson", "Thompson", "Harrison", "Wilson", "Davidson", "Peterson",
    "Morrison", "Ellison", "Garcia", "Martinez", "Lopez", "Gonzalez", "Rossi", "Bianchi",
    "Ferrari", "Esposito", "Dubois", "Laurent", "Lefebvre", "Moreau", "Nielsen", "Hansen",
    "Larsen", "Jensen", "Novak", "Kowalski", "Nowak", "Horvath", "Kovacs", "Van der Berg",
    "O'Brien", "MacGregor", "Fitzgerald", "Mendelssohn", "Stevenson", "Carlson", "Ericsson",
    "Nakamura", "Tanaka", "Watanabe", "Kim", "Park", "Chen", "Wang", "Singh", "Patel",
};

constexpr const char* kFirstNames[] = {
    "Anna", "Paul", "Maria", "Thomas", "Laura", "Michael", "Julia", "Peter", "Sarah",
    "Andreas", "Sophie", "Stefan", "Emma", "Daniel", "Lena", "Markus", "Hannah", "Christian",
    "Lisa", "Alexander", "Katharina", "Jonas", "Elisabeth", "Felix", "Charlotte", "Benjamin",
    "Johanna", "Lukas", "Victoria", "Sebastian", "Mia", "David", "Clara", "Robert", "Nina",
    "Frank", "Eva", "Martin", "Ute", "Jan", "Ines", "Oliver", "Greta", "Tobias", "Marie-Luise",
};

constexpr const char* kCompanyWords[] = {
    "Northwind", "Baltic", "Alpine", "Harbor", "Sunrise", "Granite", "Meadow", "Pioneer",
    "Summit", "Riverside", "Crescent", "Evergreen", "Lakeside", "Silverline", "Oakwood",
};
constexpr const char* kCompanyKinds[] = {
    "Traders", "Consulting", "Logistics", "Bakery", "Software GmbH", "Tools Ltd",
    "Insurance", "Architects", "Dental Care", "Printing & Co", "Builders", "Travel",
};
constexpr const char* kStreets[] = {
    "Oak Street", "Main Street", "Mill Road", "Church Lane", "Station Road", "Park Avenue",
    "Lindenstrasse", "Bahnhofstrasse", "Schillerweg", "Rue de la Paix", "High Street",
    "Harbour View", "Elm Grove", "Kings Road", "Gartenstrasse", "Bergstrasse",
};
constexpr const char* kCities[] = {
    "Hamburg", "Berlin", "Munich", "Cologne", "Frankfurt", "Stuttgart", "Dresden", "Leipzig",
    "Bremen", "Hanover", "Nuremberg", "Vienna", "Zurich", "Copenhagen", "Amsterdam", "Lyon",
    "Bristol", "Edinburgh", "Springfield", "Portland",
};
constexpr const char* kMailDomains[] = {
    "example.com", "mail.example.org", "post.example.net", "example.de", "web.example",
};

// Folds ASCII letters by hand, so the result doesn't depend on the locale; other bytes pass
// unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Letters of a name as they go into a mail address.
std::string mailpart(const std::string& s) {
  std::string out;
  // Spaces, hyphens and apostrophes drop out: "Van der Berg" gives "vanderberg" and "O'Brien"
  // gives "obrien".
  for (char c : lower(s))
    if (c >= 'a' && c <= 'z') out += c;
  return out;
}

// The indexes follow the order of fieldnames(). The record starts as kFields empty strings, so a
// field that is skipped below stays empty but still counts as a value.
Record makerecord(Random& r, const std::string& last, const std::string& first) {
  Record rec(kFields);
  rec[0] = last + ", " + first;
  // Draws 0 to 5 out of 0 to 9 set a company, so about four records in ten have none.
  if (r.below(10) < 6) rec[1] = std::string(r.pick(kCompanyWords)) + " " + r.pick(kCompanyKinds);
  rec[2] = std::string(r.pick(kStreets)) + " " + std::to_string(1 + r.below(180));
  // Kept as text, so leading zeros survive and the width is five.
  rec[3] = r.digits(5);
  rec[4] = r.pick(kCities);
  rec[5] = "+49 " + std::to_string(30 + r.below(900)) + " " + r.digits(7);
  // About half the records get a mobile number, with a prefix from 150 to 179.
  if (r.below(2)) rec[6] = "+49 1" + std::to_string(50 + r.below(30)) + " " + r.digits(8);
  rec[7] = mailpart(first) + "." + mailpart(last) + "@" + r.pick(kMailDomains);
  return rec;
}

// Draws name pairs until kRecords distinct ones are found. The lists give 72 x 45 = 3240 pairs,
// well above 512; with fewer distinct pairs than kRecords the loop would never end.
std::vector<Record> generate() {
  Random r{kSeed};
  std::vector<Record> out;
  std::set<std::string> keys;
  while (static_cast<int>(out.size()) < kRecords) {
    std::string last = r.pick(kLastNames);
    std::string first = r.pick(kFirstNames);
    std::string key = lower(last + ", " + first);
    // A rejected pair has used two draws but makes no record. The longest pair now, "Van der Berg,
    // Marie-Luise", has 25 characters, so the length test matters only when longer names are
    // added.
    if (key.size() > 28 || !keys.insert(key).second) continue;
    out.push_back(makerecord(r, last, first));
  }
  return out;
}

// A comma is the only case to look for because no generated value holds a quotation mark or a line
// feed. Names always have a comma, so they are always quoted.
bool needsquotes(const std::string& v) { return v.find(',') != std::string::npos; }

}  // namespace

const std::vector<std::string>& fieldnames() {
  static const std::vector<std::string> names = {"Name",  "Company", "Street", "ZIP",
                                                 "City",  "Phone",   "Mobile", "Email"};
  return names;
}

const std::vector<Record>& records() {
  // Generated once, on the first call; later calls return the same vector, so csl() and csv() can
  // ask for it on every line at no real cost.
  static const std::vector<Record> all = generate();
  return all;
}

// Needs 0 <= first and last <= kRecords, as the index isn't checked. With first >= last only the
// header remains, or nothing. Empty values come out as "" between the commas.
std::string csl(int first, int last, bool header) {
  std::string out;
  auto line = [&](const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      out += '"' + values[i] + '"';
    }
    out += '\n';
  };
  if (header) line(fieldnames());
  for (int i = first; i < last; ++i) line(records()[static_cast<size_t>(i)]);
  return out;
}

std::string csv(int first, int last, bool header) {
  std::string out;
  auto line = [&](const std::vector<std::string>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      out += needsquotes(values[i]) ? '"' + values[i] + '"' : values[i];
    }
    out += '\n';
  };
  if (header) line(fieldnames());
  for (int i = first; i < last; ++i) line(records()[static_cast<size_t>(i)]);
  return out;
}

// Field numbers count from 1, so %1 is rec[0], the name, and %6 is the phone. Each "\\n" puts a
// backslash and an n in the block, while each "\n" is a real line feed.
std::string templateblock() {
  // Line feeds only arrange the lines; "\n" writes the report's line ends.
  std::string block = "%1:28 %6\\n\n%3\\n\n%4 %5\\n\n";
  // The three template lines take 24 bytes and these line feeds bring that to 37. The resize adds
  // 986 dashes and the last line feed makes 1024. A template text longer than 1023 bytes would be
  // cut by the resize.
  block += std::string(13, '\n');
  block.resize(1023, '-');
  block += '\n';
  return block;
}

// %-28.28s both pads and cuts the name to 28 characters, as %1:28 is meant to match. The
// expression holds two line ends where the template writes three, so the last must come from
// whatever prints the row.
const char* templatesql() {
  return "printf('%-28.28s %s' || char(10) || '%s' || char(10) || '%s %s', "
         "Name, Phone, Street, ZIP, City)";
}

void writetextfile(const std::string& name, const std::string& bytes) {
  // Binary mode keeps line feeds as they are; an existing file is emptied first.
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + name);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Its result counts
  // too, because buffered bytes may fail only when they are flushed here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + name);
}

}  // namespace bench
