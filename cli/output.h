// How the commands that write records (export, query) shape them: the
// format (--format), the fields and their order (--fields), the records'
// order (--sort, --reverse), and the writing through the format to the
// command's output. Keeps no state.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "cli/batchfiles.h"
#include "cli/command.h"
#include "db/forrecords.h"
#include "maint/exchange.h"
#include "maint/formats.h"

namespace kimo {

constexpr OptionSpec kFormatOption = {"format", 0, ValueKind::word, "FORMAT",
                                      "csv, tsv, json, jsonl, vcard or sql"};
constexpr OptionSpec kFieldsOption = {"fields", 0, ValueKind::word, "A,B,C",
                                      "only these fields, in this order (names or #N)"};
constexpr OptionSpec kSortOption = {"sort", 0, ValueKind::word, "FIELD",
                                    "in the order of FIELD's texts (numbers by their value)"};
constexpr OptionSpec kReverseOption = {"reverse", 0, ValueKind::none, nullptr,
                                       "the order backwards"};

struct OutputShape {
  std::optional<Format> format;   // none: CSV
  std::vector<int> fields;        // the fields written, in order
  bool header = true;             // CSV and TSV: a first line of the names
  Order order;
  ExportShape exported() const { return {format, fields, header}; }
};

// The shape the options ask for, over the open database; defaultformat:
// the format without --format (null: CSV). False after a usage error
// (*status then holds kExitUsage): an unknown format or field.
bool outputshape(const Invocation& call, const char* defaultformat, bool header, OutputShape& shape,
                 int* status);

// The records the selection takes through the shape to out: *count gets
// how many. False when the output failed (and said so).
bool writeshaped(const Selection& selection, const OutputShape& shape, BatchOutput& out, int* count);

// The same for records that a source hands over (maint/exchange.h).
bool writeblocks(const BlockSource& each, const OutputShape& shape, BatchOutput& out, int* count);

}  // namespace kimo
