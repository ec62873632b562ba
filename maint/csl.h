// CSL exchange on the screen: a comma separated list file imported as a
// new database, merged into the open database, or written from the tagged
// records, with their questions, progress and totals boxes. Keeps no state;
// the file format and the reading loop are maint/cslfile.h's.
#pragma once

#include "maint/cslfile.h"
#include "terminal/outputfile.h"

namespace kimo {

// From the opening menu: a new database from a CSL file. 1 when it was
// created and filled (its title is in dbtitle), 0 otherwise.
int importcsl();
// From the database menu: the lines of a CSL file added to the open database.
void mergecsl();
// Reads the open CSL file, positioned at its start, to its end into the
// open database, with the progress screen and the totals box; skipfirst 1
// passes over the first line (an import's header). Returns 0, or -1 when
// the file cannot be read through to settle its encoding ("Could not open
// file" shown, nothing read).
int readcsl(int file, int skipfirst);
// The totals box of a run; waits for a key. The characters changed and
// the lines not read stand below the three totals when they are not 0.
// After a reading run the box also tells the values cut, when any was, and
// its key L shows the lines not stored as they stood (maint/namedlines.h).
void mergetotals(int merged, int skipped, int discarded, int changed = 0, int notread = 0);
// From the database menu: the tagged records written to a CSL file.
void exportcsl();
// Asks whether the export file gets a header line and writes it. 0: go on;
// -1: the write failed, the output is given up (the file as it was), the
// message shown.
int writecslheader(OutputFile& out);

}  // namespace kimo
