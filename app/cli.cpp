// The command line: global options, the table of commands with their
// options and usage, the names resolved, the program or a command run.
#include "app/cli.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/batchfiles.h"
#include "app/startup.h"
#include "app/version.h"
#include "db/dbfile.h"
#include "terminal/charset.h"
#include "terminal/cursesbackend.h"
#include "terminal/screen.h"

namespace kimo {

namespace {

// Option codes beyond the single letters.
enum : int { kOptHeader = 256, kOptMatch, kOptReplace, kOptSkipHeader, kOptMutt };

// An option a command takes, with its line of help.
struct OptionHelp {
  // Handed to getopt_long as it stands. Its last member is the code that runcommand's switch sees;
  // the codes without a letter start at 256, above any character, so the two kinds cannot collide.
  option longoption;
  // Options without a letter start with four blanks, which lines their long names up with those
  // after "-o, ".
  const char* shown;   // as the help shows it
  const char* help;
};

constexpr OptionHelp kHeaderOption = {{"header", no_argument, nullptr, kOptHeader},
                                      "    --header", "a first line with the field names"};
constexpr OptionHelp kMatchOption = {{"match", required_argument, nullptr, kOptMatch},
                                     "    --match=TEXT", "only the records that hold TEXT"};
constexpr OptionHelp kOutputOption = {{"output", required_argument, nullptr, 'o'},
                                      "-o, --output=FILE", "write to FILE ('-', the default: standard output)"};
constexpr OptionHelp kReplaceOption = {{"replace", no_argument, nullptr, kOptReplace},
                                       "    --replace", "replace a database of that title"};
constexpr OptionHelp kSkipHeaderOption = {{"skip-header", no_argument, nullptr, kOptSkipHeader},
                                          "    --skip-header", "pass over the first line of FILE"};
constexpr OptionHelp kMuttOption = {{"mutt", no_argument, nullptr, kOptMutt},
                                    "    --mutt", "answer a mail client's address query"};
constexpr OptionHelp kHelpOption = {{"help", no_argument, nullptr, 'h'}, "-h, --help",
                                    "show this help and exit"};

// One entry per command: its operands, options, usage and what it does.
struct Command {
  const char* name;
  // These words serve the usage line and the "missing" message, and runcommand compares the first
  // with "TEXT" to tell a search text from a file name. It fills in one operand only, so a second
  // one here would need code there.
  std::vector<const char*> operands;   // after TITLE, which every command takes first
  std::vector<OptionHelp> options;
  const char* synopsis;                // the options part of the usage line
  const char* summary;
  int (*run)(const BatchRequest& request);
};

// The order here is the order in the help. A new option needs its entry here, a case in
// runcommand's switch and a line in mainhelp, whose option list is written out by hand.
const Command kCommands[] = {
    {.name = "export",
     .operands = {},
     .options = {kHeaderOption, kMatchOption, kOutputOption},
     .synopsis = "[--header] [--match TEXT] [-o FILE]",
     .summary = "the records in key order as CSV",
     .run = batchexport},
    {.name = "import",
     .operands = {"FILE"},
     .options = {kReplaceOption},
     .synopsis = "[--replace]",
     .summary = "a new database from a CSV file with a header line",
     .run = batchimport},
    {.name = "merge",
     .operands = {"FILE"},
     .options = {kSkipHeaderOption},
     .synopsis = "[--skip-header]",
     .summary = "the records of a CSV file added to TITLE",
     .run = batchmerge},
    {.name = "query",
     .operands = {"TEXT"},
     .options = {kMuttOption},
     .synopsis = "[--mutt]",
     .summary = "the records any of whose fields holds TEXT, one a line",
     .run = batchquery},
    {.name = "report",
     .operands = {"TEMPLATE"},
     .options = {kMatchOption, kOutputOption},
     .synopsis = "[--match TEXT] [-o FILE]",
     .summary = "the records through a template",
     .run = batchreport},
    {.name = "check",
     .operands = {},
     .options = {},
     .synopsis = "",
     .summary = "the data file and index checked, problems listed",
     .run = batchcheck},
};

constexpr const char* kAbout =
    "Kimo is a card-file database for text terminals. Without a command the\n"
    "full-screen program starts; with TITLE, that database opens in the browser.\n";

constexpr const char* kNames =
    "TITLE is a database's title or its data file's name (Addresses, Addresses.db);\n"
    "with a slash it names a database in another folder. FILE '-' is standard input.\n"
    "Exit status: 0 done, 1 the work failed, 2 a usage error. See kimo(1).\n";

// For import this gives "kimo [-C DIR] import TITLE FILE [--replace]". An empty synopsis, as check
// has, adds no trailing blank.
std::string usageline(const Command& c) {
  std::string line = std::string("kimo [-C DIR] ") + c.name + " TITLE";
  for (const char* o : c.operands) line += std::string(" ") + o;
  if (*c.synopsis) line += std::string(" ") + c.synopsis;
  return line;
}

void printoption(const char* shown, const char* help) {
  std::printf("  %-22s %s\n", shown, help);
}

void mainhelp() {
  std::printf("Usage: kimo [-C DIR] [TITLE]\n");
  for (const Command& c : kCommands) std::printf("  or:  %s\n", usageline(c).c_str());
  std::printf("  or:  kimo --help | kimo COMMAND --help | kimo --version\n\n%s\nCommands:\n", kAbout);
  for (const Command& c : kCommands) std::printf("  %-8s %s\n", c.name, c.summary);
  std::printf("\nOptions:\n");
  printoption("-C, --directory=DIR", "change to DIR first; relative names are taken from there");
  printoption("    --header", "export: a first line with the field names");
  printoption("    --match=TEXT", "export, report: only the records that hold TEXT");
  printoption("-o, --output=FILE", "export, report: write to FILE (default '-': standard output)");
  printoption("    --replace", "import: replace a database of that title");
  printoption("    --skip-header", "merge: pass over the first line of FILE");
  printoption("    --mutt", "query: answer a mail client's address query");
  printoption("-h, --help", "show this help and exit");
  printoption("-V, --version", "show the version and exit");
  std::printf("\n%s", kNames);
}

void commandhelp(const Command& c) {
  std::string summary = c.summary;
  // Plain ASCII arithmetic, 't' becoming 'T': each summary in the table must start with a small
  // letter a to z.
  summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  std::printf("Usage: %s\n%s.\n", usageline(c).c_str(), summary.c_str());
  std::printf("\nOptions:\n");
  for (const OptionHelp& o : c.options) printoption(o.shown, o.help);
  printoption(kHelpOption.shown, kHelpOption.help);
  std::printf("\n%s", kNames);
}

// A usage error: the message, the hint, status 2.
int usage(const std::string& command, const std::string& message) {
  // An empty command stands for the global options. For merge the output is "kimo: merge: missing
  // FILE" and then "Try 'kimo merge --help'"; without a command both lines name kimo alone.
  std::string who = command.empty() ? "kimo" : "kimo " + command;
  std::fprintf(stderr, "kimo: %s%s\nTry '%s --help' for more information.\n",
               command.empty() ? "" : (command + ": ").c_str(), message.c_str(), who.c_str());
  return kExitUsage;
}

// getopt's complaint about the option it stopped at.
std::string badoption(char** argv, int ch) {
  // getopt_long gives ':' for a missing argument, rather than '?', because both short option
  // strings ask for it with a leading colon.
  if (ch == ':') {
    // optopt holds a letter when the option has one. A code from 256 up, such as that of --match,
    // is no character to print, so the option is then shown as it was typed, from the argument
    // just scanned.
    if (optopt > 0 && optopt < 256) return std::string("option requires an argument -- '") +
                                           static_cast<char>(optopt) + "'";
    return std::string("option '") + argv[optind - 1] + "' requires an argument";
  }
  if (optopt > 0 && optopt < 256) return std::string("invalid option -- '") + static_cast<char>(optopt) + "'";
  return std::string("unrecognized option '") + argv[optind - 1] + "'";
}

// A name of the user's, relative to the current folder, made absolute, so
// that it keeps its meaning when the command changes to TITLE's folder.
std::string absolute(const std::string& name) {
  // "-" must stay as it is, since BatchInput and BatchOutput compare the whole name with it to
  // choose the standard streams.
  if (name == "-" || name.empty() || name[0] == '/') return name;
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    // ERANGE means only that the buffer is too small, so it is doubled and tried again. After
    // another error the name stays relative.
    if (errno != ERANGE) return name;
    cwd.resize(cwd.size() * 2);
  }
  std::string folder = cwd.data();
  // In the root folder getcwd gives "/", which already ends in the slash: "x.csv" becomes "/x.csv"
  // and not "//x.csv".
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string codepage(const char* host) {
  std::string out;
  fromhost(host, out);
  return out;
}

// TITLE: a folder part (changed to) and the title, its data file's name
// with or without ".db". False (and said so) when there is no title or the
// folder cannot be entered; *usageerror tells which.
bool placetitle(const std::string& given, BatchRequest& request, bool* usageerror) {
  // "cards/Addresses.db" splits into the folder "cards/" and the base "Addresses.db", whose ending
  // is then cut off. The folder keeps its slash because shownfile puts the file name directly
  // after it.
  size_t slash = given.rfind('/');
  std::string folder = slash == std::string::npos ? "" : given.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? given : given.substr(slash + 1);
  // The size must be above 3 so that something remains: a base of just ".db" is kept whole as the
  // title.
  if (base.size() > 3 && base.compare(base.size() - 3, 3, ".db") == 0) base.resize(base.size() - 3);
  *usageerror = base.empty();
  if (base.empty()) return false;
  // This moves the whole process, so relative names of the user's must have been made absolute
  // before placetitle is called.
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
    complain(folder, std::strerror(errno));
    return false;
  }
  // Kept as typed, for messages only: the database itself is opened by its title in the folder
  // just entered.
  request.where = folder;
  request.title = codepage(base.c_str());
  return true;
}

// The full-screen program on the real terminal.
int fullscreen(const char* title) {
  // Asked before the backend is made, so that the reason can still be printed as an ordinary line.
  if (const char* problem = terminalproblem()) {
    std::fprintf(stderr, "kimo: %s\n", problem);
    return kExitFailure;
  }
  // setbackend gets the address of this local object, so it has to live until runprogram returns.
  CursesBackend backend;
  setbackend(&backend);
  return runprogram(title);
}

int runcommand(const Command& c, int argc, char** argv) {
  std::vector<option> longoptions;
  // The colon makes a missing argument come back as ':', which badoption relies on. Without a
  // leading '+', options may also follow the operands, as in "kimo merge TITLE FILE
  // --skip-header".
  std::string shortoptions = ":h";
  for (const OptionHelp& o : c.options) {
    longoptions.push_back(o.longoption);
    if (o.longoption.val == 'o') shortoptions += "o:";
  }
  longoptions.push_back(kHelpOption.longoption);
  // getopt_long finds the end of the table by an entry of zeros.
  longoptions.push_back({});
  BatchRequest request;
  // Zero makes getopt start afresh. runcommandline has already scanned with the same global state,
  // and this argv begins at the command's name, which takes the place of the program name and is
  // not scanned.
  optind = 0;
  opterr = 0;
  for (int ch; (ch = getopt_long(argc, argv, shortoptions.c_str(), longoptions.data(), nullptr)) != -1;) {
    switch (ch) {
      case 'h':
        commandhelp(c);
        // Help ends the command here, before the operands are counted, so "kimo merge --help"
        // works without TITLE.
        return 0;
      case 'o':
        request.outputshown = optarg;
        // Resolved now, while the current folder is still the one the user's name is relative to;
        // placetitle changes it below.
        request.output = absolute(optarg);
        break;
      case kOptHeader: request.header = true; break;
      case kOptMatch: request.text = codepage(optarg); break;
      case kOptReplace: request.replace = true; break;
      case kOptSkipHeader: request.skipheader = true; break;
      case kOptMutt: request.mutt = true; break;
      default: return usage(c.name, badoption(argv, ch));
    }
  }
  // The scan has moved the operands behind the options, so everything from optind on is an
  // operand.
  std::vector<std::string> operands(argv + optind, argv + argc);
  size_t wanted = 1 + c.operands.size();
  // TITLE is not in c.operands, so the index is one less than the position. "kimo merge Addresses"
  // has 1 operand where 2 are wanted, and c.operands[0] gives "missing FILE".
  if (operands.size() < wanted)
    return usage(c.name, std::string("missing ") + (operands.empty() ? "TITLE" : c.operands[operands.size() - 1]));
  if (operands.size() > wanted) return usage(c.name, "unexpected argument '" + operands[wanted] + "'");
  if (!c.operands.empty()) {
    const std::string& second = operands[1];
    // A search text goes into the same member as --match and is converted like the title. A file
    // name stays in the host's encoding, once as typed for messages and once absolute for opening.
    if (std::strcmp(c.operands[0], "TEXT") == 0) {
      request.text = codepage(second.c_str());
    } else {
      request.fileshown = second;
      request.file = absolute(second);
    }
  }
  bool usageerror = false;
  // Last of the steps before the run, because it changes the folder. The flag separates a TITLE
  // without a name, such as "cards/" (status 2), from a folder that cannot be entered.
  if (!placetitle(operands[0], request, &usageerror))
    return usageerror ? usage(c.name, "TITLE names no database") : kExitFailure;
  // The batch fatal handler ends a command by throwing. Catching it here unwinds the command's
  // frames, so its scratch files and folder are cleaned up by their destructors before the status
  // is returned.
  try {
    return c.run(request);
  } catch (const ProgramExit& e) {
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
  opterr = 0;
  // The '+' stops the scan at the first argument that is no option. What follows a command's name
  // is thus left for runcommand, which knows that command's own options.
  for (int ch; (ch = getopt_long(argc, argv, "+:C:hV", kGlobal, nullptr)) != -1;) {
    switch (ch) {
      // Acted on during the scan, so it takes effect before a later -C, TITLE or FILE is looked
      // at. "-C a -C b" ends in a/b.
      case 'C':
        // As make does: each -C is taken from the folder the one before led to.
        if (::chdir(optarg) != 0) {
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
      default: return usage("", badoption(argv, ch));
    }
  }
  if (optind >= argc) return fullscreen(nullptr);
  // Command names go before titles: "kimo check" runs the command, while "kimo check.db" or "kimo
  // ./check" opens a database of that title.
  for (const Command& c : kCommands)
    if (std::strcmp(argv[optind], c.name) == 0) return runcommand(c, argc - optind, argv + optind);
  // Without a command only TITLE may follow. "kimo Addresses export" is refused with 'export' as
  // the unexpected argument.
  if (optind + 1 < argc) return usage("", std::string("unexpected argument '") + argv[optind + 1] + "'");
  BatchRequest request;
  bool usageerror = false;
  // Only where and title are filled in here; the full-screen program gets the title and finds the
  // database in the folder that placetitle entered.
  if (!placetitle(argv[optind], request, &usageerror))
    return usageerror ? usage("", "TITLE names no database") : kExitFailure;
  return fullscreen(request.title.c_str());
}

}  // namespace kimo
