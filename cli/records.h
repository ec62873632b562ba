// What the commands that change records (add, set, delete, undelete) share:
// fields named on the command line, FIELD=VALUE assignments, the records a
// command takes (--match, --key, --all, --field), making a change durable
// and taking it back when it fails. Keeps no state.
#pragma once
#include <string>
#include <vector>

#include "cli/command.h"
#include "db/forrecords.h"
#include "db/undo.h"

namespace kimo {

// Options of the commands that take records.
constexpr OptionSpec kKeyOption = {"key", 0, ValueKind::text, "KEY",
                                   "the records whose key field is KEY (A to Z in either case)"};
constexpr OptionSpec kAllOption = {"all", 0, ValueKind::none, nullptr, "every record"};
constexpr OptionSpec kFieldOption = {"field", 0, ValueKind::word, "FIELD",
                                     "--match looks in FIELD only"};
constexpr OptionSpec kDryRunOption = {"dry-run", 'n', ValueKind::none, nullptr,
                                      "list what would change, change nothing"};

// The field a FIELD argument (as typed, in the host's encoding) names: a
// field's name, A to Z folded (the first of equal names), or "#N", the
// field's number from 1. -1 when it names none.
int fieldargument(const std::string& typed);
// The usage error of a FIELD that names none: the field and the
// database's fields named; kExitUsage.
int unknownfield(const Invocation& call, const std::string& typed);

// A FIELD=VALUE operand resolved: the field and the value as it is stored
// (code page 437; a line feed stored as a blank, characters code page 437
// lacks as their plain form), and what was changed on the way, named as
// the totals name it ("\"Łukasz\" stored as \"Lukasz\"").
struct Assignment {
  int field = -1;
  std::string value;
  std::string change;   // empty when the value is stored as it was typed
};
// Every FIELD=VALUE operand from the first'th on. False after a usage error
// (*status then holds kExitUsage): an operand without "=", or a FIELD that
// names no field.
bool assignments(const Invocation& call, size_t first, std::vector<Assignment>& out, int* status);
// Says each assignment's change on standard error.
void saychanges(const std::vector<Assignment>& list);

// The record text of the block with the assignments put in: the fields in
// order, each ended by a line feed. Its length may pass kRecordTextMax.
std::string withassigned(const char* block, const std::vector<Assignment>& list);
// A record's text (its fields and their line feeds) may hold this many
// bytes at most: the status byte follows it.
constexpr int kRecordTextMax = 1022;
// The block of a record text of at most kRecordTextMax bytes: the filler,
// a live status byte, the last line feed.
void recordblock(const std::string& text, char* block);

// The records that --match, --key or --all (exactly one of them; --field
// only with --match) take. False after a usage error (*status: kExitUsage).
bool chosenrecords(const Invocation& call, Selection& selection, int* status);

// The changes of a command made durable: the header's counts written and
// the data file synced. False (and said why) when the sync fails: the
// caller takes its changes back.
bool makedurable(const Invocation& call);

// A record block's key field in the host's encoding, as messages show it.
std::string shownkey(const char* block);
// Gives the blocks the status byte mark (live or deleted) again: what a
// command that failed half way takes back.
void restatus(const std::vector<int>& blocks, char mark);

// "1 record", "2 records": a count and its noun in the right number.
std::string counted(int n, const char* one, const char* many);

}  // namespace kimo
