// The line editor and the program-wide yank list (8 texts, 1024-byte store,
// newest first). editline edits one text in place in a window of fixed width.
#pragma once

#include "terminal/keys.h"

namespace kimo {

// Returns the key that ended editing; *changed gets 1 when the text changed.
Key editline(int x, int y, char* text, int width, int max, int* changed, int linemode);
void yankpush(const char* text, int length);
// Lets the user pick a text; copies it over buffer (at most max characters,
// see lineedit.cpp) and returns its length, or -1.
int yankback(char* buffer, int max);

// For tests: the number of texts and text i (0 newest).
int yankcount();
const char* yanktext(int i);

void resetyank();

}  // namespace kimo
