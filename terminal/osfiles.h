// File services: thin POSIX wrappers with the program's open modes and
// absolute positioning. Every file the program touches goes through here,
// which lets tests make any chosen operation fail, come up short or end the
// process, and lets benchmarks count system calls and bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kimo {

// Open modes.
constexpr int kOpenRead = 0;     // existing file, read only
constexpr int kOpenCreate = 1;   // create or empty, read and write
constexpr int kOpenUpdate = 2;   // existing file, read and write
// A working file of the program's own, made fresh: whatever has the name is
// removed first (a directory, or anything that cannot be removed, fails the
// open), then the file is created exclusively, never through a link, so a
// link or FIFO planted at the name is never written through or opened.
constexpr int kOpenFresh = 3;
// An existing file, write only, neither made nor emptied: a device or a
// FIFO written where it stands. A FIFO that no one reads fails the open
// (ENXIO) instead of waiting for a reader.
constexpr int kOpenWrite = 4;
// A new file under a name of the program's own choosing: made exclusively,
// never through a link; anything at the name fails the open with EEXIST,
// and the caller picks another name.
constexpr int kOpenExclusive = 5;
// A folder, read only: to come back to it (filechangefolder). Anything but
// a folder is refused.
constexpr int kOpenFolder = 6;
// Or-ed into a mode: refuse to follow a symbolic link at the name (working
// files that the program alone names).
constexpr int kOpenNoFollow = 0x100;
// Or-ed into a mode: refuse anything but a regular file (a FIFO or a device
// where a file of the user's belongs), without waiting for the other end.
constexpr int kOpenRegular = 0x200;
// Or-ed into a mode: reading through the handle leaves the file's access
// time alone (a file of someone else's is opened without that).
constexpr int kOpenNoAtime = 0x400;
// Or-ed into a mode that makes a file: it is made for its owner alone (0600
// less the umask) instead of 0666 less the umask, for output that takes on
// another file's permissions before it may be seen.
constexpr int kOpenPrivate = 0x800;
// Or-ed into a mode: a FIFO is opened as the system opens one, waiting for
// its other end (an input the user named, which a writer is yet to open).
constexpr int kOpenWait = 0x1000;

// Memory for a large buffer straight from the system: zero-filled and page
// aligned (so that a file can be mapped into it), or null.
char* pagesmake(size_t bytes);
void pagesfree(char* pages, size_t bytes);

// Handle, or -1; directories are refused (but by kOpenFolder).
int fileopen(const char* name, int mode);
int fileclose(int handle);                  // 0, or -1
int fileread(int handle, void* buf, int count);         // bytes read, 0 at end, -1
int filewrite(int handle, const void* buf, int count);  // bytes written, -1
int fileseek(int handle, long position);    // absolute; the position, or -1
// Reads or writes at an absolute position in one call, leaving the file's
// own position where it was. Counted and faulted as a read or a write;
// results as for fileread and filewrite (-1 also for a negative position).
int filereadat(int handle, void* buf, int count, long position);
// filereadat of count bytes from position 0 into pages of pagesmake, done
// where it can be by mapping the file's pages there, copied on write
// (*mapped true; no byte is copied and no fresh page is faulted in, which is
// most of the cost of reading a large file into new memory). Only for a
// regular file that holds the bytes and that no other program changes or
// cuts while the mapping lasts (a locked data file): a change would show
// through the pages not yet written, and bytes cut off would be no memory.
// Counted and faulted as one read.
int filereadinto(int handle, char* pages, int count, bool* mapped);
int filewriteat(int handle, const void* buf, int count, long position);
int filerename(const char* from, const char* to);       // 0, or -1
// Renames from to a name where nothing is yet: 0, or -1 (EEXIST when
// something has the name by now, which then stays as it is). One step
// (renameat2 with RENAME_NOREPLACE); where the file system cannot do that,
// a hard link at the new name and the old one removed. Counted and faulted
// as a rename.
int filerenamenew(const char* from, const char* to);
int fileremove(const char* name);           // 0, or -1
int filesync(int handle);                   // data reaches the disk; 0, or -1
int syncfolder(const char* folder = ".");   // the folder's entries reach the disk
// The folder a file name lies in: "." for a plain name, "/" for a name in
// the root.
std::string folderof(std::string_view name);
long filesize(int handle);                  // bytes, or -1
// Cuts the file to size bytes; 0, or -1. Counted and faulted as a write.
int filetruncate(int handle, long size);
bool fileexists(const char* name);          // a directory entry of that name exists
bool fileislink(const char* name);          // the name is a symbolic link
// Whether the folder (the current one by default) can be written (files
// made and removed).
bool folderwritable(const char* folder = ".");
// Whether the open handle is still the file that the name leads to (a file
// renamed over the name since the open is another file).
bool filesame(int handle, const char* name);
// Takes the kernel's exclusive lock on the open file (flock), without
// waiting: 0, or -1 when another open of the file holds it (or the lock
// cannot be taken). The lock goes with the last handle of this open.
int filelock(int handle);
int fileunlock(int handle);   // gives the lock back; 0, or -1
// True when the open handle is a character device or a FIFO (a printer
// port, a pipe to another program) rather than a file on a disk. Like
// fileexists, neither counted nor faulted: it only looks.
bool fileisdevice(int handle);

