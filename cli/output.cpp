// Records shaped and written through a format.
#include "cli/output.h"

#include <cstring>
#include <memory>
#include <string>

#include "cli/batch.h"
#include "cli/records.h"
#include "db/database.h"
#include "db/records.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

// The values of a record block by field, in code page 437.
std::vector<std::string> valuesof(const char* block) {
  std::vector<std::string> values;
  int at = 0;
  for (int f = 0; f < db.fieldcount; ++f) {
    int start = at;
    while (at < kBlockSize && block[at] != '\n') ++at;
    values.emplace_back(block + start, static_cast<size_t>(at - start));
    if (at < kBlockSize) ++at;
  }
  return values;
}

// A CSV line: every value in quotes, a quote doubled, an LF at the end.
std::string csvline(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) line += ',';
    line += '"';
    for (char c : values[i]) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  return line + "\n";
}

// What the formats other than CSV and TSV carry is UTF-8 whatever the
// locale; CSV and TSV are in the host's encoding, as other tools of the
// system read them.
std::string outward(const OutputShape& shape, const std::string& cp437) {
  bool utf8 = shape.format && *shape.format != Format::tsv;
  return utf8 ? toutf8(cp437) : tohost(cp437);
}

}  // namespace

bool outputshape(const Invocation& call, const char* defaultformat, bool header, OutputShape& shape,
                 int* status) {
  const char* name = call.command->name;
  std::string format = call.has("format") ? call.option("format").value : std::string(defaultformat ? defaultformat : "csv");
  if (format != "csv") {
    shape.format = formatnamed(format);
    if (!shape.format) {
      *status = usageerror(name, "unknown format '" + format + "' (csv, tsv, json, jsonl, vcard, sql)");
      return false;
    }
  }
  shape.header = header;
  shape.fields.clear();
  if (call.has("fields")) {
    std::string list = call.option("fields").shown;
    size_t start = 0;
    for (;;) {
      size_t comma = list.find(',', start);
      std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      int f = fieldargument(one);
      if (f < 0) {
        *status = unknownfield(call, one);
        return false;
      }
      shape.fields.push_back(f);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    for (int f = 0; f < db.fieldcount; ++f) shape.fields.push_back(f);
  }
  shape.order = Order{};
  if (call.has("sort")) {
    std::string typed = call.option("sort").shown;
    shape.order.field = fieldargument(typed);
    if (shape.order.field < 0) {
      *status = unknownfield(call, typed);
      return false;
    }
  }
  shape.order.reverse = call.has("reverse");
  return true;
}

bool writeshaped(const Selection& selection, const OutputShape& shape, BatchOutput& out, int* count) {
  return writeblocks(
      [&](const std::function<bool(const char*)>& fn) {
        return forrecords(selection, shape.order, [&](int, const char* block) { return fn(block); });
      },
      shape, out, count);
}

bool writeblocks(const BlockSource& each, const OutputShape& shape, BatchOutput& out, int* count) {
  *count = 0;
  std::vector<std::string> names;
  for (int f : shape.fields) names.push_back(outward(shape, db.fieldnames[f]));
  std::unique_ptr<RecordFormat> format;
  if (shape.format) {
    format = recordformat(*shape.format, shape.header);
    if (!out.write(format->begin(names, toutf8(db.headertitle())))) return false;
  } else if (shape.header && !out.write(csvline(names))) {
    return false;
  }
  bool whole = each([&](const char* block) {
    std::vector<std::string> all = valuesof(block);
    std::vector<std::string> values;
    for (int f : shape.fields) values.push_back(outward(shape, all[static_cast<size_t>(f)]));
    ++*count;
    return out.write(format ? format->record(values) : csvline(values));
  });
  if (!whole) return false;
  return !format || out.write(format->end());
}

}  // namespace kimo
