// The record form: labelled one-line fields in a frame, edited in place in a
// record block (fields each ended by LF, "-" filler, status byte 1022, LF at
// 1023; the block operations are db/records.h's). Keeps no state.
#pragma once

#include "db/records.h"
#include "terminal/keys.h"
#include "ui/text.h"

namespace kimo {

// One form: what it edits, where it stands and how it ends.
struct FormSpec {
  Lines labels;              // one per field, in field order (at most 16 are used)
  char* block;               // the block edited in place
  const Key* exitkeys;       // the keys that end the form; end with kKeyListEnd
  int width = -1;            // frame width; < 0: the full layout width, centred
  int x = -1;                // top-left corner; < 0: centred
  int y = -1;
  bool linemode = false;     // ^O and ^\ insert a line, ^D deletes one (templates)
  bool showonly = false;     // draw the form and return 0 at once
  // The caller's status line for the record shown, drawn again after the
  // help screen; without one the hint shown before is put back.
  void (*statusline)(int record) = nullptr;
  int statusrecord = -1;
};

// Edits the block in the form until an exit key; returns that key, or 0
// with showonly.
Key editform(const FormSpec& form);

// The help box of the editor keys; waits for one key. Returns 0.
int editorhelp();

}  // namespace kimo
