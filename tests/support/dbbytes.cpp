// Data file bytes built from the layout.
#include "support/dbbytes.h"

#include <algorithm>
#include <cstdio>

#include "support/driver.h"

namespace kimo::testing {

namespace {

// Makes one 1024-byte block: text padded with '-' or cut to 1022 bytes, the status at offset 1022
// and a line feed at 1023.
std::string fill(std::string text, char status) {
  text.resize(1022, '-');
  text += status;
  text += '\n';
  return text;
}

}  // namespace

std::string headerblock(const std::string& title, const Fields& names, int records, int blocks) {
  char counts[16];
  // Zero-padded to fixed widths: 2 fields, 5 records and 7 blocks give "02005007".
  std::snprintf(counts, sizeof counts, "%02d%03d%03d", static_cast<int>(names.size()), records,
                blocks);
  std::string text = std::string("KIM00\n") + counts + "\n" + title + "\n";
  for (const std::string& n : names) text += n + "\n";
  return fill(text, '-');
}

std::string recordblock(const Fields& values, bool deleted) {
  std::string text;
  for (const std::string& v : values) text += v + "\n";
  return fill(text, deleted ? 'D' : '-');
}

void writedatabase(const std::string& title, const Fields& names,
                   const std::vector<Fields>& records, const std::vector<int>& deleted) {
  // deleted holds indexes into records, from 0, each at most once, or the count comes out wrong.
  // Three records with deleted {1} give 2 live records and 4 blocks, the header included.
  int live = static_cast<int>(records.size() - deleted.size());
  std::string bytes = headerblock(title, names, live, static_cast<int>(records.size()) + 1);
  for (size_t i = 0; i < records.size(); ++i) {
    bool del = std::find(deleted.begin(), deleted.end(), static_cast<int>(i)) != deleted.end();
    bytes += recordblock(records[i], del);
  }
  writefile(title + ".db", bytes);
}

std::vector<Fields> liverecords(const std::string& datafile, int fieldcount) {
  std::string bytes = readfile(datafile);
  std::vector<Fields> out;
  // Starts past the header block; an incomplete block at the end is not read.
  for (size_t at = 1024; at + 1024 <= bytes.size(); at += 1024) {
    if (bytes[at + 1022] != '-') continue;
    Fields f;
    size_t p = at;
    // The block does not say how many fields it holds, so fieldcount must match what was written;
    // beyond them lies padding.
    for (int i = 0; i < fieldcount; ++i) {
      size_t lf = bytes.find('\n', p);
      f.push_back(bytes.substr(p, lf - p));
      p = lf + 1;
    }
    out.push_back(f);
  }
  return out;
}

}  // namespace kimo::testing
