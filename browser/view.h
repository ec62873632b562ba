// The browser's view commands: the view menu ("v"), its orders (by a field,
// reversed, key order), find ("f", then "n" for the next), and the way to
// the deleted records (browser/deleted.h). The order itself is the open
// database's (db/vieworder.h); the browser counts its current record in
// rows of that order. The find text lives with the browser loop that owns
// a Finding, for as long as the database is open in it.
//
// To add an entry to the view menu: a label, hot key and hint in the three
// tables of view.cpp, a ViewEntry for it and its case in viewmenu.
#pragma once
#include <string>

namespace kimo {

constexpr const char* kFindLabel = "Find";
constexpr const char* kFindHint = "Enter a text to look for in every field";
constexpr const char* kTextNotFound = "Text not found";
constexpr const char* kContinuedFromTop = "Continued from the top";

// What the browser's finds remember, and what they want shown: the text
// of the last find (for "n") and a hint for the hint row, to stand there
// until the next key (null: none).
struct Finding {
  std::string text;
  const char* hint = nullptr;
};

// The view menu, over the browser. current is the row of the current
// record: a new order keeps the bar on the same record, find and restore
// move it. The caller redraws the browser afterwards.
void viewmenu(int& current, Finding& finding);

// Asks for a text (again: takes the last one, asking only when there is
// none) and moves current to the next row, in the view's order, whose
// record holds it in any field (A to Z folded); past the last row it goes
// on from the first and sets the hint kContinuedFromTop. Shows
// kTextNotFound when no record holds it. Tags are left as they are.
void findrecord(int& current, Finding& finding, bool again);

// "Sort by field ...": a menu of the field names; the chosen field orders
// the view, ascending. current stays on its record.
void sortbyfield(int& current);

}  // namespace kimo
