// The database menu, gathering the maintenance and exchange commands of the
// open database, and the information box of its counts. Keeps no state.
#pragma once

namespace kimo {

// Shows the menu once and runs the chosen command; the browser redraws.
void dbmenu();
// The box of field, record and block counts and the data file handle;
// waits for any key.
void dbinfo();

}  // namespace kimo
