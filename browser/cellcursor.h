// The browser's column cursor. Tab and Shift-Tab move it from field to field
// of the current record, round from the last field to the first and back;
// the cell under it stands out in the bar's attribute reversed (foreground
// and background swapped), and the hint row shows the field's whole text,
// cut only at the window's width (with hint bars off too: it is the text
// asked for, not a hint). Esc ends it and does nothing else, so the next Esc
// opens the main menu; any other key ends it and then does what it does in
// the browser. A change of the window's size keeps it. The command loop owns
// the cursor and passes it in.
#pragma once
#include <cstdint>

#include "browser/table.h"
#include "terminal/keys.h"

namespace kimo {

struct CellCursor {
  int field = -1;   // the field under it; -1 while it is off
};

// Takes the key when it is the column cursor's: Tab and Shift-Tab, and Esc
// while the cursor is on; true then. Any other key ends a cursor that is on
// (the status line for record current comes back) and is left to the caller.
bool cellcursorkey(CellCursor& cursor, Key key, int current);

// Draws a cursor that is on over the current record's row (the bar drawn
// there before, the record in recordbuffer as showcurrent leaves it).
void showcellcursor(const CellCursor& cursor, const TableLayout& layout, int row, bool tagged);

// The bar's attribute with foreground and background swapped.
uint8_t reversed(uint8_t attr);

}  // namespace kimo
