// The exchange flows below the screens: a CSL file imported as a new
// database, merged into the open one, and records exported as CSL lines.
// Each is one function that returns its totals and its refusal; the
// full-screen program (maint/csl.h) and the command line only ask for the
// names and show or print the results. Keeps no state.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/forrecords.h"
#include "db/refusal.h"
#include "maint/cslfile.h"
#include "maint/formats.h"

namespace kimo {

// Why a flow gave up, beside the header refusals of maint/cslfile.h.
enum class FlowRefusal {
  unreadable = 10,   // the CSL file cannot be read through
  headerwrite,       // the export's header line was not written whole
  write,             // an export line was not written whole
  charset,           // the file is not text of the character set named for it
  header,            // a merged file's header that cannot be used (cslfindheader)
};
constexpr const char* kUnreadable = "cannot be read";

// How the command line's import and merge read a file, beyond what the
// full-screen program does.
struct CslOptions {
  // The file's character set as the user named it ("windows-1252"); empty:
  // told by its bytes (UTF-8, or else code page 437).
  std::string charset;
  bool skipheader = false;   // merge: the first line is a header, whatever it holds
  bool findheader = false;   // merge: a first line of field names is a header (cslfindheader)
};

// What a flow tells the screen that shows its progress.
struct FlowHooks {
  std::function<void()> start;            // before the first line is read
  std::function<void(int line)> line;     // each line as it is taken
};

struct ImportResult {
  CslTotals totals;
  // Set when the file is refused (nothing created), or when the database
  // cannot be created or opened: then openrefusal's, the open code as the
  // code, and created tells which.
  Refusal refusal;
  bool created = false;
  int fields = 0;    // the field names the header gave
};
// The new database of an import made from the header block in
// recordbuffer (result.fields names) and opened; false with openrefusal's
// refusal in result, whose created tells whether the file was made.
bool createandopen(const char* title, ImportResult& result);
// A new database of the title in the current folder from the CSL file open
// as input, read from byte 0: how its bytes stand for characters settled
// over the whole file, its first line the field names (checked before
// anything is created, so a refused file never empties a database), the data
// file created (one of the title emptied under its lock, as dbcreate does)
// and opened, every line read into it. The new database is left open for
// the caller to show, check and close.
ImportResult importflow(int input, const char* title, const FlowHooks& hooks = {});
// The same, the file read as options say (its character set).
ImportResult importflow(int input, const char* title, const CslOptions& options,
                        const FlowHooks& hooks = {});

struct MergeResult {
  CslTotals totals;
  Refusal refusal;   // nothing was merged when set
};
// The lines of the CSL file open as input (read from byte 0) added to the
// open database; skipfirst passes over the first line.
MergeResult mergeflow(int input, bool skipfirst, const FlowHooks& hooks = {});
// The same, the file read as options say: its character set, and its first
// line a header when it names fields (the columns then go where it says;
// a header that cannot be used is refused before anything is added) or
// when skipheader says so.
MergeResult mergeflow(int input, const CslOptions& options, const FlowHooks& hooks = {});

// Where an export's bytes go: write takes each piece, false when it did not
// all go out.
using ByteSink = std::function<bool(std::string_view bytes)>;

struct ExportResult {
  int records = 0;   // lines written
  Refusal refusal;
};
// The records the selection takes, in the order, as CSL lines (every value
// quoted, in the host's encoding), after a line of the field names when
// header is set; record is told each line's number before it goes out.
ExportResult exportflow(const Selection& selection, const Order& order, bool header,
                        const ByteSink& out, const std::function<void(int done)>& record = {});

// What an export writes beyond the CSL lines of every field: another format
// (maint/formats.h; none: CSL), the fields in their order (empty: every
// field), a first line of the names (CSL and TSV; the other formats carry
// the names anyway). CSL and TSV are in the host's encoding, JSON, vCard
// and SQL in UTF-8 whatever the locale.
struct ExportShape {
  std::optional<Format> format;
  std::vector<int> fields;
  bool header = false;
};
ExportResult exportflow(const Selection& selection, const Order& order, const ExportShape& shape,
                        const ByteSink& out, const std::function<void(int done)>& record = {});
// The same for records that the index does not hold (deleted ones): each(fn)
// calls fn with every record block to write, in order, and stops when fn
// gives false.
using BlockSource = std::function<bool(const std::function<bool(const char* block)>& fn)>;
ExportResult exportblocks(const BlockSource& each, const ExportShape& shape, const ByteSink& out,
                          const std::function<void(int done)>& record = {});

}  // namespace kimo
