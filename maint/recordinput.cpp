// TSV, JSON, JSON Lines and vCard files read into a database.
#include "maint/recordinput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/cardfields.h"
#include "maint/formats.h"
#include "maint/jsonfile.h"
#include "maint/tsvfile.h"
#include "maint/vcardfile.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

struct FormatName {
  InputFormat format;
  std::string_view name;
  std::string_view ending;
};
constexpr FormatName kFormats[] = {
    {InputFormat::csv, "csv", ".csv"},       {InputFormat::tsv, "tsv", ".tsv"},
    {InputFormat::json, "json", ".json"},    {InputFormat::jsonl, "jsonl", ".jsonl"},
    {InputFormat::vcard, "vcard", ".vcf"},   {InputFormat::vcard, "vcard", ".vcard"},
};

Refusal refused(FlowRefusal code, std::string text) { return Refusal(static_cast<int>(code), std::move(text)); }

// The text of a file, and whether it is UTF-8 (a TSV file may be code page
// 437 bytes instead, as a CSV file may).
struct InputText {
  std::string bytes;
  bool utf8 = true;
  bool guessedcp437 = false;
};

Refusal readtext(int input, InputFormat format, const CslOptions& options, InputText& text) {
  if (fileseek(input, 0) != 0) return refused(FlowRefusal::unreadable, kUnreadable);
  char piece[64 * 1024];
  for (;;) {
    int n = fileread(input, piece, sizeof piece);
    if (n < 0) return refused(FlowRefusal::unreadable, kUnreadable);
    if (n == 0) break;
    text.bytes.append(piece, static_cast<size_t>(n));
  }
  if (!options.charset.empty()) {
    std::string utf8, why;
    if (!charsettoutf8(options.charset, text.bytes, utf8, &why)) return refused(FlowRefusal::charset, why);
    text.bytes = std::move(utf8);
    return {};
  }
  if (format == InputFormat::tsv) {
    Utf8Scan scan;
    scan.feed(text.bytes.data(), static_cast<int>(text.bytes.size()));
    bool high = false;
    for (char c : text.bytes) high = high || static_cast<unsigned char>(c) >= 0x80;
    text.utf8 = !high || scan.multibyteutf8();
    text.guessedcp437 = !text.utf8 && !cp437forced();
    if (cp437forced()) text.utf8 = false;
  }
  return {};
}

std::string trimmed(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return std::string(text.substr(a, b - a));
}

// A value of the file (UTF-8, or code page 437 bytes) as a run holds it:
// stored in code page 437, a line break as a blank (a field holds one line).
CslValue valueof(std::string_view text, bool utf8) {
  CslValue v;
  std::string line(text);
  int changed = 0;
  for (char& c : line)
    if (c == '\n' || c == '\r' || c == 0) {
      c = ' ';
      ++changed;
    }
  std::string stored;
  if (utf8) {
    if (!fromutf8(line, stored, &changed)) stored = line;
  } else {
    stored = line;
  }
  v.length = static_cast<int>(stored.size());
  v.text = stored.substr(0, static_cast<size_t>(kCslTextMax));
  v.changed = changed;
  if (changed) v.raw = std::string(text.substr(0, kCslRawMax));
  return v;
}

// A record found in the file, its values placed by field.
struct Placed {
  int line = 0;
  std::vector<std::optional<CslValue>> byfield;
  std::vector<std::string> unused;
};

// The names of the open database's fields in UTF-8.
std::vector<std::string> utf8names() {
  std::vector<std::string> names;
  for (int f = 0; f < db.fieldcount; ++f) names.push_back(toutf8(db.fieldnames[f]));
  return names;
}

// The field a name (a JSON key, a TSV column) names: the keys the export
// gives the fields (jsonkeys: "field N" for an empty name, "Name_2" for a
// second "Name"), A to Z folded, blanks at the ends ignored; -1 for none.
int fieldbyname(std::string_view name, const std::vector<std::string>& keys) {
  std::string want = asciilower(trimmed(name));
  for (size_t f = 0; f < keys.size(); ++f)
    if (asciilower(trimmed(keys[f])) == want) return static_cast<int>(f);
  return -1;
}

// Named values placed by their names; the others unused.
Placed placenamed(const FoundRecord& found, const std::vector<std::string>& keys, bool utf8) {
  Placed p;
  p.line = found.line;
  p.byfield.resize(static_cast<size_t>(db.fieldcount));
  for (const NamedValue& v : found.values) {
    int f = fieldbyname(v.name, keys);
    if (f < 0 || p.byfield[static_cast<size_t>(f)]) {
      p.unused.push_back(v.name);
      continue;
    }
    p.byfield[static_cast<size_t>(f)] = valueof(v.value, utf8);
  }
  for (const std::string& name : found.skipped) p.unused.push_back(name);
  return p;
}

