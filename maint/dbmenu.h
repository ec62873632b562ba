// The database menu, gathering the maintenance and exchange commands of the
// open database, and the information box of its counts. Keeps no state.
#pragma once

namespace kimo {

// Expert mode: the explanations and confirmations of merging, packing and
// removing a field, and the explanation before the export's header
// question, are skipped. Set by the shell from its settings.
extern bool expertmode;

// Shows the menu once and runs the chosen command; the browser redraws.
void dbmenu();
// The box of field, record and block counts and the data file handle;
// waits for any key.
void dbinfo();

}  // namespace kimo
