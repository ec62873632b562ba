// kimo import: a new database from a CSV file with a header line, built in
// a scratch folder and put in place only when it is whole and on the disk:
// under a name where nothing is yet, or, with --replace, over a database
// that the import holds locked from its start.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/csvtotals.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "maint/exchange.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

constexpr const char* kTaken = "A database with the given name already exists";

std::string because(const std::string& step) {
  return step + ": " + (errno ? std::strerror(errno) : "refused");
}

// The database that --replace replaces: its data file (where the name's
// links lead), open for writing and locked before anything is built, so
// that no other program changes it while the import runs or has it open
// when the new one takes its name.
struct Replaced {
  std::string target;
  FileStatus status;   // its owner, group and permission bits
  int handle = -1;
  ~Replaced() {
    if (handle >= 0) fileclose(handle);
  }
};

// "" once old holds the database of that name, else why not.
std::string takeold(const char* name, Replaced& old) {
  if (!filelinksafe(name)) return std::string(openmessage(kErrOpen)) + ": " + kForeignLink;
  errno = 0;
  old.target = fileislink(name) ? filerealpath(name) : std::string(name);
  if (old.target.empty()) return openmessage(kErrOpen);
  // Replacing it writes its folder, as a pack does: where that cannot be
  // done, or the file cannot be written, the database is read-only.
  errno = 0;
  old.handle = fileopen(old.target.c_str(), kOpenUpdate | kOpenRegular);
  if (old.handle < 0)
    return errno == EACCES || errno == EPERM || errno == EROFS ? kReadOnly : openmessage(kErrOpen);
  if (!folderwritable(folderof(old.target).c_str())) return kReadOnly;
  // A lock taken on a file that was renamed away meanwhile (a pack puts
  // its copy in place) is no lock on the database.
  if (filelock(old.handle) != 0 || !filesame(old.handle, name)) return kInUse;
  old.status = filestatus(old.handle);
  return "";
}

// The built data file copied beside a replaced one that lies on another
// file system (its name is a link there): made fresh and locked, synced;
// its name, or "" (and errno) when it could not be made.
std::string copybeside(int built, const std::string& target, int* copy) {
  std::string name = target + "$";
  *copy = fileopen(name.c_str(), kOpenFresh | kOpenPrivate);
  if (*copy < 0) return "";
  long size = filesize(built);
  std::vector<char> bytes(static_cast<size_t>(size > 0 ? size : 0));
  int n = static_cast<int>(bytes.size());
  bool copied = filelock(*copy) == 0 && size >= 0 && filereadat(built, bytes.data(), n, 0) == n &&
                filewrite(*copy, bytes.data(), n) == n && filesync(*copy) == 0;
  if (copied) return name;
  int error = errno;
  fileclose(*copy);
  *copy = -1;
  fileremove(name.c_str());
  errno = error;
  return "";
}

constexpr const char* kNothing = "; nothing imported";

// What install did not manage, said; the new database is then not in
// place (a replaced one stays).
int notinstalled(const std::string& what, const std::string& why) {
  complain(what, why);
  return kExitFailure;
}

// Puts the database built in the scratch folder (data file built, index
// file builtx, which may be missing) in place as name and xname. The data
// file is locked before it has the name, as a pack's copy is, and stays so
// until its index is beside it, so that no other program opens it in
// between and no index of another state lands beside it. A replaced data
// file's owner, group and bits go to the new one (filetakeattributes); its
// index goes first, so that every step leaves a data file with its own
// index or with none, which the next opening rebuilds.
int install(const Invocation& call, const std::string& built, const std::string& builtx,
            const char* name, const char* xname, Replaced* old) {
  std::string datafile = shownfile(call, ".db");
  FileHandle data(fileopen(built.c_str(), kOpenUpdate | kOpenRegular));
  if (!data.valid() || filelock(data.get()) != 0)
    return notinstalled(datafile, because("cannot be locked") + kNothing);
  FileHandle index(fileexists(builtx.c_str()) ? fileopen(builtx.c_str(), kOpenRead) : -1);
  if (old) {
    filetakeattributes(data.get(), old->status, 0777);
    if (index.valid()) filetakeattributes(index.get(), old->status, 0666);
    // Still the locked file at the name, or nothing would stop another
    // program from having the one there now open.
    if (!filesame(old->handle, name)) return notinstalled(datafile, std::string(kInUse) + kNothing);
  }
  if (fileremove(xname) != 0 && fileexists(xname))
    return notinstalled(shownfile(call, ".x"), because("cannot be removed") + kNothing);
  std::string from = built;
  FileHandle copy(-1);
  errno = 0;
  int renamed = old ? filerename(from.c_str(), old->target.c_str()) : filerenamenew(from.c_str(), name);
  if (renamed != 0 && old && errno == EXDEV) {
    int handle = -1;
    from = copybeside(data.get(), old->target, &handle);
    if (from.empty())
      return notinstalled(datafile, because("cannot be copied beside its link's target") + kNothing);
    copy.reset(handle);
    filetakeattributes(copy.get(), old->status, 0777);
    errno = 0;
    renamed = filerename(from.c_str(), old->target.c_str());
    if (renamed != 0) fileremove(from.c_str());
  }
  if (renamed != 0)
    return notinstalled(datafile, errno == EEXIST ? kTaken : because("cannot be put in place") + kNothing);
  if (index.valid() && filerename(builtx.c_str(), xname) != 0)
    complain(shownfile(call, ".x"), because("cannot be put in place") + "; the next opening rebuilds it");
  // The new names reach the disk before the import says it is done.
  errno = 0;
  bool synced = syncfolder() == 0 && (!old || syncfolder(folderof(old->target).c_str()) == 0);
  if (!synced) {
    std::string why = because("its folder cannot be synced");
    if (old)
      return notinstalled(datafile, why + "; the new database is in place, but a power cut may bring the old one back");
    // A new database that might not survive a power cut is taken back.
    fileremove(name);
    fileremove(xname);
    return notinstalled(datafile, why + kNothing);
  }
  return 0;
}

