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

// The bytes from offset up to a newline or zero, at most max, into dest
// with a zero; returns their number.
int getfield(const char* block, int offset, int max, char* dest);
// The offset of field k: the byte behind the k-th newline (at most 1024).
int fieldoffset(const char* block, int k);
// Replaces oldlength bytes at offset by text, moving the bytes up to used;
// returns the new length minus the old. The caller keeps used plus the
// difference within 1022; bytes given up by a shorter field become filler.
int putfield(char* block, int offset, int used, const char* text, int oldlength);
// A new field k holding text; bytes pushed past byte 1023 are lost, the
// status byte and the final newline stay.
void insertfield(char* block, int k, const char* text);
// Removes field k and its newline; the freed end of the filler is filler.
void deletefield(char* block, int k);
// n empty fields, filler up to and including the status byte (a live
// record), a newline at byte 1023.
void emptyrecord(char* block, int n);
// The help box of the editor keys; waits for one key. Returns 0.
int editorhelp();

}  // namespace kimo
