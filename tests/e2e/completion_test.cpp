// The shell completions: the scripts parse, and bash completes commands,
// options, titles and field names from the real binary's own help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli.h"
#include "tests/support/dbbytes.h"
#include "tests/support/driver.h"

namespace kimo::testing {
namespace {

// Checks the completion scripts by running real shells on them. Both are parsed without being run;
// the bash one is then also sourced and its completion function called with a made-up command
// line, and what it offers is compared with literal lists. The databases are written into a
// TempDir first, because titles and field names are completed from the files found there.
const std::string kBash = std::string(KIMO_SOURCE_DIR) + "/completion/kimo.bash";
const std::string kZsh = std::string(KIMO_SOURCE_DIR) + "/completion/_kimo";

ChildRun shell(const std::string& program, const std::string& script) {
  return runchild(program, {"-c", script});
}

// What bash completes for the words, the last one being completed, with the
// binary under test as "kimo" (its folder first on PATH).
std::string completions(const std::vector<std::string>& words) {
  // The binary's folder goes first on PATH, so an installed kimo is not picked up in its place.
  std::string binary = KIMO_BINARY;
  std::string folder = binary.substr(0, binary.rfind('/'));
  std::string array;
  for (const std::string& w : words) array += " '" + w + "'";
  // Sets the variables bash itself would fill. COMP_CWORD is the index of the last word: for kimo,
  // query, Ca it is 2. The words must not be an empty list nor hold a single quote, which would
  // end the quoting.
  std::string script = "PATH='" + folder + "':$PATH; source '" + kBash +
                       "'; COMP_WORDS=(" + array + "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                       "; _kimo; printf '%s\\n' \"${COMPREPLY[@]}\"";
  ChildRun r = shell("/bin/bash", script);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Completion, TheScriptsParse) {
  // With -n the shell reads the script and reports syntax errors but runs nothing.
  ChildRun r = runchild("/bin/bash", {"-n", kBash});
  EXPECT_EQ(r.status, 0) << r.err;
  if (shell("/bin/sh", "command -v zsh >/dev/null").status != 0) {
    GTEST_SKIP() << "zsh is not installed: its completion was not parsed";
  }
  r = shell("/bin/sh", "zsh -n '" + kZsh + "'");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Completion, BashCompletesCommandsOptionsTitlesAndFields) {
  TempDir dir;
  writedatabase("Cards", {"Name", "Phone", "City"}, {{"a", "1", "x"}});
  writedatabase("Clients", {"Name"}, {{"b"}});
  struct Case {
    std::vector<std::string> words;
    const char* want;
  };
  // The answers also pin details: "Name,C" keeps the fields already typed, and set adds "=" to the
  // field.
  const Case cases[] = {
      {{"kimo", "ex"}, "export\n"},
      {{"kimo", "C"}, "Cards\nClients\n"},
      {{"kimo", "query", "Ca"}, "Cards\n"},
      {{"kimo", "export", "Cards", "--fo"}, "--format\n"},
      {{"kimo", "export", "Cards", "--format", "j"}, "json\njsonl\n"},
      {{"kimo", "export", "Cards", "--sort", "P"}, "Phone\n"},
      {{"kimo", "export", "Cards", "--fields", "Name,C"}, "Name,City\n"},
      {{"kimo", "set", "Cards", "--all", "Ph"}, "Phone=\n"},
      {{"kimo", "-C", ".", "query", "Cl"}, "Clients\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += w + " ";
    EXPECT_EQ(completions(c.words), c.want) << shown;
  }
}

TEST(Completion, NamesFromTheFilesAreNeverRunAsCommands) {
  TempDir dir;
  writedatabase("T", {"Name", "$(touch ran)", "`touch ran2`"}, {{"a", "b", "c"}});
  writedatabase("$(touch ran3)", {"Name"}, {{"a"}});
  EXPECT_EQ(completions({"kimo", "export", "T", "--sort", ""}), "Name\n$(touch ran)\n`touch ran2`\n");
  EXPECT_EQ(completions({"kimo", "set", "T", "--all", "$"}), "$(touch ran)=\n");
  EXPECT_EQ(completions({"kimo", "query", "$"}), "$(touch ran3)\n");
  // Each name would exist as a file if a shell had expanded the title or field carrying it.
  for (const char* name : {"ran", "ran2", "ran3"}) EXPECT_FALSE(exists(name)) << name;
}

}  // namespace
}  // namespace kimo::testing
