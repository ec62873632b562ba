// The batch commands of the command line: no screen, no tags, no settings
// file. The reading commands (export, query, report, check) open the
// database for reading only (dbopenreading), so they work while another
// program has it open and never write a file of the database; the changing
// commands (import, merge) open it for changes (dbopen, the lock). Results
// go to standard output or the -o file in the host's encoding, messages to
// standard error as "kimo: NAME: REASON". Each returns the exit status: 0
// done, 1 the work failed.
#pragma once
#include <functional>
#include <string>

namespace kimo {

// A command's arguments, resolved by the command line (app/cli.h): names
// of the user's files absolute (or "-"), the database's folder the current
// one.
struct BatchRequest {
  std::string title;       // code page 437, a database of the current folder
  std::string where;       // the folder part of TITLE as given ("" or "cards/"), for messages
  std::string file;        // FILE or TEMPLATE: absolute, or "-" for standard input
  std::string fileshown;   // as given
  std::string output = "-";   // -o: absolute, or "-" for standard output
  std::string outputshown = "-";
  std::string text;        // query's TEXT or --match's, code page 437 ("": every record)
  bool header = false;     // export --header
  bool replace = false;    // import --replace
  bool skipheader = false; // merge --skip-header
  bool mutt = false;       // query --mutt
};

int batchexport(const BatchRequest& request);
int batchimport(const BatchRequest& request);
int batchmerge(const BatchRequest& request);
int batchquery(const BatchRequest& request);
int batchreport(const BatchRequest& request);
int batchcheck(const BatchRequest& request);

// ---- shared by the batch commands -----------------------------------------

// Resets every unit and installs the batch fatal handler: a fatal I/O
// error prints "kimo: TITLE.db: ROUTINE(CODE)", runs the undo (when set)
// and ends the command with status 1.
void startbatch(const BatchRequest& request);
// Run by the fatal handler before the command ends; cleared by startbatch.
extern std::function<void()> batchundo;

// One of the database's files as the user would name it: the folder part
// of TITLE, the title in the host's encoding, the extension.
std::string shownfile(const BatchRequest& request, const char* ext);

// Opens the database for reading only; false after saying why. What the
// opening found to tell (db/dbfile.h opennotices) is said either way.
bool openreading(const BatchRequest& request);
// Opens the database for changes (its lock); false after saying why, also
// when it could only be opened for reading.
bool openchanging(const BatchRequest& request);
// Goes through the records the request asks for (every record in key
// order, or those that hold its text), from the data file read whole: each
// in recordbuffer, its position to fn. Stops when fn gives false, and then
// gives false itself.
bool eachrecord(const BatchRequest& request, const std::function<bool(int position)>& fn);

}  // namespace kimo
