// Writing a report: the tagged records rendered through a template, to an
// output device with form feeds by page size, or to a new file. Keeps no
// state; reads pagesize and outputdevice (app/settings.h) and the tags.
//
// Device names: "LPT1", "LPT2", "LPT3" and "PRN" (in any case) reach the
// print spooler: the report is the standard input of the `lp` command,
// started without a shell ("LPT1" and "PRN" print on the default printer,
// "LPT2" and "LPT3" on the printer queues of those names). Any other name
// is opened for reading and writing like a file (a device file, a FIFO or a
// plain file). A spooler that cannot be started counts as a device that
// does not respond; one that stops reading or ends with a failure status
// as a device that no longer responds.
#pragma once

namespace kimo {

// handle: an open template file, or -1 to ask for one. Closes the template
// file on every path. Returns 0.
int writereport(int handle);

// The queue a device name reaches through the spooler: "" for the default
// printer, the queue name, or null when the name is not a spooler device.
const char* spoolerqueue(const char* device);

}  // namespace kimo
