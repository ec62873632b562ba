// Dialogs: the two-button question, error boxes, the open-error notice, the
// one-line prompt and the new-file-name prompt. They keep no state.
#pragma once

namespace kimo {

// 1 first button, 0 second, -1 cancelled. initial 0 highlights the first.
int choose(int x, int y, int initial, const char* question, const char* first,
           const char* second);
int errorbox(const char* text);
// A database opened read-only refuses every command that would change it:
// true after the box saying so, false (nothing shown) when it can be
// changed.
bool readonlyrefused();
// The open-error box of an open or create result (db/dbfile.h: openmessage).
int openerror(int code);
// -1 when ended with Enter, 0 with Esc; the answer is field 0 of block.
int prompt(const char* label, const char* hint, char* block, const char* initial);
// 1: go ahead with the name in dest (at most 256 characters); 0: gave up.
// The prompt runs on the program's record buffer (db/records.h), whose
// contents are lost.
int askfilename(const char* label, const char* hint, const char* message, const char* ext,
                char* dest);

}  // namespace kimo
