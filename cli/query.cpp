// kimo query: the records that hold a text, one a line, or a mail client's
// address query.
#include <cstring>
#include <string>
#include <string_view>

#include "cli/batch.h"
#include "cli/output.h"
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
  Selection selection = Selection::holding(call.operands[0].value);
  if (!openreading(call, selection)) return kExitFailure;
  OutputShape shape;
  int status = 0;
  // Lines of tab-separated fields by default, without a line of names.
  if (!call.has("mutt") && !outputshape(call, "tsv", false, shape, &status)) {
    dbclose();
    return status;
  }
  BatchOutput out;
  if (!out.open("-", "-")) return kExitFailure;
  if (call.has("mutt")) {
    status = muttquery(selection, out);
  } else {
    int found = 0;
    bool written = writeshaped(selection, shape, out, &found) && out.commit();
    status = written && found > 0 ? 0 : kExitFailure;
  }
  dbclose();
  return status;
}

}  // namespace

extern const Command querycommand = {
    .name = "query",
    .operands = {{"TEXT", ValueKind::text}},
    .options = {{"mutt", 0, ValueKind::none, nullptr, "answer a mail client's address query"},
                kFormatOption, kFieldsOption, kSortOption, kReverseOption},
    .summary = "the records any of whose fields holds TEXT, one a line",
    .run = run,
};

}  // namespace kimo
