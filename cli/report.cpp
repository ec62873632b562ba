// kimo report: the records through a template.
#include <string>
#include <string_view>

#include "cli/batch.h"
#include "db/dbfile.h"
#include "report/output.h"
#include "report/template.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

constexpr const char* kTemplateExt = ".tp";

// The template file TEMPLATE names, as TITLE names a data file: a
// template's title or its file's name (phonelist, phonelist.tp). A file of
// the name as given, when no template has that title, is taken as it is
// (a template kept under a name of its own).
Value templatefile(const Value& given) {
  const std::string& name = given.value;
  size_t ext = std::string_view(kTemplateExt).size();
  bool hasext = name.size() > ext && name.compare(name.size() - ext, ext, kTemplateExt) == 0;
  if (name == "-" || hasext) return given;
  Value titled{name + kTemplateExt, given.shown + kTemplateExt};
  if (!fileexists(titled.value.c_str()) && fileexists(name.c_str())) return given;
  return titled;
}

int run(const Invocation& call) {
  startbatch(call);
  const Value file = templatefile(call.operands[0]);
  BatchInput input(file.value, file.shown);
  if (input.handle() < 0) return kExitFailure;
  static char text[kBlockSize + 1];
  if (readtemplate(input.handle(), text) < 0) {
    complain(file.shown, "cannot be read");
    return kExitFailure;
  }
  templatetext(text);
  if (!openreading(call)) return kExitFailure;
  Value output = outputof(call);
  BatchOutput out;
  if (!out.open(output.value, output.shown)) return kExitFailure;
  ReportSink sink{.write = [&](std::string_view bytes) { return out.write(tohost(bytes)); },
                  .pagesize = 0,
                  .formfeeds = false};
  ReportResult r = reportflow(text, matched(call), Order{}, sink);
  // The output has named a write that did not go out.
  if (r.refusal && r.refusal.code != static_cast<int>(ReportRefusal::write))
    complain(file.shown, tohost(r.refusal.text));
  if (r.refusal || !out.commit()) return kExitFailure;
  dbclose();
  return 0;
}

}  // namespace

extern const Command reportcommand = {
    .name = "report",
    .operands = {{"TEMPLATE", ValueKind::file}},
    .options = {kMatchOption, kOutputOption},
    .summary = "the records through a template",
    .run = run,
};

}  // namespace kimo
