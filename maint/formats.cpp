// The list of exchange formats and the helpers their codecs share.
#include "maint/formats.h"

#include "maint/jsonfile.h"
#include "maint/sqlfile.h"
#include "maint/tsvfile.h"
#include "maint/vcardfile.h"

namespace kimo {

namespace {

// Maps format names to writers and holds the text helpers the codecs share. A name is looked up in
// this table to get a Format, which recordformat turns into a new writer that the caller owns and
// feeds through begin, record and end. The helpers work on plain bytes and keep no state.
constexpr FormatInfo kFormats[] = {
    {Format::tsv, "tsv", ".tsv"},       {Format::json, "json", ".json"},
    {Format::jsonl, "jsonl", ".jsonl"}, {Format::vcard, "vcard", ".vcf"},
    {Format::sql, "sql", ".sql"},
};

}  // namespace

std::span<const FormatInfo> formatlist() { return kFormats; }

std::optional<Format> formatnamed(std::string_view name) {
  for (const FormatInfo& f : kFormats)
    if (f.name == name) return f.format;
  return std::nullopt;
}

std::unique_ptr<RecordFormat> recordformat(Format format, bool header) {
  // JSON and JSON Lines share one writer, told apart by the flag; header reaches TSV alone.
  switch (format) {
    case Format::tsv: return tsvformat(header);
    case Format::json: return jsonformat(false);
    case Format::jsonl: return jsonformat(true);
    case Format::vcard: return vcardformat();
    case Format::sql: return sqlformat();
  }
  return nullptr;
}

std::string writetable(RecordFormat& format, const std::vector<std::string>& names,
                       std::string_view title, const std::vector<std::vector<std::string>>& records) {
  // begin has to come first: the JSON writer, for one, builds its keys there and record relies on
  // them.
  std::string out = format.begin(names, title);
  for (const std::vector<std::string>& r : records) out += format.record(r);
  return out + format.end();
}

std::string asciilower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiupper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The caller must pass at below text.size(), since the lead byte is read unchecked.
size_t utf8sequence(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  // C0, C1 and F5 to FF can start no valid sequence, nor can a continuation byte, so they give 0.
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  // Must precede the loop, which reads up to length - 1 bytes past the lead.
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // The second byte's range rules out overlong forms, surrogates and code
  // points past U+10FFFF.
  unsigned char second = byte(at + 1);
  // Examples of what these four refuse: E0 9F BF would be U+07FF, which fits two bytes; ED A0 80
  // is U+D800; F0 8F BF BF is U+FFFF, which fits three; F4 90 80 80 is U+110000.
  if (lead == 0xE0 && second < 0xA0) return 0;
  if (lead == 0xED && second > 0x9F) return 0;
  if (lead == 0xF0 && second < 0x90) return 0;
  if (lead == 0xF4 && second > 0x8F) return 0;
  return length;
}

}  // namespace kimo
