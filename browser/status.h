// The browser's status line; the record form calls it (a call upward by design).
// It draws on the window's row R - 2 (R its rows, ui/window.h), the row the
// hint bar shares, centred across its width, and keeps no state.
#pragma once

namespace kimo {

// full: the whole line (title, record count, tagged count) and the record
// number; otherwise only the current-record number.
void showstatus(int record, bool full);

}  // namespace kimo
