// The real binary's command line: help, version and usage errors on its
// standard streams, and a title on the command line opening that database
// in the browser at once, in a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/version.h"
#include "tests/support/cli.h"
#include "tests/support/driver.h"
#include "tests/support/tmux.h"

namespace kimo::testing {
namespace {

// Runs the built program as a child process and compares its exit status, standard output and
// standard error with literal text. Batch tests set up a TempDir before the first run and then use
// relative names, both for arguments and for the files that must or must not appear. The manual
// page test renders the page and reads the program's own help back to compare the two. The later
// fixtures start the program in a terminal session instead, wait for text on the screen before
// sending a key, and look at files and exit status once it has ended.
ChildRun kimo(const std::vector<std::string>& args) { return runchild(KIMO_BINARY, args); }

// A search backwards from position 0 can match only at position 0, so the rest of a long help text
// is not scanned. A text shorter than the head gives npos and so false.
bool startswith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

TEST(CommandLine, VersionIsTheTitleScreensOnItsFirstLine) {
  for (const char* option : {"--version", "-V"}) {
    // Each spelling gets a folder of its own, so the check for KIMO-OPTS speaks for that one run.
    TempDir dir;
    ChildRun r = kimo({option});
    EXPECT_EQ(r.status, 0) << option;
    // The whole output is compared, so an extra line after the version fails as well.
    EXPECT_EQ(r.out, std::string("kimo ") + kVersion + "\n") << option;
    EXPECT_EQ(r.err, "") << option;
    EXPECT_FALSE(exists("KIMO-OPTS")) << "no settings file for a batch run";
  }
  // The loop compares with kVersion itself and would follow any change to it. This literal does
  // not, so a new version number has to be entered here too.
  EXPECT_STREQ(kVersion, "2.6");
}

TEST(CommandLine, HelpShowsEveryCommandAndOptionOnStandardOutput) {
  TempDir dir;
  ChildRun r = kimo({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The newline belongs to the match: nothing may follow [TITLE] on the first usage line.
  EXPECT_TRUE(startswith(r.out, "Usage: kimo [-C DIR] [TITLE]\n")) << r.out;
  // Each entry is looked for anywhere in the output, so the order of the lines is free. The usage
  // entries end in a newline, so an option added at the end of a command's usage fails until it is
  // added here. The option entries keep their leading spaces, so that "[--header]" in a usage line
  // cannot stand in for the "      --header " entry of the option list.
  for (const char* line : {
           "kimo [-C DIR] export TITLE [--no-header] [--header] [--match TEXT] [-o FILE] [--format FORMAT] "
           "[--fields A,B,C] [--sort FIELD] [--reverse]\n",
           "kimo [-C DIR] import TITLE FILE [--replace] [--charset NAME] [--strict] [--format FORMAT]\n",
           "kimo [-C DIR] merge TITLE FILE [--skip-header] [--charset NAME] [--strict] [--format FORMAT]\n",
           "kimo [-C DIR] query TITLE TEXT [--mutt] [--format FORMAT] [--fields A,B,C] [--sort FIELD] [--reverse]\n",
           "kimo [-C DIR] report TITLE TEMPLATE [--match TEXT] [-o FILE]\n",
           "kimo [-C DIR] check TITLE\n",
           "kimo [-C DIR] repair TITLE\n",
           "  -C, --directory=DIR ", "      --no-header ", "      --header ", "      --match=TEXT ",
           "  -o, --output=FILE ", "      --replace ", "      --charset=NAME ", "      --strict ",
           "      --skip-header ", "      --mutt ", "  -h, --help ",
           "  -V, --version ",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // The short option has to print the same bytes as the long one, so the checks above hold for it
  // too.
  EXPECT_EQ(kimo({"-h"}).out, r.out);
}

TEST(CommandLine, ACommandsHelpShowsItsUsageAndOptions) {
  struct Case {
    const char* command;
    // Held without the leading "Usage: " and the closing newline, which the comparison below adds.
    const char* usage;
    // Found anywhere in the command's help. An entry with "=", such as "--charset=NAME", can only
    // come from the option list, because the usage line writes "--charset NAME" with a space.
    std::vector<const char*> options;
  };
  const Case cases[] = {
      {"export",
       "kimo [-C DIR] export TITLE [--no-header] [--header] [--match TEXT] [-o FILE] [--format FORMAT] "
       "[--fields A,B,C] [--sort FIELD] [--reverse]",
       {"--no-header", "--header", "--match=TEXT", "-o, --output=FILE", "--format=FORMAT", "--fields=A,B,C",
        "--sort=FIELD", "--reverse"}},
      {"import", "kimo [-C DIR] import TITLE FILE [--replace] [--charset NAME] [--strict] [--format FORMAT]",
       {"--replace", "--charset=NAME", "--strict", "--format=FORMAT"}},
      {"merge", "kimo [-C DIR] merge TITLE FILE [--skip-header] [--charset NAME] [--strict] [--format FORMAT]",
       {"--skip-header", "--charset=NAME", "--strict", "--format=FORMAT"}},
      {"query", "kimo [-C DIR] query TITLE TEXT [--mutt] [--format FORMAT] [--fields A,B,C] [--sort FIELD] [--reverse]",
       {"--mutt", "--format=FORMAT", "--fields=A,B,C", "--sort=FIELD", "--reverse"}},
      {"report", "kimo [-C DIR] report TITLE TEMPLATE [--match TEXT] [-o FILE]",
       {"--match=TEXT", "-o, --output=FILE"}},
      {"check", "kimo [-C DIR] check TITLE", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    for (const char* help : {"--help", "-h"}) {
      ChildRun r = kimo({c.command, help});
      EXPECT_EQ(r.status, 0) << c.command;
      EXPECT_EQ(r.err, "") << c.command;
      EXPECT_TRUE(startswith(r.out, std::string("Usage: ") + c.usage + "\n")) << r.out;
      for (const char* o : c.options) EXPECT_NE(r.out.find(o), std::string::npos) << c.command << " " << o;
      // Expected of every command and therefore not in the table; a command with an empty options
      // list, such as check, is still held to this one.
      EXPECT_NE(r.out.find("-h, --help"), std::string::npos) << c.command;
    }
  }
}

TEST(CommandLine, AUsageErrorSaysWhatAndPointsToHelpWithStatusTwo) {
  struct Case {
    // The arguments after the program's name. There must be at least one, since the first serves
    // as the label of a failure.
    std::vector<std::string> args;
    const char* message;   // the first line on standard error
    const char* hint;      // the second
  };
  // An error found before any command is prefixed "kimo: " and points to "kimo --help"; one found
  // after a command names that command in both lines. So {"export", "T", "--replace"} is refused
  // as export's error, although import knows the option. "cards/" has a folder part but no name
  // after the slash, which counts as a usage error too.
  const Case cases[] = {
      {{"--bogus"}, "kimo: unrecognized option '--bogus'", "Try 'kimo --help' for more information."},
      {{"-x"}, "kimo: invalid option -- 'x'", "Try 'kimo --help' for more information."},
      {{"-C"}, "kimo: option requires an argument -- 'C'", "Try 'kimo --help' for more information."},
      {{"Addresses", "more"}, "kimo: unexpected argument 'more'", "Try 'kimo --help' for more information."},
      {{"export"}, "kimo: export: missing TITLE", "Try 'kimo export --help' for more information."},
      {{"import", "T"}, "kimo: import: missing FILE", "Try 'kimo import --help' for more information."},
      {{"query", "T", "a", "b"}, "kimo: query: unexpected argument 'b'",
       "Try 'kimo query --help' for more information."},
      {{"export", "T", "--replace"}, "kimo: export: unrecognized option '--replace'",
       "Try 'kimo export --help' for more information."},
      {{"report", "T", "r.tp", "-o"}, "kimo: report: option requires an argument -- 'o'",
       "Try 'kimo report --help' for more information."},
      {{"check", "T", "--match=x"}, "kimo: check: unrecognized option '--match=x'",
       "Try 'kimo check --help' for more information."},
      {{"check", "cards/"}, "kimo: check: TITLE names no database",
       "Try 'kimo check --help' for more information."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    ChildRun r = kimo(c.args);
    std::string shown = c.args[0];
    EXPECT_EQ(r.status, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    // Compared as a whole: exactly the message and the hint, each ending in a newline.
    EXPECT_EQ(r.err, std::string(c.message) + "\n" + c.hint + "\n") << shown;
  }
  // All cases ran in this one folder, so a single look after the loop covers every one of them.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a usage error touches nothing";
}

TEST(CommandLine, AFolderThatCannotBeEnteredFailsTheCommand) {
  TempDir dir;
  // The command line is well formed and fails only when it is carried out, hence status 1 and no
  // hint, unlike the usage errors with status 2.
  ChildRun r = kimo({"-C", "nowhere", "check", "T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: nowhere: No such file or directory\n");
  // A title's folder part is reported with its slash, "nowhere/", while the argument of -C above
  // is reported as it was given.
  r = kimo({"check", "nowhere/T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kimo: nowhere/: No such file or directory\n");
}

// The manual page renders without a warning and names every command and
// option that --help shows.
TEST(ManualPage, RendersWithoutWarningsAndNamesEveryCommandAndOption) {
  TempDir dir;
  std::string page = std::string(KIMO_SOURCE_DIR) + "/kimo.1";
  // With -c, the first argument after the script becomes $0, so the path reaches man quoted and
  // may hold spaces. MANWIDTH fixes the line width, so that phrases break the same way on every
  // machine. The script exits with 127 itself when man is missing, which the next check turns into
  // a skip.
  ChildRun r = runchild("/bin/sh",
                        {"-c", "command -v man >/dev/null || exit 127; MANWIDTH=80 man --warnings -l \"$0\"", page});
  if (r.status == 127) GTEST_SKIP() << "man is not installed (package man-db): manual page not rendered";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "warnings";
  // The newlines on both sides demand a heading alone on its line and not indented; the word
  // within a sentence does not count.
  for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "WHAT IS STORED",
                              "THE BROWSER", "THE FORM", "FILES", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(r.out.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
  for (const char* word : {"export title", "import title file", "merge title file", "query title text",
                           "report title template", "check title", "repair title", "--header", "--match", "--output=file",
                           "--replace", "--skip-header", "--mutt", "--directory=dir", "--help", "--version",
                           "--no-header", "--charset", "--strict",
                           "TERM", "NO_COLOR", "KIMO_CHARSET", "LC_ALL", "query_command", "crontab",
                           "Formats", "jq", "sqlite3"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  // Every command the program's help lists, and every option of each, is in
  // the manual too.
  ChildRun help = kimo({"--help"});
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    // Only the usage lines after the first start like this, so the rest of the help is passed
    // over. The lead has to match the program's layout to the space: if it differed, no command
    // would be compared.
    const std::string lead = "  or:  kimo [-C DIR] ";
    if (line.rfind(lead, 0) != 0) continue;
    // Takes the word up to the next space: "  or:  kimo [-C DIR] export TITLE" gives "export".
    // With no space left, the count stays huge and substr stops at the end of the line.
    std::string command = line.substr(lead.size(), line.find(' ', lead.size()) - lead.size());
    if (command.empty() || command[0] == '-') continue;
    EXPECT_NE(r.out.find(command + " title"), std::string::npos) << command;
    // The stream keeps its own copy of the text, so the temporary ChildRun may go at the end of
    // this statement.
    std::istringstream options(kimo({command, "--help"}).out);
    for (std::string option; std::getline(options, option);) {
      size_t dashes = option.find("--");
      // An option's line is indented and has its "--" near the left: "  -o, --output=FILE" has it
      // at position 6. A "--" beyond position 8 belongs to a description.
      if (option.rfind("  ", 0) != 0 || dashes == std::string::npos || dashes > 8) continue;
      // Cut at the first space or "=", so "--output=FILE" is looked up as "--output".
      std::string name = option.substr(dashes, option.find_first_of(" =", dashes) - dashes);
      EXPECT_NE(r.out.find(name), std::string::npos) << command << " " << name;
    }
  }
}

// The sample database in cards/ below the folder the program starts in.
class TitleE2eTest : public E2eTest, public ::testing::WithParamInterface<std::vector<std::string>> {
 protected:
  // Has to run before start(), because the program opens the title as soon as it comes up.
  void cards() {
    std::filesystem::create_directory(folder.path() + "/cards");
    std::filesystem::copy(std::string(KIMO_SOURCE_DIR) + "/examples", folder.path() + "/cards",
                          std::filesystem::copy_options::recursive);
  }
};

TEST_P(TitleE2eTest, TheDatabaseOpensInTheBrowserAtOnceAndClosingLeadsToTheOpeningMenu) {
  cards();
  TmuxOptions o;
  o.args = GetParam();
  auto s = start(o);
  // No key is sent: the browser comes up without the title screen.
  ASSERT_TRUE(waitforcounts(*s, 1, 25, 0)) << s->dump();
  EXPECT_EQ(s->text(11, 23, 9), "Addresses") << s->dump();
  EXPECT_EQ(s->row(23).find("Press [ENTER]"), std::string::npos);
  // Each key waits for the screen it is meant for. The waits are ASSERTs, since after a missed
  // screen the remaining keys would go to the wrong place.
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Close database      [C]")) << s->dump();
  s->keys("c");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  // The opening menu works in the database's folder: its hot list is cards/'s.
  s->keys("h");
  ASSERT_TRUE(s->waitforanywhere("Addresses")) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  EXPECT_EQ(s->exitstatus(), 0) << s->dump();
  expectterminalgivenback(*s);
  // The files are looked at only after the exit. Settings belong in the database's folder,
  // whichever form of the command line named it, and not in the folder the program started in.
  EXPECT_TRUE(exists("cards/KIMO-OPTS"));
  EXPECT_FALSE(exists("KIMO-OPTS"));
  EXPECT_TRUE(exists("cards/Addresses.x")) << "closed as usual, its index written";
}

// Three ways to name the same database: a separate option argument, the long option with "=" and a
// file name ending in .db, and a folder within the title.
INSTANTIATE_TEST_SUITE_P(Forms, TitleE2eTest,
                         ::testing::Values(std::vector<std::string>{"-C", "cards", "Addresses"},
                                           std::vector<std::string>{"--directory=cards", "Addresses.db"},
                                           std::vector<std::string>{"cards/Addresses"}),
                         [](const auto& info) {
                           // Names go by position in the list above. Every index from 2 on yields
                           // "FolderInTitle", so a further form needs a name of its own here, as
                           // test names must be unique.
                           return std::string(info.index == 0   ? "DashC"
                                              : info.index == 1 ? "LongDirectoryAndFileName"
                                                                : "FolderInTitle");
                         });

// A terminal the full-screen program cannot draw on is refused before it
// starts, with a message on the terminal and status 1, and nothing written.
struct RefusedTerminal {
  // Becomes part of the test's name, so it may not hold spaces or dashes.
  const char* name;
  const char* term;
  const char* message;
};

class RefusedTerminalTest : public E2eTest, public ::testing::WithParamInterface<RefusedTerminal> {};

TEST_P(RefusedTerminalTest, TheProgramSaysWhyAndEndsWithStatusOne) {
  const RefusedTerminal& t = GetParam();
  copyexamples();
  // Without a title and with one: the refusal must come first on both paths.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"Addresses"}}) {
    TmuxOptions o;
    o.term = t.term;
    o.args = args;
    auto s = start(o);
    // No key is sent, so the program has to end by itself.
    ASSERT_TRUE(s->waitexit()) << s->dump();
    EXPECT_EQ(s->exitstatus(), 1) << s->dump();
    // Only the start of the row is compared; padding or further text after the message is
    // accepted.
    EXPECT_EQ(s->row(0).substr(0, std::string(t.message).size()), t.message) << s->dump();
    EXPECT_FALSE(exists("KIMO-OPTS"));
    EXPECT_TRUE(exists("Addresses.x")) << "the database was not opened";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RefusedTerminalTest,
                         ::testing::Values(RefusedTerminal{"Dumb", "dumb", "kimo: the terminal \"dumb\" cannot move the cursor"},
                                           RefusedTerminal{"Unknown", "no-such-terminal",
                                                           "kimo: does not know the terminal type \"no-such-terminal\""},
                                           RefusedTerminal{"Unset", "", "kimo: needs the terminal type in TERM"}),
                         [](const auto& info) { return std::string(info.param.name); });

using OpenErrorE2eTest = E2eTest;

TEST_F(OpenErrorE2eTest, ATitleThatCannotBeOpenedShowsTheOpenErrorThenTheOpeningMenu) {
  TmuxOptions o;
  o.args = {"Missing"};
  auto s = start(o);
  ASSERT_TRUE(s->waitforanywhere("Could not open file")) << s->dump();
  // Read without waiting, so the prompt has to be on the screen together with the error.
  EXPECT_NE(s->dump().find("Press [ESC] to continue"), std::string::npos) << s->dump();
  s->keys("Escape");
  ASSERT_TRUE(s->waitforanywhere("Quit                 [Q]")) << s->dump();
  s->keys("q");
  ASSERT_TRUE(s->waitexit()) << s->dump();
  // The failed opening does not end the program or mark its exit: leaving through the menu still
  // gives status 0.
  EXPECT_EQ(s->exitstatus(), 0);
  EXPECT_FALSE(exists("Missing.db"));
}

}  // namespace
}  // namespace kimo::testing