// What a name leads to (through its symbolic links) or an open handle is,
// with its permission bits and owner. Like fileexists, it only looks:
// neither counted nor faulted.
enum class FileKind {
  missing,   // nothing there (or it cannot be looked at)
  regular,
  folder,
  special,   // a device, a FIFO, a socket
  link,      // a symbolic link (only filestatusin, which follows none)
};
struct FileStatus {
  FileKind kind = FileKind::missing;
  unsigned mode = 0;   // the permission bits (07777)
  long owner = -1;
  long group = -1;
  // Which file it is, how long, and when its bytes and its entry last
  // changed (nanoseconds), for a reader that must know whether a file
  // changed while it read it.
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long size = -1;
  long long modified = 0;
  long long changed = 0;
  // The same file, unchanged since the other look.
  bool unchangedsince(const FileStatus& other) const {
    return kind == other.kind && device == other.device && inode == other.inode &&
           size == other.size && modified == other.modified && changed == other.changed;
  }
};
FileStatus filestatus(const char* name);
FileStatus filestatus(int handle);
// Whether the file (the name not followed when it is a link; or the open
// file) is a regular file of this process's user with no other name (one
// link) that its owner may write: one that may be written over in place as
// a working file of the program's own, as a fresh one would be written.
bool fileownedalone(const char* name);
bool fileownedalone(int handle);
// Whether every symbolic link the name leads through (the name itself, and
// each link it leads to) belongs to this process's user or to root, as
// the kernel's protected_symlinks rule trusts them: a link someone else
// planted could lead the program's writes and renames anywhere. True for a
// name that is no link, or where nothing is. Only looks.
bool filelinksafe(const char* name);
// Whether another open of the file holds its exclusive lock (filelock), as
// the kernel's lock table says, without taking the lock even for a moment,
// so that a program that tries to lock the file meanwhile is not turned
// away. Where that table cannot be read, the lock is tried and given back.
// Only looks.
bool filelockheld(int handle);

// An unnamed file for the program's own scratch data in $TMPDIR (/tmp when
// that is not set), gone with its last handle: O_TMPFILE, or where the file
// system cannot do that, a fresh name removed at once. Counted and faulted
// as an open; the handle, or -1.
int filetemp();

// Six random letters and digits, for the names of scratch files and folders.
std::string randomsuffix();

// Sets an open file's permission bits (07777); 0, or -1.
int filechmod(int handle, unsigned mode);
// Gives an open file of this process's making the owner, the group and the
// permission bits (those of bits) of another file, like, where the process
// may. Where the owner or the group cannot be kept, no one may read, write
// or run the file who could not do so with like:
//   - another group: the group and the others both get only what like gave
//     both (the members of the new group were others before, the members
//     of like's group are others now), and set-group-ID goes;
//   - another owner (the process's user): the group and the others get
//     only what like's owner had, and set-user-ID goes; the owner gets the
//     owner's bits.
// 0, or -1 when the bits could not be set (the file keeps the ones it was
// made with). The owner goes first: a change of owner clears the set-ID
// bits.
int filetakeattributes(int handle, const FileStatus& like, unsigned bits);
// The bits the rule above gives mode when the owner or the group is not kept.
unsigned narrowedmode(unsigned mode, bool ownerkept, bool groupkept);
// Gives an open file another owner and group (-1 leaves that one as it
// is); 0, or -1 (EPERM where the process may not).
int filechown(int handle, long owner, long group);
// The absolute name that name leads to through its symbolic links, also
// when the last link leads where nothing is yet (the name a file written
// through the link gets); "" with errno on failure (ELOOP for a loop).
std::string filerealpath(const char* name);

