// Records read from files in the other exchange formats (TSV, JSON, JSON
// Lines, vCard) into a new database or into the open one, as the CSL flows
// of maint/exchange.h read a CSL file: the same totals, the same named
// lines, the same rules for records held already, values cut to fit and
// characters code page 437 lacks. The values go to the fields by name: a
// JSON key names its field as the export names them (maint/jsonfile.h
// jsonkeys), a vCard property by the card mapping of maint/cardfields.h, a
// TSV file by its first line when that names fields. What no field takes is
// named as not stored. Keeps no state.
#pragma once
#include <optional>
#include <string_view>

#include "maint/exchange.h"

namespace kimo {

// The formats a file is read in; csv is maint/exchange.h's own.
enum class InputFormat { csv, tsv, json, jsonl, vcard };

// The format of a name as a user types it ("csv", "tsv", "json", "jsonl",
// "vcard"), if any.
std::optional<InputFormat> inputformatnamed(std::string_view name);
// The format a file's name tells by its ending (.csv, .tsv, .json, .jsonl,
// .vcf, .vcard); csv when it tells none.
InputFormat inputformatof(std::string_view filename);

// A new database of the title in the current folder from the file open as
// input, read whole from byte 0 (as options say: its character set): its
// fields from the file (a TSV file's first line; the keys of the JSON
// objects in the order they first come; the vCard properties found, in the
// fixed order of maint/cardfields.h), at most kCslMaxNames of them; then its
// records. Refusals and what is left open as importflow's.
ImportResult importformat(int input, InputFormat format, const char* title, const CslOptions& options);

// The records of the file open as input (read whole from byte 0) added to
// the open database. A file that does not parse is refused, naming the line
// (and the object or card), and nothing is added.
MergeResult mergeformat(int input, InputFormat format, const CslOptions& options);

}  // namespace kimo
