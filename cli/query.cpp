// kimo query: the records that hold a text, one a line, or a mail client's
// address query.
#include <cstring>
#include <string>
#include <string_view>

#include "cli/batch.h"
#include "db/dbfile.h"
#include "db/match.h"
#include "db/records.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

// The fields of a record block (split in a copy).
struct Fields {
  char copy[kBlockSize + 1];
  char* values[kMaxFields];
  explicit Fields(const char* block) {
    static char none[1] = "";
    for (char*& v : values) v = none;
    std::memcpy(copy, block, kBlockSize);
    copy[kBlockSize] = 0;
    splitrecord(values, copy);
  }
  std::string_view operator[](int f) const { return values[f]; }
};

// A value for a line of tab-separated fields: its tabs as blanks.
std::string tabfree(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\t') c = ' ';
  return out;
}

// The records that hold the text, each a line of its fields.
int plainquery(const Selection& selection, BatchOutput& out) {
  int found = 0;
  bool written = forrecords(selection, Order{}, [&](int, const char* block) {
    ++found;
    Fields fields(block);
    std::string line;
    for (int f = 0; f < db.fieldcount; ++f) {
      if (f > 0) line += '\t';
      line += tabfree(fields[f]);
    }
    return out.write(tohost(line) + "\n");
  });
  if (!written || !out.commit()) return kExitFailure;
  return found > 0 ? 0 : kExitFailure;
}

// A mail client's address query: a line for the client to show, then
// "address<TAB>name<TAB>other" for every match that has an address.
int muttquery(const Selection& selection, BatchOutput& out) {
  int address = fieldnamed("mail");
  std::string lines;
  int found = 0;
  if (address >= 0)
    forrecords(selection, Order{}, [&](int, const char* block) {
      Fields fields(block);
      if (fields[address].empty()) return true;
      std::string_view other;
      for (int f = 1; f < db.fieldcount && other.empty(); ++f)
        if (f != address) other = fields[f];
      lines += tabfree(fields[address]) + '\t' + tabfree(fields[0]) + '\t' + tabfree(other) + '\n';
      ++found;
      return true;
    });
  std::string first = found == 0   ? std::string("Kimo: no matches")
                      : found == 1 ? std::string("Kimo: 1 match")
                                   : "Kimo: " + std::to_string(found) + " matches";
  if (!out.write(first + "\n" + tohost(lines)) || !out.commit()) return kExitFailure;
  return found > 0 ? 0 : kExitFailure;
}

int run(const Invocation& call) {
  startbatch(call);
  if (!openreading(call)) return kExitFailure;
  BatchOutput out;
  if (!out.open("-", "-")) return kExitFailure;
  Selection selection = Selection::holding(call.operands[0].value);
  int status = call.has("mutt") ? muttquery(selection, out) : plainquery(selection, out);
  dbclose();
  return status;
}

}  // namespace

extern const Command querycommand = {
    .name = "query",
    .operands = {{"TEXT", ValueKind::text}},
    .options = {{"mutt", 0, ValueKind::none, nullptr, "answer a mail client's address query"}},
    .summary = "the records any of whose fields holds TEXT, one a line",
    .run = run,
};

}  // namespace kimo
