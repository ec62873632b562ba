// Import, merge and export, each one flow for both front ends.
#include "maint/exchange.h"

#include <algorithm>
#include <memory>
#include <cstdint>
#include <cstring>

#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

Refusal unreadable(const char* why = kUnreadable) {
  return Refusal(static_cast<int>(FlowRefusal::unreadable), why);
}

// The file a reading takes and how its bytes stand for characters: the
// input itself, or, when its character set is named, a scratch copy of it
// in UTF-8.
struct CslSource {
  int handle = -1;
  CslEncoding encoding = CslEncoding::cp437;
  bool guessed = false;   // code page 437 for want of a name (cslencoding's notutf8)
  int copy = -1;          // the scratch copy, when there is one, closed with the source

  CslSource() = default;
  ~CslSource() {
    if (copy >= 0) fileclose(copy);
  }
  CslSource(const CslSource&) = delete;
  CslSource& operator=(const CslSource&) = delete;
};

// The input's bytes from byte 0 to its end in the named character set,
// kept as UTF-8 in a scratch file.
Refusal convertinput(int input, const std::string& charset, CslSource& source) {
  std::string bytes;
  if (fileseek(input, 0) != 0) return unreadable();
  char piece[4 * kBlockSize];
  for (int n; (n = fileread(input, piece, sizeof piece)) != 0;) {
    if (n < 0) return unreadable();
    bytes.append(piece, static_cast<size_t>(n));
  }
  std::string utf8, why;
  if (!charsettoutf8(charset, bytes, utf8, &why)) return Refusal(static_cast<int>(FlowRefusal::charset), why);
  int copy = source.copy = filetemp();
  if (copy < 0) return unreadable("cannot be kept in UTF-8");
  for (size_t at = 0; at < utf8.size();) {
    int n = filewrite(copy, utf8.data() + at, static_cast<int>(std::min<size_t>(utf8.size() - at, 1 << 16)));
    if (n <= 0) return unreadable("cannot be kept in UTF-8");
    at += static_cast<size_t>(n);
  }
  if (fileseek(copy, 0) != 0) return unreadable("cannot be kept in UTF-8");
  source.handle = copy;
  source.encoding = CslEncoding::utf8;
  return {};
}

// How the input is read, settled over the whole file before anything is
// created or added for it.
Refusal opensource(int input, const std::string& charset, CslSource& source) {
  if (!charset.empty()) return convertinput(input, charset, source);
  source.handle = input;
  if (!cslencoding(input, &source.encoding, &source.guessed)) return unreadable();
  return {};
}

}  // namespace

bool createandopen(const char* title, ImportResult& result) {
  if (int code = dbcreate(title, recordbuffer, result.fields); code < 0) {
    result.refusal = openrefusal(code);
    return false;
  }
  result.created = true;
  if (int code = dbopen(title); code < 0) {
    result.refusal = openrefusal(code);
    return false;
  }
  return true;
}

ImportResult importflow(int input, const char* title, const FlowHooks& hooks) {
  return importflow(input, title, CslOptions{}, hooks);
}

ImportResult importflow(int input, const char* title, const CslOptions& options, const FlowHooks& hooks) {
  ImportResult result;
  // A file that cannot be read through is refused before anything is
  // created for it.
  CslSource source;
  if ((result.refusal = opensource(input, options.charset, source))) return result;
  result.fields = readcslheader(source.handle, source.encoding, title, &result.refusal);
  if (result.fields == 0) return result;
  // The reading starts again at byte 0, the header line included.
  if (fileseek(source.handle, 0) != 0) {
    result.refusal = unreadable("cannot be read again from its start");
    return result;
  }
  if (!createandopen(title, result)) return result;
  if (hooks.start) hooks.start();
  result.totals = cslread(source.handle, true, source.encoding, hooks.line);
  result.totals.guessedcp437 = source.guessed;
  return result;
}

MergeResult mergeflow(int input, bool skipfirst, const FlowHooks& hooks) {
  MergeResult result;
  if (hooks.start) hooks.start();
  CslEncoding encoding;
  if (!cslencoding(input, &encoding)) {
    result.refusal = unreadable();
    return result;
  }
  result.totals = cslread(input, skipfirst, encoding, hooks.line);
  return result;
}

MergeResult mergeflow(int input, const CslOptions& options, const FlowHooks& hooks) {
  MergeResult result;
  CslSource source;
  if ((result.refusal = opensource(input, options.charset, source))) return result;
  CslReading reading;
  reading.line = hooks.line;
  if (options.findheader || options.skipheader) {
    CslHeader header;
    if (!cslfindheader(source.handle, source.encoding, &header)) {
      result.refusal = unreadable();
      return result;
    }
    if (header.found && header.refusal) {
      result.refusal = Refusal(static_cast<int>(FlowRefusal::header), header.refusal.text);
      return result;
    }
    if (header.found || options.skipheader) reading.first = CslFirstLine::header;
    reading.columns = std::move(header.columns);
  }
  if (hooks.start) hooks.start();
  result.totals = cslread(source.handle, source.encoding, reading);
  result.totals.guessedcp437 = source.guessed;
  return result;
}

