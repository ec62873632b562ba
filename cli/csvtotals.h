// What a batch import or merge tells of its run: the totals line, the
// lines of the file it did not store as they stood, what --strict makes of
// them, and the exit status they give. The options the two commands share
// are here too.
#pragma once

#include "cli/command.h"
#include "maint/cslfile.h"
#include "maint/exchange.h"
#include "maint/recordinput.h"

namespace kimo {

// Lines named on standard error before the rest are only counted.
constexpr int kNamedShown = 20;

constexpr OptionSpec kCharsetOption = {"charset", 0, ValueKind::charset, "NAME",
                                       "FILE is text in NAME (windows-1252, latin1, utf-8, cp437)"};
constexpr OptionSpec kStrictOption = {"strict", 0, ValueKind::none, nullptr,
                                      "store nothing if a line would be discarded, cut or changed"};

constexpr OptionSpec kInputFormatOption = {"format", 0, ValueKind::word, "FORMAT",
                                           "FILE is csv, tsv, json, jsonl or vcard (default: told by its ending)"};

// The call's options as the flows take them.
CslOptions csloptions(const Invocation& call);

// The format FILE is read in: --format, or else the ending of its name. False
// after a usage error (*status: kExitUsage) for a format of another name.
bool inputformat(const Invocation& call, const Value& file, InputFormat* format, int* status);
// The file open as input read into a new database of the call's title, or
// into the open one, in its format: the CSL flows or maint/recordinput's.
ImportResult importinput(int input, InputFormat format, const Invocation& call);
MergeResult mergeinput(int input, InputFormat format, const CslOptions& options);

// The merge command's work on a file, for merge and for add --from.
int mergefile(const Invocation& call, const Value& file);

// "kimo: FILE: M merged, S skipped, D discarded, C characters changed",
// with ", V values cut" when any was and ", read as code page 437" when the
// file was guessed to be; for a run the record limits stopped, the lines it
// left; then a line for each line of FILE not stored as it stood, up to
// kNamedShown, and "… and N more lines":
//   kimo: FILE:LINE: 4 values, 3 expected
//   kimo: FILE:LINE: quotes not closed
//   kimo: FILE:LINE: FIELD: cut to fit (2000 characters, 1017 kept)
//   kimo: FILE:LINE: FIELD: "Łukasz" stored as "Lukasz"
// (the values of one line apart by "; "). The database must still be open:
// its field names name the fields.
void saytotals(const Invocation& call, const Value& file, const CslTotals& run);

// Under --strict, a run that did not store the whole file as it stands:
// its totals and lines said, then "kimo: TITLE.db: nothing stored
// (--strict)"; true when the caller is to take every record back and exit
// kExitFailure.
bool strictrefuses(const Invocation& call, const Value& file, const CslTotals& run);

// The exit status of a run whose records are in place: kExitPartial when
// lines were discarded or values cut, else 0 (characters changed by
// transliteration alone are named, but the records are the file's).
int runstatus(const CslTotals& run);

}  // namespace kimo