int run(const Invocation& call) {
  startbatch(call);
  const Value& file = call.operands[0];
  std::string datafile = shownfile(call, ".db");
  char name[kFileNameMax];
  char xname[kFileNameMax];
  dbfilename(name, call.title.c_str(), ".db");
  dbfilename(xname, call.title.c_str(), ".x");
  bool there = fileexists(name);
  if (there && !call.has("replace")) {
    complain(datafile, "a database of that title exists (--replace replaces it)");
    return kExitFailure;
  }
  Replaced old;
  if (there) {
    std::string why = takeold(name, old);
    if (!why.empty()) {
      complain(datafile, why);
      return kExitFailure;
    }
  }
  InputFormat format;
  int status = 0;
  if (!inputformat(call, file, &format, &status)) return status;
  BatchInput csv(file.value, shownname(file));
  if (csv.handle() < 0) return kExitFailure;
  ScratchFolder scratch;
  if (!scratch.enter()) return kExitFailure;
  batchundo = [] { resetdatabase(); };
  // install syncs the current folder once the files have their names.
  dbbuildinscratch(true);
  ImportResult r = importinput(csv.handle(), format, call);
  dbbuildinscratch(false);
  for (const std::string& notice : db.opennotices) complain(datafile, notice);
  if (r.refusal) {
    complain(r.fields > 0 ? datafile : shownname(file), r.refusal.text);
    return kExitFailure;
  }
  // Said among the notices: the database cannot be written.
  if (db.dbreading) {
    resetdatabase();
    return kExitFailure;
  }
  // A database cut short by the record limits is not the file's: nothing
  // is put in place, and the old one (if any) stays.
  if (r.totals.stopped) {
    resetdatabase();
    int lines = r.totals.merged + r.totals.skipped + r.totals.discarded + r.totals.notread - 1;
    complain(shownname(file), "too many records (" + std::to_string(lines) + " lines, " +
                                  std::to_string(r.totals.merged) + " fit): nothing imported");
    return kExitFailure;
  }
  if (strictrefuses(call, file, r.totals)) {
    resetdatabase();
    return kExitFailure;
  }
  if (!dbdurable()) {
    complain(datafile, "cannot be synced: " + dbreason() + kNothing);
    resetdatabase();
    return kExitFailure;
  }
  char built[kFileNameMax];
  char builtx[kFileNameMax];
  dbownfile(built, ".db");
  dbownfile(builtx, ".x");
  // The records are on disk: an index file that cannot be written is
  // rebuilt by the next opening.
  closechanged(call);
  batchundo = nullptr;
  scratch.leave();
  if (int status = install(call, scratch.inside(built), scratch.inside(builtx), name, xname, there ? &old : nullptr);
      status != 0)
    return status;
  saytotals(call, file, r.totals);
  return runstatus(r.totals);
}

}  // namespace

extern const Command importcommand = {
    .name = "import",
    .operands = {{"FILE", ValueKind::file}},
    .options = {{"replace", 0, ValueKind::none, nullptr, "replace a database of that title"},
                kCharsetOption, kStrictOption, kInputFormatOption},
    .summary = "a new database from a CSV file with a header line (or TSV, JSON, vCard)",
    .run = run,
};

}  // namespace kimo
