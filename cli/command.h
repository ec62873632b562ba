// A batch command of the command line, as it describes itself: its name,
// its operands after TITLE, its own options, its help and its run
// function. The dispatcher (cli/commandline.h) builds getopt_long's tables,
// the usage lines and the --help texts from these entries, resolves every
// operand and option value by its kind, and hands the command an
// Invocation. Keeps no state.
//
// To add a command: one file cli/NAME.cpp that defines `const Command
// NAMEcommand` (operands, options, summary, run), and one line in the table
// of cli/commands.cpp. The manual page (kimo.1), the README and the shell
// completions (completion/) name it too.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace kimo {

// How the dispatcher turns what the user typed into what a command gets.
enum class ValueKind {
  none,   // an option without a value
  file,   // a file name of the user's: made absolute ("-" stays), as typed kept for messages
  text,   // a text to look for or store: in code page 437
  word,   // taken as typed (a format name, a field name, a number)
  charset,   // a character set's name, as typed; one the program cannot read is a usage error
};

struct OptionSpec {
  const char* name;        // the long name, "match"
  char letter;             // the short letter, or 0
  ValueKind kind;
  const char* argument;    // what its value is called in the help ("TEXT"), or null
  const char* help;        // one line
};

struct OperandSpec {
  const char* name;        // as the usage line shows it, "FILE"
  ValueKind kind;
  // The last operand only: it may stand any number of times, none too
  // (the command says when it wants at least one); the usage line shows
  // "NAME...".
  bool repeated = false;
};

// A resolved operand or option value: what the command uses, and the
// value as the user typed it, for messages.
struct Value {
  std::string value;
  std::string shown;
};

struct Command;

// What a command is run with.
struct Invocation {
  const Command* command = nullptr;
  std::string title;       // code page 437, a database of the current folder
  std::string where;       // the folder part of TITLE as typed ("" or "cards/"), for messages
  std::vector<Value> operands;              // in the order of the command's operands (a repeated
                                            // last one once for each time it stands)
  std::map<std::string, Value> options;     // by long name; a flag has an empty value

  bool has(const std::string& name) const { return options.count(name) != 0; }
  // The option's value, or fallback when it was not given.
  Value option(const std::string& name, const Value& fallback = {}) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

struct Command {
  const char* name;
  std::vector<OperandSpec> operands;   // after TITLE, which every command takes first
  std::vector<OptionSpec> options;
  const char* summary;                 // one line, lower case: "the records as CSV"
  int (*run)(const Invocation& call);  // the exit status
};

// Every command, in the order the help lists them.
const std::vector<const Command*>& commandtable();

// Exit statuses: every changing command exits 0 when its whole change is
// durable, 1 when it failed and the database is as before, 2 on a usage
// error, and 3 when it did its work but left lines out.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPartial = 3;

}  // namespace kimo
