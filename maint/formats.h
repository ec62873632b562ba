// The exchange formats other programs read and write, besides CSL: what
// their codecs share and the list of them. A writer turns a table (field
// names, then records of values in field order) into text one piece at a
// time; a reader turns text into records of named values. All of it is
// pure functions over UTF-8 text, with no database, no file and no screen:
// the callers convert to and from code page 437 and do the I/O.
//
// To add a format: write its unit (maint/<name>file.h/.cpp) with a maker of
// its RecordFormat, give it a Format value, a line in kFormats and a case in
// recordformat (formats.cpp); a reader, if it has one, returns a ReadResult.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kimo {

enum class Format { tsv, json, jsonl, vcard, sql };

struct FormatInfo {
  Format format;
  std::string_view name;       // as a user names it: "tsv", "json", ...
  std::string_view extension;  // a file's usual ending: ".tsv", ".vcf", ...
};

// Every format of this family, in the order a help text lists them (CSL,
// which lives in maint/cslfile.h, is not among them).
std::span<const FormatInfo> formatlist();
// The format of that name (lower case, as formatlist gives it), if any.
std::optional<Format> formatnamed(std::string_view name);

// A writer, fed a table piece by piece; each call returns the bytes to
// append to the output, so that a caller can write record by record.
class RecordFormat {
 public:
  virtual ~RecordFormat() = default;
  // What comes before the first record. names: the table's fields; title:
  // the database's title, which only SQL uses (as the table's name).
  virtual std::string begin(const std::vector<std::string>& names, std::string_view title) = 0;
  // One record, its values in field order: missing ones count as empty,
  // ones past the last field are not written.
  virtual std::string record(const std::vector<std::string>& values) = 0;
  // What comes after the last record.
  virtual std::string end() = 0;
};

// A fresh writer of the format. header: TSV starts with a line of the
// names; the other formats carry the names anyway and ignore it.
std::unique_ptr<RecordFormat> recordformat(Format format, bool header = false);

// The whole table through a writer at once.
std::string writetable(RecordFormat& format, const std::vector<std::string>& names,
                       std::string_view title, const std::vector<std::vector<std::string>>& records);

// What the readers give.
struct NamedValue {
  std::string name;
  std::string value;
  bool operator==(const NamedValue&) const = default;
};

struct FoundRecord {
  int line = 0;     // the line where the record starts, from 1
  int number = 0;   // its number among the records of the text, from 1
  std::vector<NamedValue> values;     // in the order found
  // The names of the values that could not be used, one entry per value
  // (a name may come twice): their count is skipped.size().
  std::vector<std::string> skipped;
};

struct ReadResult {
  // On a refusal, the records complete before the fault.
  std::vector<FoundRecord> records;
  // Empty, or why the text cannot be read, naming where: "line 7: ...",
  // "line 3: object 2: ...".
  std::string refusal;
  bool ok() const { return refusal.empty(); }
};

// A record's value for field i: empty past its last value.
inline std::string_view valueat(const std::vector<std::string>& values, size_t i) {
  return i < values.size() ? std::string_view(values[i]) : std::string_view();
}

// The text with A-Z as a-z, or a-z as A-Z; other bytes as they are.
std::string asciilower(std::string_view text);
std::string asciiupper(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at text[at]
// (shortest form, no surrogates, at most U+10FFFF), 0 when none does.
size_t utf8sequence(std::string_view text, size_t at);

}  // namespace kimo
