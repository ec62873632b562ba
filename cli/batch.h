// The common ground of the batch commands: no screen, no tags, no settings
// file. The reading commands open the database for reading only, so they
// work while another program has it open and never write a file of the
// database; the changing ones open it for changes (its lock). Results go to
// standard output or the -o file in the host's encoding, messages to
// standard error as "kimo: NAME: REASON".
#pragma once
#include <functional>
#include <string>

#include "cli/batchfiles.h"
#include "cli/command.h"
#include "db/forrecords.h"

namespace kimo {

// Resets every unit and installs the batch fatal handler: a fatal I/O
// error prints "kimo: TITLE.db: ROUTINE(CODE): REASON" (the failing file
// operation's strerror, or "short read" / "short write"), runs the undo
// (when set) and ends the command with status 1. SIGINT, SIGTERM and
// SIGHUP (unless ignored from the start) end the command with status 128
// plus the signal, once its scratch files and folder are removed
// (terminal/scratch.h).
void startbatch(const Invocation& call);
// Run by the fatal handler before the command ends; cleared by startbatch.
extern std::function<void()> batchundo;

// A usage error of the command (empty: of kimo itself): the message and the
// hint to its --help on standard error; returns kExitUsage.
int usageerror(const std::string& command, const std::string& message);

// One of the database's files as the user would name it: the folder part
// of TITLE, the title in the host's encoding, the extension.
std::string shownfile(const Invocation& call, const char* ext);
// A file operand or option value as messages name it ("standard input"
// for "-").
std::string shownname(const Value& file);

// Opens the database for reading only; false after saying why (the open
// error's message and what is wrong: "Invalid database header: the record
// count '0x9' is not a number"). What the opening found to tell
// (db.opennotices) is said either way.
bool openreading(const Invocation& call);
// The same for a pass that takes the selection's records: a selection of
// some of them opens the database with those alone (dbopenkept), whose
// blocks are all that is then held in memory.
bool openreading(const Invocation& call, const Selection& selection);
// The same with the header alone (dbopenheader): for the check, which
// reads the files itself.
bool openheader(const Invocation& call);
// Opens the database for changes (its lock); false after saying why, also
// when it could only be opened for reading.
bool openchanging(const Invocation& call);
// Closes a database whose change is durable already: an index file that
// cannot be written is said, and changes nothing of that (the next opening
// rebuilds it).
void closechanged(const Invocation& call);

// The records a command takes: every one, or those that hold the text of
// --match (any field, A to Z folded).
Selection matched(const Invocation& call);

// Options more than one command takes.
constexpr OptionSpec kMatchOption = {"match", 0, ValueKind::text, "TEXT",
                                     "only the records that hold TEXT"};
constexpr OptionSpec kOutputOption = {"output", 'o', ValueKind::file, "FILE",
                                      "write to FILE ('-', the default: standard output)"};
// -o, or standard output.
Value outputof(const Invocation& call);

}  // namespace kimo
