// The in-process test driver.
#include "support/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/settings.h"
#include "app/startup.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo::testing {

TempDir::TempDir() {
  char cwd[4096];
  // Kept so that the destructor can return there; the folder made here becomes the current one,
  // and tests can use plain file names.
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kimo-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a zero
  // byte.
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  // With an error_code, remove_all reports failure there instead of throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

struct NamedKey {
  const char* name;
  Key code;
};

constexpr NamedKey kNames[] = {
    {"Up", kUp},     {"Down", kDown},   {"Left", kLeft},   {"Right", kRight}, {"Home", kHome},
    {"End", kEnd},   {"PgUp", kPgUp},   {"PgDn", kPgDn},   {"Ins", kIns},     {"Del", kDel},
    {"F1", kF1},     {"Enter", kEnter}, {"Esc", kEsc},     {"Tab", kTab},     {"BS", kBackspace},
    {"DEL", kDelChar}, {"Space", ' '}, {"BTab", kShiftTab},
};

Key namedkey(std::string_view tok) {
  // Names must match exactly, case included: "Del" and "DEL" are two different keys.
  for (const NamedKey& n : kNames)
    if (tok == n.name) return n.code;
  // "^A" gives 1 and "^Z" 26, the usual control codes.
  if (tok.size() == 2 && tok[0] == '^') {
    if (tok[1] == '\\') return kCtrlBackslash;
    if (tok[1] >= 'A' && tok[1] <= 'Z') return static_cast<Key>(tok[1] - 'A' + 1);
  }
  // "#27" gives the code 27, while a lone "#" falls through to the next line and is the character
  // itself.
  if (tok.size() > 1 && tok[0] == '#') return static_cast<Key>(std::stoi(std::string(tok.substr(1))));
  if (tok.size() == 1) return static_cast<uint8_t>(tok[0]);
  throw std::invalid_argument("unknown key token: " + std::string(tok));
}

// The length of a UTF-8 sequence from its lead byte; 0 when it cannot lead one.
int sequencelength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only lead overlong forms.
  // Likewise a lead above 0xF4 would pass U+10FFFF.
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 0;
}

// The characters of a u"..." token's UTF-8 text, each typed (ScriptKey's
// typed): the test backend turns them into codes when they are read.
void typedcharacters(std::string_view text, bool ahead, std::vector<ScriptKey>& out) {
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int n = sequencelength(lead);
    if (n == 0 || i + static_cast<size_t>(n) > text.size())
      throw std::invalid_argument("not UTF-8 in a u\"...\" token: " + std::string(text));
    // The mask keeps the lead's payload bits. For the bytes C3 A9, n is 2 and the mask 0x1F, which
    // leaves 3; the loop then makes (3 << 6) | 0x29, which is 0xE9.
    char32_t ch = n == 1 ? lead : lead & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      auto b = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((b & 0xC0) != 0x80)
        throw std::invalid_argument("not UTF-8 in a u\"...\" token: " + std::string(text));
      ch = (ch << 6) | (b & 0x3F);
    }
    // The key code stays 0, and the character travels in the third field.
    out.push_back({0, ahead, ch});
    i += static_cast<size_t>(n);
  }
}

}  // namespace

