// Fields, assignments and the records a changing command takes.
#include "cli/records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/batch.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

// Takes its text by value because lowerkey works in place: the caller's string, or a name in
// db.fieldnames, stays as it was.
std::string folded(std::string text) {
  lowerkey(text.data());
  return text;
}

std::string codepage(const std::string& host) {
  std::string out;
  fromhost(host, out);
  return out;
}

// A typed value as a message shows it: a line feed as "\n".
std::string shownvalue(const std::string& value) {
  std::string out;
  for (char c : value) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace

// "#" and a number are tried first, so a field whose own name looks like "#2" can be reached by
// its number only. A lone "#" is looked up as a name. Needs the database open, since both forms
// are checked against db.
int fieldargument(const std::string& typed) {
  if (typed.size() > 1 && typed[0] == '#') {
    int n = 0;
    for (size_t i = 1; i < typed.size(); ++i) {
      // Testing n before it grows stops a long row of digits before the int can overflow.
      if (typed[i] < '0' || typed[i] > '9' || n > kMaxFields) return -1;
      n = n * 10 + (typed[i] - '0');
    }
    // From the user's count to the index: "#3" gives 2, and "#0" or a number past the last field
    // gives -1.
    return n >= 1 && n <= db.fieldcount ? n - 1 : -1;
  }
  // The typed name goes to the code page before folding, so that both sides of the comparison are
  // in the encoding of the header's names.
  std::string want = folded(codepage(typed));
  for (int f = 0; f < db.fieldcount && db.fieldnames[f]; ++f)
    if (folded(db.fieldnames[f]) == want) return f;
  return -1;
}

int unknownfield(const Invocation& call, const std::string& typed) {
  std::string names;
  for (int f = 0; f < db.fieldcount && db.fieldnames[f]; ++f)
    names += std::string(f ? ", " : "") + tohost(db.fieldnames[f]);
  return usageerror(call.command->name,
                    "no field '" + typed + "' in " + shownfile(call, ".db") + " (its fields: " + names + ")");
}

bool assignments(const Invocation& call, size_t first, std::vector<Assignment>& out, int* status) {
  for (size_t i = first; i < call.operands.size(); ++i) {
    const std::string& typed = call.operands[i].shown;
    // The first "=" splits the operand: "note=a=b" puts "a=b" in the field note, and "note="
    // stores an empty value.
    size_t equals = typed.find('=');
    if (equals == std::string::npos) {
      *status = usageerror(call.command->name, "'" + typed + "' is not FIELD=VALUE");
      return false;
    }
    std::string field = typed.substr(0, equals);
    Assignment a;
    a.field = fieldargument(field);
    if (a.field < 0) {
      *status = unknownfield(call, field);
      return false;
    }
    std::string value = typed.substr(equals + 1);
    int changed = 0;
    fromhost(value, a.value, &changed);
    // A field holds one line: a line feed (or a zero byte) stands as a blank.
    for (char& c : a.value)
      if (c == '\n' || c == 0) {
        c = ' ';
        // Added to what fromhost counted; only whether the sum is zero matters, as it decides if
        // the assignment gets a change text.
        ++changed;
      }
    if (changed) a.change = tohost(db.fieldnames[a.field]) + ": \"" + shownvalue(value) +
                            "\" stored as \"" + tohost(a.value) + "\"";
    out.push_back(std::move(a));
  }
  return true;
}

void saychanges(const std::vector<Assignment>& list) {
  for (const Assignment& a : list)
    if (!a.change.empty()) std::fprintf(stderr, "kimo: %s\n", a.change.c_str());
}

// Walks the block once, with at running on from field to field. It writes fieldcount fields even
// when the block has fewer line feeds: the missing ones come out empty.
std::string withassigned(const char* block, const std::vector<Assignment>& list) {
  std::string text;
  int at = 0;
  for (int f = 0; f < db.fieldcount; ++f) {
    int start = at;
    while (at < kBlockSize && block[at] != '\n') ++at;
    std::string value(block + start, static_cast<size_t>(at - start));
    // Steps over the line feed that ended the field; at the block's end there is none, and at
    // stays there for the fields still to come.
    if (at < kBlockSize) ++at;
    // The last assignment of a field counts, as the last word does.
    for (const Assignment& a : list)
      if (a.field == f) value = a.value;
    text += value;
    text += '\n';
  }
  return text;
}

// The caller checks the length first, as set does against kRecordTextMax: a text longer than
// kStatusOffset would make the filler's size wrap round.
void recordblock(const std::string& text, char* block) {
  std::memcpy(block, text.data(), text.size());
  std::memset(block + text.size(), kFiller, static_cast<size_t>(kStatusOffset - text.size()));
  block[kStatusOffset] = kLiveMark;
  block[kBlockSize - 1] = '\n';
}

bool chosenrecords(const Invocation& call, Selection& selection, int* status) {
  const char* name = call.command->name;
  // Each has() counts as 0 or 1, so any sum but 1 means that none or several were given.
  int chosen = call.has("match") + call.has("key") + call.has("all");
  if (chosen != 1) {
    *status = usageerror(name, chosen == 0 ? "say which records: --match TEXT, --key KEY or --all"
                                           : "--match, --key and --all exclude each other");
    return false;
  }
  if (call.has("field") && !call.has("match")) {
    *status = usageerror(name, "--field goes with --match");
    return false;
  }
  if (call.has("all")) {
    selection = Selection::everyrecord();
    return true;
  }
  if (call.has("key")) {
    // Field 0 is the key field.
    selection = Selection::equalto(0, call.option("key").value);
    return true;
  }
  std::string text = call.option("match").value;
  if (text.empty()) {
    *status = usageerror(name, "--match wants a text (--all takes every record)");
    return false;
  }
  int field = -1;
  if (call.has("field")) {
    // The shown form is passed because fieldargument does the conversion from the host's encoding
    // itself.
    std::string typed = call.option("field").shown;
    field = fieldargument(typed);
    if (field < 0) {
      *status = unknownfield(call, typed);
      return false;
    }
  }
  selection = Selection::holding(text, field);
  return true;
}

bool makedurable(const Invocation& call) {
  if (dbdurable()) return true;
  complain(shownfile(call, ".db"), "cannot be synced: " + dbreason());
  return false;
}

// A block without a line feed is shown whole, as the scan stops at the block's end.
std::string shownkey(const char* block) {
  int end = 0;
  while (end < kBlockSize && block[end] != '\n') ++end;
  return tohost(std::string_view(block, static_cast<size_t>(end)));
}

// Rewrites each block with only its status byte altered. The index and the counts are not touched
// here; undelete follows it with dbrollback for those.
void restatus(const std::vector<int>& blocks, char mark) {
  for (int block : blocks) {
    char bytes[kBlockSize + 1];
    dbreadraw(static_cast<unsigned>(block), bytes, 1);
    bytes[kStatusOffset] = mark;
    dbwriteraw(static_cast<unsigned>(block), bytes);
  }
}

// Only 1 takes the singular, so a count of zero reads "0 records".
std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace kimo
