// Records shaped and written through a format.
#include "cli/output.h"

#include <cstring>
#include <memory>
#include <string>

#include "cli/batch.h"
#include "cli/records.h"
#include "db/database.h"
#include "maint/exchange.h"

namespace kimo {


bool outputshape(const Invocation& call, const char* defaultformat, bool header, OutputShape& shape,
                 int* status) {
  const char* name = call.command->name;
  std::string format = call.has("format") ? call.option("format").value : std::string(defaultformat ? defaultformat : "csv");
  // CSV is not looked up: an empty shape.format stands for it. Nothing clears that member here, so
  // the caller must pass a fresh shape.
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
    // One name is taken per turn: "A,#3" gives "A", then "#3" from position 2, where no further
    // comma ends the loop. An empty piece, as after a trailing comma, goes to fieldargument too.
    for (;;) {
      size_t comma = list.find(',', start);
      std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      int f = fieldargument(one);
      if (f < 0) {
        *status = unknownfield(call, one);
        return false;
      }
      // Repeats are not dropped, so a field named twice is listed twice.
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
  // Set apart from --sort, so --reverse alone turns the default order round.
  shape.order.reverse = call.has("reverse");
  return true;
}

// Does not commit: the caller still has to call out.commit() after a true result. The count is set
// on failure too.
bool writeshaped(const Selection& selection, const OutputShape& shape, BatchOutput& out, int* count) {
  ExportResult r = exportflow(selection, shape.order, shape.exported(),
                              [&](std::string_view bytes) { return out.write(bytes); });
  *count = r.records;
  return !r.refusal;
}

// Takes no order from the shape, as the source decides it; the deleted command calls dbsetorder
// before it hands its blocks over.
bool writeblocks(const BlockSource& each, const OutputShape& shape, BatchOutput& out, int* count) {
  ExportResult r = exportblocks(each, shape.exported(), [&](std::string_view bytes) { return out.write(bytes); });
  *count = r.records;
  return !r.refusal;
}

}  // namespace kimo
