// The opening menu, the program's home screen between databases: opening a
// database by title or from the hot list "HOTLIST", creating a new one, and
// quitting. Keeps no state; the open database belongs to the engine.
#pragma once

namespace kimo {

// Runs the menu until "Quit" is chosen or the menu is given up.
void openingmenu();
// Opens the database of the title (null: asks for one), runs the browser on
// it and closes it again. Open errors are shown in the open-error box.
void opendb(const char* title);
// Asks for a title and up to 16 field names and writes the new data file.
// 1: created, dbtitle holds its title; 0: given up or no key field named;
// kErrCreate: the data file could not be created; kErrInUse: a database of
// that title is open in another program (nothing was changed).
int createdb();
// Squeezes the LF-ended names of a 1024-byte block so that every empty name
// but an empty first one disappears (createdb gives up without a key
// field); "-" filler up to offset 1022, LF at 1023. Returns the number of
// names (the runs of line feeds).
int trimfields(char* buffer);

}  // namespace kimo