// Folders, for a scratch folder of the program's own.
// Makes "PREFIX.XXXXXX" (the X's random, another tried on a clash) for its
// owner alone (0700 less the umask); its name, or "".
std::string filemakefolder(std::string_view prefix);
int filechangefolder(const char* name);   // makes it the current folder; 0, or -1
int filechangefolder(int handle);         // the same for a folder opened with kOpenFolder
int fileremovefolder(const char* name);   // an empty folder goes; 0, or -1
// The names in a folder but "." and ".."; false when it cannot be read.
bool filelistfolder(const char* name, std::vector<std::string>& names);
bool filelistfolder(int handle, std::vector<std::string>& names);   // a folder opened with kOpenFolder
// Within a folder opened with kOpenFolder, never through a symbolic link at
// the name: what the name is (FileKind::link for a link), an open of it as
// fileopen opens names, and its removal (0, or -1). The folder cannot be
// swapped for another between the look and the change.
FileStatus filestatusin(int folder, const char* name);
int fileopenin(int folder, const char* name, int mode);
int fileremovein(int folder, const char* name);
int fileremovefolderin(int folder, const char* name);   // an empty folder goes

// Output to an open file gathered into pieces of kGatherPiece bytes, each
// written (filewrite) as it fills and the rest by flush: fewer, larger
// writes for a file on a disk. With gather false every write goes out at
// once (a printer or a pipe is to see each record as it comes).
class GatheredWriter {
 public:
  static constexpr int kGatherPiece = 64 * 1024;
  GatheredWriter(int handle, bool gather) : handle_(handle), gather_(gather) {}
  GatheredWriter(const GatheredWriter&) = delete;
  GatheredWriter& operator=(const GatheredWriter&) = delete;
  // False when a write came up short (gathered, nothing more is written
  // then; ungathered, each write is tried on its own).
  bool write(const void* bytes, int count);
  bool flush();

 private:
  int handle_;
  bool gather_;
  bool failed_ = false;
  int used_ = 0;
  char piece_[kGatherPiece];
};

// An open file that is closed (with fileclose) when the owner goes out of
// scope, for functions that give up a file on many paths.
class FileHandle {
 public:
  explicit FileHandle(int handle) : handle_(handle) {}
  ~FileHandle() { close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return handle_; }
  bool valid() const { return handle_ >= 0; }
  // Closes what it holds and takes another handle.
  void reset(int handle) {
    close();
    handle_ = handle;
  }
  // Closes now; fileclose's result (0 when nothing was open).
  int close() {
    int result = handle_ >= 0 ? fileclose(handle_) : 0;
    handle_ = -1;
    return result;
  }

 private:
  int handle_;
};

// ---- test and benchmark hooks -------------------------------------------

// The kinds of operations counted and faulted. filetemp counts as an open,
// filetruncate as a write; the last three are the calls their comments name.
// A new kind goes at the end (kFileOps follows the last), and the walk's
// names of the kinds (tests/support/walk.cpp) get its name.
enum class FileOp {
  open, close, read, write, seek, rename, remove, sync, size,
  attributes,   // filechmod, filechown
  folder,       // filemakefolder, filechangefolder, fileremovefolder, filelistfolder
  resolve,      // filerealpath
};
constexpr int kFileOps = static_cast<int>(FileOp::resolve) + 1;

enum class Fault {
  none,     // carry the operation out
  fail,     // return -1 without doing anything, errno EIO
  shortio,  // read or write only half of the bytes, errno 0 (others fail as fail does)
  crash,    // end the process at once with _exit(kCrashExitStatus)
};

// What the last counted operation left: its errno (0 when it succeeded, or
// came up short without one: a read at the end of a file, a write that a
// fault cut short) and its kind. Every counted operation starts with errno
// 0, so that a short read or write says so. The engine keeps this for the
// fatal I/O error's message.
struct FileCause {
  int error = 0;
  FileOp op = FileOp::open;
};
FileCause filecause();
// "No space left on device" and the like (strerror), or "short read" or
// "short write" for a read or write that came up short without an errno.
std::string filereason(const FileCause& cause);

constexpr int kCrashExitStatus = 77;

struct FileStats {
  long ops[kFileOps];   // per FileOp
  long bytesread;
  long byteswritten;
  long syncns;        // wall time spent in the syncs (file and folder)
  long total() const {
    long t = 0;
    for (long n : ops) t += n;
    return t;
  }
};

extern FileStats filestats;

// Asked before every operation with its kind and the running number of the
// operation (counted from 1 since the last resetfilehooks). Empty: no faults.
extern std::function<Fault(FileOp op, long seq, const char* name)> filefault;

void resetfilehooks();   // clears the fault hook and the statistics

}  // namespace kimo