// Each record stored as a CSL line is: the key field must have a value.
CslTotals storeall(const std::vector<Placed>& records) {
  CslTotals run;
  settags(0);
  dbbeginrun();
  for (size_t i = 0; i < records.size(); ++i) {
    const Placed& p = records[i];
    ++run.lines;
    const std::optional<CslValue>& key = p.byfield[0];
    if (!key || key->length == 0) {
      ++run.discarded;
      CslNamedLine named;
      named.line = p.line;
      named.kind = CslNamedLine::Kind::nokey;
      cslname(run, std::move(named));
      continue;
    }
    const CslValue* byfield[kMaxFields] = {};
    for (int f = 0; f < db.fieldcount; ++f)
      if (p.byfield[static_cast<size_t>(f)]) byfield[f] = &*p.byfield[static_cast<size_t>(f)];
    std::vector<CslValueNote> notes;
    cslbuildrecord(byfield, notes);
    if (!cslstorerecord(run, p.line, std::move(notes), p.unused)) {
      // The rest of the file is only counted.
      run.notread = static_cast<int>(records.size() - i);
      break;
    }
  }
  dbendrun();
  return run;
}

// The parsed file, or why it does not parse.
ReadResult parse(InputFormat format, const InputText& text) {
  switch (format) {
    case InputFormat::json: return jsonread(text.bytes);
    case InputFormat::jsonl: return jsonlread(text.bytes);
    case InputFormat::vcard: return vcardread(text.bytes);
    default: break;
  }
  // TSV: every line a record of values by position; the caller says what
  // its first line is.
  ReadResult r;
  int n = 0;
  for (const TsvLine& line : tsvread(text.bytes)) {
    FoundRecord found;
    found.line = line.line;
    found.number = ++n;
    for (size_t i = 0; i < line.values.size(); ++i) found.values.push_back({std::to_string(i), line.values[i]});
    r.records.push_back(std::move(found));
  }
  return r;
}

// A TSV record by position, or by the columns a header named.
Placed placecolumns(const FoundRecord& found, const std::vector<int>& columns, bool utf8) {
  Placed p;
  p.line = found.line;
  p.byfield.resize(static_cast<size_t>(db.fieldcount));
  for (size_t i = 0; i < found.values.size(); ++i) {
    int f = columns.empty() ? static_cast<int>(i) : (i < columns.size() ? columns[i] : -1);
    if (f < 0 || f >= db.fieldcount) {
      p.unused.push_back("column " + std::to_string(i + 1));
      continue;
    }
    p.byfield[static_cast<size_t>(f)] = valueof(found.values[i].value, utf8);
  }
  return p;
}

// A TSV file's first line as a header: every value the name of a field. The
// columns (empty: the fields in their order), or a refusal.
bool tsvheader(const FoundRecord& first, const std::vector<std::string>& keys, std::vector<int>& columns,
               Refusal& refusal) {
  std::vector<int> named;
  for (const NamedValue& v : first.values) {
    int f = fieldbyname(v.value, keys);
    if (f < 0) return false;
    named.push_back(f);
  }
  std::vector<bool> seen(keys.size());
  for (int f : named) {
    if (seen[static_cast<size_t>(f)]) {
      refusal = refused(FlowRefusal::header, "two columns for the field " + keys[static_cast<size_t>(f)]);
      return true;
    }
    seen[static_cast<size_t>(f)] = true;
  }
  if (!seen[0]) {
    refusal = refused(FlowRefusal::header, "no column for the key field " + keys[0]);
    return true;
  }
  bool inorder = named.size() == keys.size();
  for (size_t i = 0; inorder && i < named.size(); ++i) inorder = named[i] == static_cast<int>(i);
  if (!inorder) columns = named;
  return true;
}

// The records of a parsed file placed into the open database's fields,
// whose names (UTF-8) are given: the database's own for a merge, those the
// file gave for an import (before they were stored in code page 437).
Refusal placeall(InputFormat format, const ReadResult& parsed, const InputText& text, const CslOptions& options,
                 const std::vector<std::string>& names, std::vector<Placed>& records, int* skippedfirst) {
  std::vector<std::string> keys = jsonkeys(names);
  *skippedfirst = 0;
  if (format == InputFormat::vcard) {
    for (const FoundRecord& card : parsed.records) {
      std::vector<std::string> unplaced;
      std::vector<std::string> values = cardrecord(card, names, &unplaced);
      Placed p;
      p.line = card.line;
      p.byfield.resize(static_cast<size_t>(db.fieldcount));
      for (int f = 0; f < db.fieldcount && static_cast<size_t>(f) < values.size(); ++f)
        if (!values[static_cast<size_t>(f)].empty()) p.byfield[static_cast<size_t>(f)] = valueof(values[static_cast<size_t>(f)], true);
      p.unused = std::move(unplaced);
      for (const std::string& name : card.skipped) p.unused.push_back(name);
      records.push_back(std::move(p));
    }
    return {};
  }
  if (format == InputFormat::tsv) {
    std::vector<int> columns;
    size_t from = 0;
    if (!parsed.records.empty()) {
      Refusal refusal;
      bool header = tsvheader(parsed.records[0], keys, columns, refusal);
      if (refusal) return refusal;
      if (header || options.skipheader) from = 1;
    }
    *skippedfirst = static_cast<int>(from);
    for (size_t i = from; i < parsed.records.size(); ++i)
      records.push_back(placecolumns(parsed.records[i], columns, text.utf8));
    return {};
  }
  for (const FoundRecord& found : parsed.records) records.push_back(placenamed(found, keys, text.utf8));
  return {};
}

