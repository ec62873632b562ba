// The named lines of a reading run in a scrollable box.
#include "maint/namedlines.h"

#include <algorithm>

#include "db/dbfile.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr int kBoxTop = 2;
// Columns left outside the box's text: its frame, its margins and a little
// of the progress frame on either side.
constexpr int kOutside = 12;
// Rows of the layout that are not the box's: the two above it, its frame
// lines, the hint row and the rows around it.
constexpr int kOtherRows = 8;
constexpr const char* kMoreMark = "--more--";
constexpr int kMoreWidth = 8;
constexpr const char* kHint = "Scroll with the arrow keys - press [ESC]";

// The name of the field a value went to; for an import's field names, none.
std::string fieldpart(const CslValueNote& note) {
  if (note.field < 0 || note.field >= db.fieldcount) return "field name ";
  return std::string(db.fieldnames[note.field]) + ": ";
}

std::string noterow(const CslValueNote& note) {
  if (note.cut()) return fieldpart(note) + cslcutwhy(note);
  return fieldpart(note) + "stored as \"" + note.stored + "\" (" + plural(note.changed, "character") +
         " changed)";
}

struct BoxState {
  const std::vector<std::string>& rows;
  int x, w, v;   // left column, text width, rows shown
  int top = 0;   // the first row shown
};

void drawrows(const BoxState& b) {
  setattr(msgframeattr);
  drawbox(b.x, kBoxTop, b.x + b.w + 6, kBoxTop + b.v + 2);
  setattr(msgtextattr);
  int n = static_cast<int>(b.rows.size());
  for (int i = 0; i < b.v && b.top + i < n; ++i) {
    moveto(b.x + 3, kBoxTop + 1 + i);
    putcells(b.rows[static_cast<size_t>(b.top + i)].c_str(), b.w);
  }
  setattr(menumoreattr);
  if (b.top > 0) {
    moveto(b.x + 3, kBoxTop);
    putstr(kMoreMark);
  }
  if (n - b.top > b.v) {
    moveto(b.x + 3, kBoxTop + b.v + 1);
    putstr(kMoreMark);
  }
  setcursor();
}

}  // namespace

std::vector<std::string> namedrows(const CslTotals& run) {
  std::vector<std::string> rows;
  for (const CslNamedLine& line : run.named) {
    std::string at = "line " + std::to_string(line.line) + ": ";
    if (line.kind != CslNamedLine::Kind::changed) {
      rows.push_back(at + cslwhy(line));
      continue;
    }
    for (const CslValueNote& note : line.notes) rows.push_back(at + noterow(note));
  }
  int more = run.namedcount - static_cast<int>(run.named.size());
  if (more > 0) rows.push_back("... and " + plural(more, "more line"));
  return rows;
}

void namedlinesbox(const CslTotals& run) {
  std::vector<std::string> rows = namedrows(run);
  int widest = kMoreWidth;
  for (const std::string& row : rows) widest = std::max(widest, static_cast<int>(row.size()));
  int n = static_cast<int>(rows.size());
  BoxState b{.rows = rows,
             .x = 0,
             .w = std::min(widest, screencols - kOutside),
             .v = std::min(n, screenrows - kOtherRows)};
  b.x = boxleft(b.w);
  int last = std::max(n - b.v, 0);
  progressframe();
  showhint(hintrow(), kHint);
  for (;;) {
    drawrows(b);
    switch (getkey()) {
      case kEsc: case kEnter:
        return;
      case kUp: case kCtrlP: b.top = std::max(b.top - 1, 0); break;
      case kDown: case kCtrlN: b.top = std::min(b.top + 1, last); break;
      case kPgUp: b.top = std::max(b.top - b.v, 0); break;
      case kPgDn: b.top = std::min(b.top + b.v, last); break;
      case kHome: b.top = 0; break;
      case kEnd: b.top = last; break;
      default: break;
    }
  }
}

}  // namespace kimo
