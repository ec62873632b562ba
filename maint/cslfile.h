// CSL files without a screen: the header line of an import turned into
// field names, the reading loop that adds a file's lines to the open
// database, and the lines an export writes. Keeps no state; the records go
// through dbaddrec, and a reading run leaves exactly the records it added
// tagged. The screens around them are maint/csl.h's.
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

#include <functional>

namespace kimo {

// Record text of one line before its final LF.
constexpr int kCslTextMax = 1021;
// Names an import's header may hold (a database holds up to 16 fields).
constexpr int kCslMaxNames = 15;

// Why an import's header is refused.
constexpr const char* kNotCsl = "not a valid CSL file";
constexpr const char* kHeaderTooLong = "CSL header too long";
constexpr const char* kTooManyNames = "CSL file has too many fields";

// Reads the first bytes of an import's CSL file into recordbuffer and turns
// its first line into the field-name block that dbcreate takes. Returns the
// number of names, or 0 with *refusal set to why the header is refused. The
// title of the new database must be in dbtitle: the names must fit its
// header beside it.
int readcslheader(int csl, const char** refusal);

// The counts of one reading run.
struct CslTotals {
  int lines = 0;       // lines read (each ended by LF)
  int merged = 0;      // records added
  int skipped = 0;     // an import's header, and records the database holds already
  int discarded = 0;   // lines that give no record
  // Null, or dbaddrec's refusal that stopped the run (the record limits).
  const char* stopped = nullptr;
};

// Reads the open CSL file from its position to its end into the open
// database; skipfirst passes over the first line (an import's header).
// Clears all tags first; every record added is tagged. line, when given, is
// told the number of each line as it is taken (before it is stored).
CslTotals cslread(int file, bool skipfirst, const std::function<void(int line)>& line = {});

// The field names of the open database as a CSL line in workbuffer; returns
// its length.
int cslheaderline();
// The record in recordbuffer as a CSL line in workbuffer (every value
// quoted, LF at the end); returns its length.
int cslrecordline();

}  // namespace kimo
