// The record form: labelled one-line fields in a frame, edited in place in a
// record block, and the record block operations shared by the whole program.
// A block: fields each ended by LF from byte 0, "-" filler, status byte 1022,
// LF at 1023 (db/records.h). Buffers holding blocks have a zero guard byte
// behind byte 1023.
#pragma once

#include "terminal/keys.h"
#include "ui/text.h"

namespace kimo {

// statusrecord: -1, or the record number the browser's status line shows
// (redrawn after the help screen). width < 0: full layout width, centred.
// exitkeys end with kKeyListEnd. Returns the exit key, or 0 with showonly.
Key editform(int statusrecord, int x, int y, int width, Lines labels, char* block,
             const Key* exitkeys, int linemode, int showonly);

int getfield(const char* block, int offset, int max, char* dest);
int fieldoffset(const char* block, int k);
int putfield(char* block, int offset, int used, const char* text, int oldlength);
void insertfield(char* block, int k, const char* text);
void deletefield(char* block, int k);
void emptyrecord(char* block, int n);
int editorhelp();

}  // namespace kimo
