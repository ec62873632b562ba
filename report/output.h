// Writing a report: the tagged records rendered through a template, to an
// output device with form feeds by page size, or to a new file. Owns the page
// size and the default device, which the shell sets from its settings at
// start-up and the page-size prompt changes; reads the tags.
//
// Device names: "LPT1", "LPT2", "LPT3" and "PRN" (in any case) reach the
// print spooler: the report is the standard input of the `lp` command,
// started without a shell ("LPT1" and "PRN" print on the default printer,
// "LPT2" and "LPT3" on the printer queues of those names). Any other name
// is opened for reading and writing like a file (a device file, a FIFO or a
// plain file). A spooler that cannot be started counts as a device that
// does not respond; one that stops reading or ends with a failure status
// as a device that no longer responds.
//
// Bytes: a report file, a device name that is a plain file and the spooler
// get the records in the host's encoding (terminal/charset.h: tohost; the
// C locale and KIMO_CHARSET=cp437 keep the stored bytes); a device that is
// a character device or a FIFO gets the stored code page 437 bytes, for
// printers that speak it. Form feeds are byte 12 either way, and pages are
// counted on the stored bytes.
#pragma once
#include <functional>
#include <string_view>

#include "db/forrecords.h"
#include "db/refusal.h"

namespace kimo {

// Lines per report page (the settings record's page size).
extern int pagesize;
// The device the output prompt offers first; "LPT1" at every start.
extern char outputdevice[257];

// handle: an open template file, or -1 to ask for one. Closes the template
// file on every path. Returns 0.
int writereport(int handle);

// ---- the report flow, below the screens -----------------------------------

// Why a report stopped short (a Refusal's code), beside RenderError's
// (report/template.h).
enum class ReportRefusal { empty = 10, write };

// Where a report goes: write takes each record's rendering (code page 437
// bytes, to be converted as the output needs) and a form feed; pagesize
// lines make a page (0: no pages), and with formfeeds a form feed stands
// between two pages.
struct ReportSink {
  std::function<bool(std::string_view bytes)> write;
  int pagesize = 0;
  bool formfeeds = false;
};

struct ReportResult {
  int records = 0;   // records rendered (the last one perhaps not written)
  // A bad field reference, an overflow, a record that renders to nothing
  // ("record N renders to nothing: the report stops there"), or a write
  // that did not go out whole; the report stops there.
  Refusal refusal;
};

// The records the selection takes, in the order, through the template
// text (templatetext's, zero-terminated): record is told each record's
// number before it is rendered; hooks see every record looked at (Esc).
ReportResult reportflow(const char* text, const Selection& selection, const Order& order,
                        const ReportSink& sink, const std::function<void(int done)>& record = {},
                        const PassHooks& hooks = {});

// The queue a device name reaches through the spooler: "" for the default
// printer, the queue name, or null when the name is not a spooler device.
const char* spoolerqueue(const char* device);

}  // namespace kimo
