// The totals and the named lines of a batch import or merge.
#include "cli/csvtotals.h"

#include <string>

#include "cli/batch.h"
#include "db/dbfile.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

// A value of a stored line as the message names it.
std::string notetext(const CslValueNote& note) {
  // A field index outside the open database's fields marks a note about a field name itself, so
  // the message quotes the name and the form it was stored in. The test also keeps fieldnames from
  // being read out of range below.
  if (note.field < 0 || note.field >= db.fieldcount)
    return "field name \"" + utf8tohost(note.was) + "\" stored as \"" + tohost(note.stored) + "\"";
  std::string field = tohost(db.fieldnames[note.field]) + ": ";
  // A cut value is told by its reason alone; neither text is quoted.
  if (note.cut()) return field + cslcutwhy(note);
  return field + "\"" + utf8tohost(note.was) + "\" stored as \"" + tohost(note.stored) + "\"";
}

std::string linetext(const CslNamedLine& line) {
  // For the other kinds cslwhy gives the whole text, and the line's notes and unused names are not
  // looked at.
  if (line.kind != CslNamedLine::Kind::changed) return cslwhy(line);
  std::string text;
  // The separator goes in only once there is text before it. Two notes and the unused names Fax
  // and Pager give "NOTE; NOTE; not stored (no field for it): Fax, Pager".
  for (const CslValueNote& note : line.notes) text += (text.empty() ? "" : "; ") + notetext(note);
  if (!line.unused.empty()) {
    std::string names;
    for (const std::string& name : line.unused) names += (names.empty() ? "" : ", ") + utf8tohost(name);
    text += (text.empty() ? "" : "; ") + std::string("not stored (no field for it): ") + names;
  }
  return text;
}

}  // namespace

bool inputformat(const Invocation& call, const Value& file, InputFormat* format, int* status) {
  // The name "-" has no ending to tell a format by, so without --format it is read as CSV.
  if (!call.has("format")) {
    *format = file.value == "-" ? InputFormat::csv : inputformatof(file.value);
    return true;
  }
  std::string name = call.option("format").value;
  std::optional<InputFormat> named = inputformatnamed(name);
  if (!named) {
    *status = usageerror(call.command->name, "unknown format '" + name + "' (csv, tsv, json, jsonl, vcard)");
    return false;
  }
  *format = *named;
  return true;
}

ImportResult importinput(int input, InputFormat format, const Invocation& call) {
  if (format == InputFormat::csv) return importflow(input, call.title.c_str(), csloptions(call));
  return importformat(input, format, call.title.c_str(), csloptions(call));
}

// Takes finished options rather than the call, because mergefile sets findheader on them first.
MergeResult mergeinput(int input, InputFormat format, const CslOptions& options) {
  if (format == InputFormat::csv) return mergeflow(input, options);
  return mergeformat(input, format, options);
}

CslOptions csloptions(const Invocation& call) {
  CslOptions options;
  options.charset = call.option("charset").value;
  options.skipheader = call.has("skip-header");
  return options;
}

void saytotals(const Invocation& call, const Value& file, const CslTotals& run) {
  std::string shown = shownname(file);
  std::string totals = std::to_string(run.merged) + " merged, " + std::to_string(run.skipped) +
                       " skipped, " + std::to_string(run.discarded) + " discarded, " +
                       plural(run.changed, "character") + " changed";
  // The four counts above are given even when zero; these parts appear only when they apply.
  if (run.cut > 0) totals += ", " + plural(run.cut, "value") + " cut";
  if (run.unused > 0) totals += ", " + plural(run.unused, "value") + " not stored";
  if (run.guessedcp437) totals += ", read as code page 437";
  complain(shown, totals);
  if (run.stopped)
    complain(call.where + tohost(call.title),
             "too many records, " + std::to_string(run.notread) + " lines not read");
  int said = 0;
  for (const CslNamedLine& line : run.named) {
    if (said == kNamedShown) break;
    complain(shown + ":" + std::to_string(line.line), linetext(line));
    ++said;
  }
  // Counted from namedcount, not from the length of run.named: with 25 such lines and 20 said, the
  // last line speaks of 5 more.
  if (run.namedcount > said) complain(shown, utf8tohost("\u2026 and " + plural(run.namedcount - said, "more line")));
}

bool strictrefuses(const Invocation& call, const Value& file, const CslTotals& run) {
  // A stopped run is refused even if each line it did read was stored as it stood.
  if (!call.has("strict") || (run.asitstood() && !run.stopped)) return false;
  // Said here because the callers return at once on true, without reaching their own saytotals.
  // Taking the records back is left to them: mergefile rolls back to its mark, import drops its
  // scratch database.
  saytotals(call, file, run);
  complain(shownfile(call, ".db"), "nothing stored (--strict)");
  return true;
}

// Does not test stopped: mergefile does that itself before it asks here.
int runstatus(const CslTotals& run) { return run.leftout() ? kExitPartial : 0; }

}  // namespace kimo
