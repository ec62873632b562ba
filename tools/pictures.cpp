// Pictures of the program for the README: the real screens, driven with a
// key script on the test backend in a copy of examples/, each cell grid
// written as an SVG of its cells (colours from the PC attributes, text as
// the code page 437 characters). "make pictures" runs it:
//
//   kimo_pictures EXAMPLES OUTFOLDER
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "terminal/testbackend.h"

namespace {

using namespace kimo;

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 18;
constexpr int kBaseline = 14;

// The sixteen colours of the PC text screen.
constexpr const char* kColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

struct Picture {
  const char* file;
  const char* what;              // the picture's title
  std::vector<ScriptKey> keys;   // from the start; the picture is taken where they end
  int cols = kScreenCols;        // the window the program runs in
  int rows = kScreenRows;
};

// A script from typed text and key codes.
struct Script {
  std::vector<ScriptKey> keys;
  Script& type(const std::string& text) {
    for (unsigned char c : text) keys.push_back({c, false});
    return *this;
  }
  Script& key(Key k, int times = 1) {
    for (int i = 0; i < times; ++i) keys.push_back({k, false});
    return *this;
  }
};

std::vector<ScriptKey> browser() {
  return Script().key(kEnter).type("o").type("Addresses").key(kEnter).key(kDown, 2).type("  ").key(kDown, 3)
      .keys;
}

std::vector<ScriptKey> form() {
  Script s;
  s.keys = browser();
  return s.key(kEnter).key(kDown, 2).key(kEnd).keys;
}

// The view ordered by City (its heading marked), then the view menu.
std::vector<ScriptKey> viewmenu() {
  Script s;
  s.keys = browser();
  return s.type("vs").key(kDown, 3).key(kEnter).type("v").keys;
}

std::vector<ScriptKey> reportmenu() {
  Script s;
  s.keys = browser();
  return s.key(kEsc).type("r").keys;
}

// The browser in a large window, with the column cursor on the bar's last
// field (Shift-Tab) and its whole text on the hint row.
std::vector<ScriptKey> largewindow() {
  Script s;
  s.keys = browser();
  return s.key(kShiftTab).keys;
}

std::string utf8(char32_t ch) {
  std::string out;
  appendutf8(out, ch);
  return out;
}

std::string escaped(uint8_t byte) {
  switch (byte) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    default: return utf8(cp437glyph(byte));
  }
}

// The grid as SVG: a rectangle for every run of cells of one background
// on a row, a text for every run of visible characters of one colour.
std::string svg(const Screen& grid, const char* what) {
  const int cols = grid.cols, rows = grid.rows;
  int width = cols * kCellWidth;
  int height = rows * kCellHeight;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
                    " " + std::to_string(height) + "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\"" +
                    " font-size=\"15\">\n<title>" + what + "</title>\n";
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols;) {
      int bg = (grid.cells[y][x].attr >> 4) & 7;
      int end = x + 1;
      while (end < cols && ((grid.cells[y][end].attr >> 4) & 7) == bg) ++end;
      out += "<rect x=\"" + std::to_string(x * kCellWidth) + "\" y=\"" + std::to_string(y * kCellHeight) +
             "\" width=\"" + std::to_string((end - x) * kCellWidth) + "\" height=\"" +
             std::to_string(kCellHeight) + "\" fill=\"" + kColours[bg] + "\"/>\n";
      x = end;
    }
    auto blank = [&](int x) { return grid.cells[y][x].ch == ' ' || grid.cells[y][x].ch == 0; };
    for (int x = 0; x < cols;) {
      int fg = grid.cells[y][x].attr & 15;
      int end = x;
      while (end < cols && (grid.cells[y][end].attr & 15) == fg) ++end;
      int from = x, to = end;
      while (from < to && blank(from)) ++from;
      while (to > from && blank(to - 1)) --to;
      x = end;
      if (from == to) continue;
      std::string text;
      for (int i = from; i < to; ++i) text += blank(i) ? std::string(" ") : escaped(grid.cells[y][i].ch);
      out += "<text x=\"" + std::to_string(from * kCellWidth) + "\" y=\"" +
             std::to_string(y * kCellHeight + kBaseline) + "\" textLength=\"" +
             std::to_string((to - from) * kCellWidth) + "\" lengthAdjust=\"spacingAndGlyphs\" fill=\"" +
             kColours[fg] + "\" xml:space=\"preserve\">" + text + "</text>\n";
    }
  }
  return out + "</svg>\n";
}

// The program from its start in a fresh copy of the examples, until the
// keys run out; the grid as it stands then.
bool take(const Picture& p, const std::filesystem::path& examples, const std::filesystem::path& out) {
  std::filesystem::path work = std::filesystem::temp_directory_path() / ("kimo-pictures-" + std::to_string(getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::copy(examples, work, std::filesystem::copy_options::recursive);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(work);
  TestBackend backend(p.keys);
  backend.setwindowsize(p.cols, p.rows);
  setbackend(&backend);
  bool stopped = false;
  try {
    runprogram();
  } catch (const ScriptEnd&) {
    stopped = true;
  }
  setbackend(nullptr);
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(work);
  if (!stopped) {
    std::fprintf(stderr, "kimo_pictures: %s: the program ended before its keys did\n", p.file);
    return false;
  }
  std::ofstream(out / p.file, std::ios::binary) << svg(screen, p.what);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kimo_pictures EXAMPLES OUTFOLDER\n");
    return 2;
  }
  const Picture pictures[] = {
      {"browser.svg", "The browser: the sample addresses in key order, two of them tagged", browser()},
      {"form.svg", "The record form", form()},
      {"reportmenu.svg", "The report menu", reportmenu()},
      {"viewmenu.svg", "The view menu over the browser, the records ordered by City", viewmenu()},
      {"largewindow.svg", "The browser in a 132 by 43 window, the column cursor on an email address",
       largewindow(), 132, 43},
  };
  // The pictures show the window layout, whatever the environment asks for.
  unsetenv("KIMO_WINDOW");
  std::filesystem::path examples = std::filesystem::absolute(argv[1]);
  std::filesystem::path out = std::filesystem::absolute(argv[2]);
  std::filesystem::create_directories(out);
  for (const Picture& p : pictures)
    if (!take(p, examples, out)) return 1;
  return 0;
}
