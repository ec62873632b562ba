// Import, merge and export, each one flow for both front ends.
#include "maint/exchange.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/records.h"
#include "terminal/osfiles.h"

namespace kimo {

ImportResult importflow(int input, const char* title, const FlowHooks& hooks) {
  ImportResult result;
  // How the file is read, its header line included, is settled over the
  // whole file first: a file that cannot be read through is refused before
  // anything is created for it.
  CslEncoding encoding;
  if (!cslencoding(input, &encoding)) {
    result.refusal = Refusal(static_cast<int>(FlowRefusal::unreadable), kUnreadable);
    return result;
  }
  result.fields = readcslheader(input, encoding, title, &result.refusal);
  if (result.fields == 0) return result;
  // The reading starts again at byte 0, the header line included.
  if (fileseek(input, 0) != 0) {
    result.refusal = Refusal(static_cast<int>(FlowRefusal::unreadable),
                             "cannot be read again from its start");
    return result;
  }
  if (int code = dbcreate(title, recordbuffer, result.fields); code < 0) {
    result.refusal = openrefusal(code);
    return result;
  }
  result.created = true;
  if (int code = dbopen(title); code < 0) {
    result.refusal = openrefusal(code);
    return result;
  }
  if (hooks.start) hooks.start();
  result.totals = cslread(input, true, encoding, hooks.line);
  return result;
}

MergeResult mergeflow(int input, bool skipfirst, const FlowHooks& hooks) {
  MergeResult result;
  if (hooks.start) hooks.start();
  CslEncoding encoding;
  if (!cslencoding(input, &encoding)) {
    result.refusal = Refusal(static_cast<int>(FlowRefusal::unreadable), kUnreadable);
    return result;
  }
  result.totals = cslread(input, skipfirst, encoding, hooks.line);
  return result;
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