namespace {

// The values of a record block by field, in code page 437, as views of
// the block.
void valuesof(const char* block, std::vector<std::string_view>& values) {
  values.clear();
  int at = 0;
  for (int f = 0; f < db.fieldcount; ++f) {
    const void* lf = std::memchr(block + at, '\n', static_cast<size_t>(kBlockSize - at));
    int end = lf ? static_cast<int>(static_cast<const char*>(lf) - block) : kBlockSize;
    values.emplace_back(block + at, static_cast<size_t>(end - at));
    at = end < kBlockSize ? end + 1 : end;
  }
}

// A CSL line of values already in the output's encoding: every value in
// quotes, a quote doubled, an LF at the end, as cslrecordline writes one.
// Into line, which is emptied first.
void csvline(const std::vector<std::string>& values, std::string& line) {
  line.clear();
  size_t size = values.size() * 3 + 1;
  for (const std::string& v : values) size += v.size();
  line.reserve(size);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) line += ',';
    line += '"';
    // The value goes over in runs up to each quote, which is doubled.
    std::string_view v = values[i];
    for (size_t quote; (quote = v.find('"')) != std::string_view::npos; v.remove_prefix(quote + 1)) {
      line.append(v.data(), quote + 1);
      line += '"';
    }
    line.append(v);
    line += '"';
  }
  line += '\n';
}

std::string csvline(const std::vector<std::string>& values) {
  std::string line;
  csvline(values, line);
  return line;
}

// What JSON, vCard and SQL carry is UTF-8 whatever the locale; CSL and TSV
// are in the host's encoding, as other tools of the system read them.
bool utf8out(const ExportShape& shape) { return shape.format && *shape.format != Format::tsv; }

std::string outward(const ExportShape& shape, std::string_view cp437) {
  return utf8out(shape) ? toutf8(cp437) : tohost(cp437);
}

// Eight bytes at a time, the last eight (which may overlap the last
// word) for the rest.
bool plainascii(std::string_view text) {
  size_t n = text.size();
  if (n < 8) {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }
  uint64_t high = 0, word;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    high |= word;
  }
  std::memcpy(&word, text.data() + n - 8, sizeof word);
  high |= word;
  return (high & 0x8080808080808080ULL) == 0;
}

// outward into to, whose room is kept from record to record: ASCII goes to
// UTF-8 (and stays itself in code page 437) as it is.
void outwardinto(const ExportShape& shape, std::string_view cp437, std::string& to) {
  bool same = utf8out(shape) || hostcharset() != HostCharset::other;
  if (same && plainascii(cp437))
    to.assign(cp437);
  else
    to = outward(shape, cp437);
}

}  // namespace

ExportResult exportblocks(const BlockSource& each, const ExportShape& shape, const ByteSink& out,
                          const std::function<void(int done)>& record) {
  ExportResult result;
  std::vector<int> fields = shape.fields;
  if (fields.empty())
    for (int f = 0; f < db.fieldcount; ++f) fields.push_back(f);
  std::vector<std::string> names;
  for (int f : fields) names.push_back(outward(shape, db.fieldnames[f]));
  std::unique_ptr<RecordFormat> format;
  bool begun = true;
  if (shape.format) {
    format = recordformat(*shape.format, shape.header);
    begun = out(format->begin(names, toutf8(db.headertitle())));
  } else if (shape.header) {
    begun = out(csvline(names));
  }
  if (!begun) {
    result.refusal = Refusal(static_cast<int>(FlowRefusal::headerwrite), "Error writing header");
    return result;
  }
  // The same vectors and strings serve every record.
  std::vector<std::string_view> all;
  std::vector<std::string> values(fields.size());
  std::string line;
  bool whole = each([&](const char* block) {
    valuesof(block, all);
    for (size_t i = 0; i < fields.size(); ++i) outwardinto(shape, all[static_cast<size_t>(fields[i])], values[i]);
    if (record) record(result.records + 1);
    if (format)
      line = format->record(values);
    else
      csvline(values, line);
    if (!out(line)) return false;
    ++result.records;
    return true;
  });
  if (whole && format) whole = out(format->end());
  if (!whole) result.refusal = Refusal(static_cast<int>(FlowRefusal::write), "File write error");
  return result;
}

ExportResult exportflow(const Selection& selection, const Order& order, const ExportShape& shape,
                        const ByteSink& out, const std::function<void(int done)>& record) {
  return exportblocks(
      [&](const std::function<bool(const char*)>& fn) {
        return forrecords(selection, order, [&](int, const char* block) { return fn(block); });
      },
      shape, out, record);
}

ExportResult exportflow(const Selection& selection, const Order& order, bool header,
                        const ByteSink& out, const std::function<void(int done)>& record) {
  ExportResult result;
  if (header && !out(cslheaderline())) {
    result.refusal = Refusal(static_cast<int>(FlowRefusal::headerwrite), "Error writing header");
    return result;
  }
  bool whole = forrecords(selection, order, [&](int, const char* block) {
    std::memcpy(recordbuffer, block, kBlockSize);
    if (record) record(result.records + 1);
    if (!out(cslrecordline())) return false;
    ++result.records;
    return true;
  });
  if (!whole) result.refusal = Refusal(static_cast<int>(FlowRefusal::write), "File write error");
  return result;
}

}  // namespace kimo
