// The dispatcher: the global options, the command's options and operands
// read with getopt_long from the command's own entry, the names resolved,
// the help built from the entries, the program or a command run.
#include "cli/commandline.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/version.h"
#include "cli/batch.h"
#include "cli/command.h"
#include "terminal/charset.h"
#include "terminal/cursesbackend.h"
#include "terminal/osfiles.h"
#include "terminal/programexit.h"
#include "terminal/screen.h"

namespace kimo {

namespace {

constexpr const char* kAbout =
    "Kimo is a card-file database for text terminals. Without a command the\n"
    "full-screen program starts; with TITLE, that database opens in the browser.\n";

constexpr const char* kNames =
    "TITLE is a database's title or its data file's name (Addresses, Addresses.db);\n"
    "with a slash it names a database in another folder. FILE '-' is standard input.\n"
    "Exit status: 0 done (the change on the disk), 1 failed (the database as it was),\n"
    "2 a usage error, 3 done but lines left out. See kimo(1).\n";

// Not listed in any command's entry: runcommand adds it to every command's tables, and both help
// texts print it last or next to last.
constexpr OptionSpec kHelpOption = {"help", 'h', ValueKind::none, nullptr, "show this help and exit"};

// Option values that getopt_long gives for long options without a letter.
constexpr int kFirstLongValue = 256;

// "-o, --output=FILE" or "    --match=TEXT", as the help shows an option.
std::string shownoption(const OptionSpec& o) {
  // The four spaces are as wide as "-o, ", so long names line up whether or not an option has a
  // letter.
  std::string shown = o.letter ? std::string("-") + o.letter + ", " : std::string("    ");
  shown += std::string("--") + o.name;
  if (o.argument) shown += std::string("=") + o.argument;
  return shown;
}

// "[-o FILE]", "[--match TEXT]", "[--header]", as the usage line shows it.
std::string synopsis(const OptionSpec& o) {
  // The letter wins over the long name when there is one, and the value follows after a space in
  // both forms.
  std::string s = o.letter ? std::string("[-") + o.letter : std::string("[--") + o.name;
  if (o.argument) s += std::string(" ") + o.argument;
  return s + "]";
}

std::string usageline(const Command& c) {
  std::string line = "kimo [-C DIR] ";
  line += c.name;
  line += " TITLE";
  for (const OperandSpec& o : c.operands) {
    line += ' ';
    line += o.name;
    if (o.repeated) line += "...";
  }
  for (const OptionSpec& o : c.options) {
    line += ' ';
    line += synopsis(o);
  }
  return line;
}

void printoption(const std::string& shown, const std::string& help) {
  // The column is padded to 22 characters; a longer option is not cut but pushes its help to the
  // right.
  std::printf("  %-22s %s\n", shown.c_str(), help.c_str());
}

void mainhelp() {
  std::printf("Usage: kimo [-C DIR] [TITLE]\n");
  for (const Command* c : commandtable()) std::printf("  or:  %s\n", usageline(*c).c_str());
  std::printf("  or:  kimo --help | kimo COMMAND --help | kimo --version\n\n%s\nCommands:\n", kAbout);
  for (const Command* c : commandtable()) std::printf("  %-8s %s\n", c->name, c->summary);
  std::printf("\nOptions:\n");
  printoption("-C, --directory=DIR", "change to DIR first; relative names are taken from there");
  // Each option once, with the commands that take it.
  struct Shared {
    std::string shown, help, commands;
  };
  std::vector<Shared> options;
  for (const Command* c : commandtable()) {
    for (const OptionSpec& o : c->options) {
      std::string shown = shownoption(o);
      // Options are merged by their shown text, so the same long name with another letter or
      // argument name gets its own line. A merged line keeps the help of the first command in the
      // table that has the option.
      auto it = std::find_if(options.begin(), options.end(), [&](const Shared& s) { return s.shown == shown; });
      if (it == options.end()) {
        options.push_back({shown, o.help, c->name});
      } else {
        it->commands += std::string(", ") + c->name;
      }
    }
  }
  for (const Shared& s : options) printoption(s.shown, s.commands + ": " + s.help);
  printoption(shownoption(kHelpOption), kHelpOption.help);
  printoption("-V, --version", "show the version and exit");
  std::printf("\n%s", kNames);
}

void commandhelp(const Command& c) {
  std::string summary = c.summary;
  // Only a plain a to z is raised, whatever the locale: "the records as CSV" becomes "The records
  // as CSV", and the format below adds the full stop.
  if (!summary.empty() && summary[0] >= 'a' && summary[0] <= 'z')
    summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  std::printf("Usage: %s\n%s.\n", usageline(c).c_str(), summary.c_str());
  std::printf("\nOptions:\n");
  for (const OptionSpec& o : c.options) printoption(shownoption(o), o.help);
  printoption(shownoption(kHelpOption), kHelpOption.help);
  std::printf("\n%s", kNames);
}

// getopt's complaint about the option it stopped at.
std::string badoption(char** argv, int ch) {
  // getopt_long returns ':' for a missing value only because both option strings put a colon ahead
  // of the letters. optopt then holds the option's value: 'o' is named by its letter, while 256 or
  // more means a long option without one, which is taken from the argument just passed, such as
  // "--match".
  if (ch == ':') {
    if (optopt > 0 && optopt < 256)
      return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    return std::string("option '") + argv[optind - 1] + "' requires an argument";
  }
  // An unknown letter may stand inside a cluster such as "-xo", where argv[optind - 1] need not be
  // that argument, so the letter itself is named. An unknown long option leaves optopt at 0 and is
  // quoted whole below.
  if (optopt > 0 && optopt < 256)
    return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + argv[optind - 1] + "'";
}

// A name of the user's, relative to the current folder, made absolute, so
// that it keeps its meaning when the command changes to TITLE's folder.
std::string absolute(const std::string& name) {
  if (name == "-" || name.empty() || name[0] == '/') return name;
  std::vector<char> cwd(4096);
  // A null result with ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and
  // so on; after any other error the name stays relative.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return name;
    cwd.resize(cwd.size() * 2);
  }
  std::string folder = cwd.data();
  // In the root folder the path already ends in a slash, so "a.csv" becomes "/a.csv" and not
  // "//a.csv".
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string codepage(const char* host) {
  std::string out;
  fromhost(host, out);
  return out;
}

Value resolve(ValueKind kind, const char* typed) {
  switch (kind) {
    case ValueKind::file: return {absolute(typed), typed};
    case ValueKind::text: return {codepage(typed), typed};
    // Words and character set names pass unchanged; runcommand has already refused an unknown set,
    // and it stores an empty Value for a flag without coming here.
    default: return {typed, typed};
  }
}

// TITLE: a folder part (changed to) and the title, its data file's name
// with or without ".db". False (and said so) when there is no title or the
// folder cannot be entered; *notitle tells which.
bool placetitle(const std::string& given, Invocation& call, bool* notitle) {
  size_t slash = given.rfind('/');
  // The slash stays with the folder: "cards/Addresses.db" gives "cards/" and "Addresses", and
  // "/Addresses" gives "/" rather than an empty folder.
  std::string folder = slash == std::string::npos ? "" : given.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  // Only one ".db" is dropped, and a base that is nothing but ".db" is kept as a title.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".db") == 0) base.resize(base.size() - 3);
  *notitle = base.empty();
  // Comes before the folder change, so a name such as "cards/" ends as a usage error with the
  // current folder untouched.
  if (base.empty()) return false;
  if (!folder.empty() && filechangefolder(folder.c_str()) != 0) {
    complain(folder, std::strerror(errno));
    return false;
  }
  call.where = folder;
  call.title = codepage(base.c_str());
  return true;
}

// The full-screen program on the real terminal.
int fullscreen(const char* title) {
  if (const char* problem = terminalproblem()) {
    std::fprintf(stderr, "kimo: %s\n", problem);
    return kExitFailure;
  }
  // setbackend is given the address of this local, which therefore has to live until runprogram
  // returns.
  CursesBackend backend;
  setbackend(&backend);
  return runprogram(title);
}

// argv[0] is the command's name here, which getopt_long skips as it would a program's. Options and
// operands are all checked and resolved before the folder changes and the command runs.
int runcommand(const Command& c, int argc, char** argv) {
  std::vector<option> longoptions;
  std::string shortoptions = ":h";
  std::vector<const OptionSpec*> byvalue;
  for (const OptionSpec& o : c.options) {
    // An option without a letter gets 256 plus its position in the entry: a second option without
    // one gets 257. The search after getopt_long computes the same value again, so the two
    // formulas must stay alike.
    int value = o.letter ? o.letter : kFirstLongValue + static_cast<int>(byvalue.size());
    byvalue.push_back(&o);
    int has = o.kind == ValueKind::none ? no_argument : required_argument;
    longoptions.push_back({o.name, has, nullptr, value});
    if (o.letter) shortoptions += std::string(1, o.letter) + (has ? ":" : "");
  }
  longoptions.push_back({kHelpOption.name, no_argument, nullptr, 'h'});
  // getopt_long finds the end of the table by this all-zero entry.
  longoptions.push_back({});
  Invocation call;
  call.command = &c;
  // runcommandline has already scanned another argv with a leading "+". Zero, not 1, makes getopt
  // start afresh and read the new option string's mode, so that options may also follow TITLE.
  optind = 0;
  opterr = 0;
  for (int ch; (ch = getopt_long(argc, argv, shortoptions.c_str(), longoptions.data(), nullptr)) != -1;) {
    // Help is answered as soon as it is met, so a missing TITLE does not matter, but a bad option
    // before it is reported first.
    if (ch == 'h') {
      commandhelp(c);
      return 0;
    }
    const OptionSpec* given = nullptr;
    for (size_t i = 0; i < byvalue.size() && !given; ++i) {
      int value = byvalue[i]->letter ? byvalue[i]->letter : kFirstLongValue + static_cast<int>(i);
      if (ch == value) given = byvalue[i];
    }
    if (!given) return usageerror(c.name, badoption(argv, ch));
    if (given->kind == ValueKind::charset && !knowncharset(optarg))
      return usageerror(c.name, std::string("unknown character set ") + optarg);
    // An option given twice keeps its last value.
    call.options[given->name] = given->kind == ValueKind::none ? Value{} : resolve(given->kind, optarg);
  }
  std::vector<std::string> operands(argv + optind, argv + argc);
  bool repeated = !c.operands.empty() && c.operands.back().repeated;
  // TITLE counts as one and a repeated operand as none: a single plain FILE makes 2, a single
  // repeated one makes 1.
  size_t wanted = 1 + c.operands.size() - (repeated ? 1 : 0);
  // The number of operands given, less TITLE, is the index of the first one missing: with TITLE
  // alone, c.operands[0] is named.
  if (operands.size() < wanted)
    return usageerror(c.name, std::string("missing ") +
                             (operands.empty() ? "TITLE" : c.operands[operands.size() - 1].name));
  if (operands.size() > wanted && !repeated)
    return usageerror(c.name, "unexpected argument '" + operands[wanted] + "'");
  for (size_t i = 1; i < operands.size(); ++i) {
    // Operands past the end of the entry take the last, repeated one's kind. The entry cannot be
    // empty here, since the checks above let nothing follow TITLE in that case, so the subtraction
    // does not wrap.
    const OperandSpec& operand = c.operands[std::min(i - 1, c.operands.size() - 1)];
    call.operands.push_back(resolve(operand.kind, operands[i].c_str()));
  }
  bool notitle = false;
  // Must follow the resolving of the operands and options, because it changes the folder their
  // relative names are counted from.
  if (!placetitle(operands[0], call, &notitle))
    return notitle ? usageerror(c.name, "TITLE names no database") : kExitFailure;
  try {
    return c.run(call);
  } catch (const ProgramExit& e) {
    // A command ended by this exception has its local objects destroyed on the way here, and its
    // status becomes the return value.
    return e.status;
  }
}

}  // namespace

int runcommandline(int argc, char** argv) {
  static const option kGlobal[] = {
      {"directory", required_argument, nullptr, 'C'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {},
  };
  // Silences getopt's own messages; badoption words them and usageerror prints them.
  opterr = 0;
  // The "+" stops the scan at the first argument that is no option, so in "kimo -C cards check -h"
  // the "-h" is left for runcommand.
  for (int ch; (ch = getopt_long(argc, argv, "+:C:hV", kGlobal, nullptr)) != -1;) {
    switch (ch) {
      case 'C':
        // As make does: each -C is taken from the folder the one before led to.
        if (filechangefolder(optarg) != 0) {
          complain(optarg, std::strerror(errno));
          return kExitFailure;
        }
        break;
      case 'h':
        mainhelp();
        return 0;
      case 'V':
        std::printf("kimo %s\n", kVersion);
        return 0;
      default: return usageerror("", badoption(argv, ch));
    }
  }
  if (optind >= argc) return fullscreen(nullptr);
  // A command's name wins over a title spelled the same; a database called "check" can still be
  // opened as "check.db" or "./check", which do not match here.
  for (const Command* c : commandtable())
    if (std::strcmp(argv[optind], c->name) == 0) return runcommand(*c, argc - optind, argv + optind);
  if (optind + 1 < argc) return usageerror("", std::string("unexpected argument '") + argv[optind + 1] + "'");
  Invocation call;
  bool notitle = false;
  // Enters TITLE's folder first, so that the full-screen program is handed a bare title.
  if (!placetitle(argv[optind], call, &notitle))
    return notitle ? usageerror("", "TITLE names no database") : kExitFailure;
  return fullscreen(call.title.c_str());
}

}  // namespace kimo