// The field names a file gives a new database (UTF-8), in order.
std::vector<std::string> namesfound(InputFormat format, const ReadResult& parsed, std::vector<std::string>* dropped) {
  std::vector<std::string> names;
  if (format == InputFormat::vcard) {
    std::vector<std::string> found;
    for (const FoundRecord& card : parsed.records)
      for (const NamedValue& v : card.values) found.push_back(v.name);
    CardColumns columns = cardcolumns(found);
    *dropped = columns.dropped;
    return columns.names;
  }
  if (format == InputFormat::tsv) {
    if (!parsed.records.empty())
      for (const NamedValue& v : parsed.records[0].values) names.push_back(v.value);
    return names;
  }
  for (const FoundRecord& found : parsed.records)
    for (const NamedValue& v : found.values) {
      bool known = false;
      for (const std::string& n : names) known = known || n == v.name;
      if (!known) names.push_back(v.name);
    }
  return names;
}

}  // namespace

std::optional<InputFormat> inputformatnamed(std::string_view name) {
  for (const FormatName& f : kFormats)
    if (f.name == name) return f.format;
  return std::nullopt;
}

InputFormat inputformatof(std::string_view filename) {
  std::string lowered = asciilower(filename);
  for (const FormatName& f : kFormats)
    if (lowered.size() > f.ending.size() &&
        lowered.compare(lowered.size() - f.ending.size(), f.ending.size(), f.ending) == 0)
      return f.format;
  return InputFormat::csv;
}

ImportResult importformat(int input, InputFormat format, const char* title, const CslOptions& options) {
  ImportResult result;
  InputText text;
  if ((result.refusal = readtext(input, format, options, text))) return result;
  ReadResult parsed = parse(format, text);
  if (!parsed.refusal.empty()) {
    result.refusal = refused(FlowRefusal::unreadable, parsed.refusal);
    return result;
  }
  std::vector<std::string> dropped;
  std::vector<std::string> names = namesfound(format, parsed, &dropped);
  if (names.empty()) {
    result.refusal = Refusal(static_cast<int>(CslRefusal::notcsl), "no field names in the file");
    return result;
  }
  if (static_cast<int>(names.size()) > kCslMaxNames) {
    result.refusal = Refusal(static_cast<int>(CslRefusal::toomanynames),
                             "the file names " + std::to_string(names.size()) + " fields, " +
                                 std::to_string(kCslMaxNames) + " fit");
    return result;
  }
  // The names as the header block holds them, each ended by a line feed.
  std::string block;
  CslTotals namechanges;
  CslNamedLine named;
  named.line = 1;
  for (const std::string& name : names) {
    CslValue v = valueof(name, text.utf8);
    namechanges.changed += v.changed;
    if (v.changed) named.notes.push_back(cslnamenote(v));
    block += v.text + '\n';
  }
  int titlelength = 0;
  while (titlelength < kTitleMax && title[titlelength]) ++titlelength;
  if (kHdrTitle + titlelength + 1 + static_cast<int>(block.size()) > kBlockSize - 1) {
    result.refusal = Refusal(static_cast<int>(CslRefusal::headertoolong), kHeaderTooLong);
    return result;
  }
  result.fields = static_cast<int>(names.size());
  std::memset(recordbuffer, kFiller, kBlockSize);
  std::memcpy(recordbuffer, block.data(), block.size());
  recordbuffer[kBlockSize - 1] = '\n';
  if (!createandopen(title, result)) return result;
  std::vector<Placed> records;
  int skippedfirst = 0;
  CslOptions reading = options;
  // A TSV file's first line gave the names: it is passed over.
  reading.skipheader = true;
  if ((result.refusal = placeall(format, parsed, text, reading, names, records, &skippedfirst))) return result;
  result.totals = storeall(records);
  result.totals.lines += skippedfirst;
  result.totals.skipped += skippedfirst;
  result.totals.changed += namechanges.changed;
  result.totals.guessedcp437 = text.guessedcp437;
  if (!named.notes.empty()) {
    cslname(result.totals, std::move(named));
    // The names' line comes first.
    auto& all = result.totals.named;
    std::rotate(all.begin(), all.end() - 1, all.end());
  }
  return result;
}

MergeResult mergeformat(int input, InputFormat format, const CslOptions& options) {
  MergeResult result;
  InputText text;
  if ((result.refusal = readtext(input, format, options, text))) return result;
  ReadResult parsed = parse(format, text);
  if (!parsed.refusal.empty()) {
    result.refusal = refused(FlowRefusal::unreadable, parsed.refusal);
    return result;
  }
  std::vector<Placed> records;
  int skippedfirst = 0;
  if ((result.refusal = placeall(format, parsed, text, options, utf8names(), records, &skippedfirst)))
    return result;
  result.totals = storeall(records);
  result.totals.lines += skippedfirst;
  result.totals.skipped += skippedfirst;
  result.totals.guessedcp437 = text.guessedcp437;
  return result;
}

}  // namespace kimo