// Turns a script into keys, token by token: quoted text gives a key per character, "@" a window
// size, and the rest goes to namedkey. An unknown token throws, so a misspelt script fails before
// any of it is played.
std::vector<ScriptKey> keys(std::string_view script) {
  std::vector<ScriptKey> out;
  size_t i = 0;
  while (i < script.size()) {
    if (script[i] == ' ' || script[i] == '\n') {
      ++i;
      continue;
    }
    bool ahead = false;
    // A "~" in front marks what follows as ahead, be it a name or a whole quoted text. Before a
    // blank or at the end of the script it is the character itself.
    if (script[i] == '~' && i + 1 < script.size() && script[i + 1] != ' ') {
      ahead = true;
      ++i;
    }
    // Only a quote directly behind it makes the u a prefix; otherwise it is read as an ordinary
    // token.
    bool unicode = script[i] == 'u' && i + 1 < script.size() && script[i + 1] == '"';
    if (unicode) ++i;
    if (script[i] == '"') {
      ++i;
      std::string text;
      while (i < script.size() && script[i] != '"') {
        // A backslash takes the next character as it is, which is how a quote or a backslash gets
        // into the text.
        if (script[i] == '\\' && i + 1 < script.size()) ++i;
        text += script[i];
        ++i;
      }
      ++i;
      if (unicode)
        typedcharacters(text, ahead, out);
      else
        for (char c : text) out.push_back({static_cast<uint8_t>(c), ahead});
      continue;
    }
    size_t end = script.find(' ', i);
    if (end == std::string_view::npos) end = script.size();
    std::string_view tok = script.substr(i, end - i);
    i = end;
    int times = 1;
    // "Down*3" gives three keys. With nothing before or after the star it is no count, so "*"
    // alone remains a key.
    size_t star = tok.rfind('*');
    if (star != std::string_view::npos && star > 0 && star + 1 < tok.size()) {
      times = std::stoi(std::string(tok.substr(star + 1)));
      tok = tok.substr(0, star);
    }
    // "@100x30" gives a kResize with 100 columns and 30 rows; a lone "@" is the character.
    if (tok.size() > 1 && tok[0] == '@') {
      int cols = 0, rows = 0;
      if (std::sscanf(std::string(tok.substr(1)).c_str(), "%dx%d", &cols, &rows) != 2)
        throw std::invalid_argument("not a window size: " + std::string(tok));
      for (int t = 0; t < times; ++t) out.push_back({kResize, false, 0, cols, rows});
      continue;
    }
    Key k = namedkey(tok);
    for (int t = 0; t < times; ++t) out.push_back({k, ahead});
  }
  return out;
}

namespace {

// The size that both runprogram and runwith give their backend at the start. ScopedWindow changes
// it, so one has to be in place before the run begins.
WindowSize startwindow = {kScreenCols, kScreenRows};

}  // namespace

ScopedWindow::ScopedWindow(int cols, int rows, bool classic)
    : cols_(startwindow.cols), rows_(startwindow.rows) {
  // The old value is copied before setenv or unsetenv, which may make this pointer invalid.
  // hadvariable_ tells a variable that was unset from one set to an empty text.
  const char* was = std::getenv("KIMO_WINDOW");
  hadvariable_ = was != nullptr;
  if (was) variable_ = was;
  if (classic)
    setenv("KIMO_WINDOW", "classic", 1);
  else
    unsetenv("KIMO_WINDOW");
  startwindow = {cols, rows};
}

// Puts back what the constructor found, so nested windows work as long as they end in reverse
// order.
ScopedWindow::~ScopedWindow() {
  startwindow = {cols_, rows_};
  if (hadvariable_)
    setenv("KIMO_WINDOW", variable_.c_str(), 1);
  else
    unsetenv("KIMO_WINDOW");
}

RunResult runprogram(std::string_view script) { return runprogram(keys(script)); }

RunResult runprogram(std::vector<ScriptKey> script) {
  TestBackend backend(std::move(script));
  backend.setwindowsize(startwindow.cols, startwindow.rows);
  setbackend(&backend);
  RunResult r;
  try {
    // The qualifier is needed: in this namespace the plain name finds the overloads that take a
    // script.
    r.status = kimo::runprogram();
    r.ended = true;
  } catch (const ScriptEnd&) {
    r.scriptdone = true;
  }
  r.keysleft = backend.keysleft();
  r.bells = backend.bells();
  // The backend is a local object, so the pointer to it must be withdrawn before the return; the
  // counts are read from it first.
  setbackend(nullptr);
  return r;
}

// Runs fn in place of the whole program. When fn simply returns, ended and scriptdone both stay
// false, which tells that case from a ProgramExit and from a script that ran out.
RunResult runwith(std::string_view script, const std::function<void()>& fn) {
  TestBackend backend(keys(script));
  backend.setwindowsize(startwindow.cols, startwindow.rows);
  setbackend(&backend);
  RunResult r;
  try {
    startshell();
    fn();
  } catch (const ScriptEnd&) {
    r.scriptdone = true;
  } catch (const ProgramExit& e) {
    r.ended = true;
    r.status = e.status;
  }
  // Comes after all three outcomes and while the backend is still set.
  termfinish();
  r.keysleft = backend.keysleft();
  r.bells = backend.bells();
  setbackend(nullptr);
  return r;
}

// A file that cannot be opened reads as an empty text; exists tells it from an empty file.
std::string readfile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writefile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& name) {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return lstat(name.c_str(), &st) == 0;
}

std::string row(int y) { return screenrow(y); }
std::string text(int x, int y, int len) { return screentext(x, y, len); }
uint8_t attr(int x, int y) { return screenattr_at(x, y); }
std::string dump() { return screendump(); }

}  // namespace kimo::testing
