// CSL exchange: a comma separated list file imported as a new database,
// merged into the open database, or written from the tagged records. Keeps
// no state of its own; the records it adds go through dbaddrec, and a merge
// leaves exactly the records it added tagged.
//
// CSL file, bytes read one at a time:
//   LF       ends a line, also while quoting is on; one line is one record;
//            a last line without LF is not read
//   CR       ignored wherever it stands
//   ,        separates two values outside quotes; inside quotes a value byte
//   "        switches quoting on and off; never part of a value
//   NUL      dropped (a record never holds a zero byte)
//   other    part of the current value
// A line gives a record when its quotes are balanced and it has exactly
// fieldcount values. The record text (values, an LF after each but the
// last) is cut at 1021 bytes, so with its final LF it stays in front of the
// status byte. An import's first line holds the field names: the texts
// between pairs of quotes, at most 15 of them.
#pragma once

namespace kimo {

// Record text of one line before its final LF.
constexpr int kCslTextMax = 1021;
// Names an import's header may hold (a database holds up to 16 fields).
constexpr int kCslMaxNames = 15;

// From the opening menu: a new database from a CSL file. 1 when it was
// created and filled (its title is in dbtitle), 0 otherwise.
int importcsl();
// From the database menu: the lines of a CSL file added to the open database.
void mergecsl();
// Reads the open CSL file from its current position to its end into the open
// database, with the progress screen and the totals box; skipfirst 1 passes
// over the first line (an import's header). Returns 0.
int readcsl(int file, int skipfirst);
// The totals box of a run; waits for a key.
void mergetotals(int merged, int skipped, int discarded);
// From the database menu: the tagged records written to a CSL file.
void exportcsl();
// Asks whether the export file gets a header line and writes it. 0: go on;
// -1: the write failed, the file is closed and removed, the message shown.
int writecslheader(const char* name, int handle);

}  // namespace kimo
