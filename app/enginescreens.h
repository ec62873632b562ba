// The screens on which the full-screen program shows what the engine
// reports: the fatal I/O error screen and the box of an index rebuild. No
// state; installengine hands them to the engine (db/dbfile.h, db/keyindex.h).
#pragma once

namespace kimo {

// The fatal I/O error screen: the box naming the routine and the code, Esc
// to shut down; then, with the terminal given back, "kimo: TITLE.db:
// ROUTINE(CODE): REASON" on standard error, and the end with status 1.
[[noreturn]] void fatalscreen(const char* routine, int code);

// Installs the screens above as the engine's handlers.
void installengine();

}  // namespace kimo
