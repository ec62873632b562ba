// What a batch import or merge tells of its run: the totals line, the
// lines of the file it did not store as they stood, what --strict makes of
// them, and the exit status they give. The options the two commands share
// are here too.
#pragma once

#include "cli/command.h"
#include "maint/cslfile.h"
#include "maint/exchange.h"

namespace kimo {

// Lines named on standard error before the rest are only counted.
constexpr int kNamedShown = 20;

constexpr OptionSpec kCharsetOption = {"charset", 0, ValueKind::charset, "NAME",
                                       "FILE is text in NAME (windows-1252, latin1, utf-8, cp437)"};
constexpr OptionSpec kStrictOption = {"strict", 0, ValueKind::none, nullptr,
                                      "store nothing if a line would be discarded, cut or changed"};

// The call's options as the flows take them.
CslOptions csloptions(const Invocation& call);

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
