// POSIX file services with fault injection and counting.
#include "terminal/osfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace kimo {

FileStats filestats;
std::function<Fault(FileOp, long, const char*)> filefault;

namespace {

// Runs across all kinds of operation, whereas filestats.ops counts each kind apart, so a hook can
// pick the nth operation whatever it is.
long sequence = 0;

// Counts the operation and asks the fault hook what to do with it.
Fault begin(FileOp op, const char* name = nullptr) {
  // Counting comes before the hook, so a faulted operation still counts. A service passes here
  // once per call, however many system calls its loop then makes.
  ++filestats.ops[static_cast<int>(op)];
  ++sequence;
  if (!filefault) return Fault::none;
  Fault f = filefault(op, sequence, name);
  if (f == Fault::crash) _exit(kCrashExitStatus);
  return f;
}

long monotonicns() {
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
}

// The low byte of mode selects one base mode and the bits above it add flags; an unknown base
// gives -1. kOpenRegular has no open flag and is checked by fileopen on the opened handle.
int openflags(int mode) {
  int flags = O_CLOEXEC;
  if (mode & kOpenNoFollow) flags |= O_NOFOLLOW;
  if (mode & kOpenNoAtime) flags |= O_NOATIME;
  switch (mode & 0xFF) {
    case kOpenRead: return flags | O_RDONLY;
    case kOpenCreate: return flags | O_RDWR | O_CREAT | O_TRUNC;
    case kOpenUpdate: return flags | O_RDWR;
    // O_EXCL makes the open fail if something has taken the name again since fileopen removed it.
    case kOpenFresh: return flags | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    default: return -1;
  }
}

}  // namespace

void resetfilehooks() {
  filefault = nullptr;
  filestats = {};
  sequence = 0;
}

int fileopen(const char* name, int mode) {
  // Any fault but none fails here, shortio too, as there are no bytes to halve.
  if (begin(FileOp::open, name) != Fault::none) return -1;
  int flags = openflags(mode);
  if (flags < 0 || name == nullptr || *name == 0) return -1;
  // A name that does not exist yet is fine; any other failure to remove it ends the open before
  // anything is created.
  if ((mode & 0xFF) == kOpenFresh && ::unlink(name) != 0 && errno != ENOENT) return -1;
  // A directory opened read-only would succeed and then fail every read;
  // refuse it here. O_NONBLOCK keeps a FIFO without a reader from hanging
  // the open; it is cleared again below for anything but a plain file (on
  // which it means nothing).
  auto openwith = [name](int with) {
    int fd;
    do fd = ::open(name, with | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = openwith(flags);
  // A file of someone else's refuses O_NOATIME: it is opened without.
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME)) fd = openwith(flags & ~O_NOATIME);
  if (fd < 0) return -1;
  struct stat st;
  // The check looks at the opened handle, not at the name, so it judges the very file that will be
  // used even if the name changes meanwhile.
  bool refused = fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
                 ((mode & kOpenRegular) && !S_ISREG(st.st_mode));
  if (refused) {
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  return fd;
}

int fileclose(int handle) {
  if (begin(FileOp::close) != Fault::none) {
    ::close(handle);  // the handle is gone either way
    return -1;
  }
  return ::close(handle) == 0 ? 0 : -1;
}

int fileread(int handle, void* buf, int count) {
  Fault f = begin(FileOp::read);
  if (f == Fault::fail) return -1;
  if (count < 0) return -1;
  // Halving rounds down: a request for 1 byte becomes 0, and the call returns 0 as it would at the
  // end of the file.
  if (f == Fault::shortio) count /= 2;
  // A plain file gives all bytes in one read; loop over short reads so that
  // pipes and devices behave the same.
  int done = 0;
  while (done < count) {
    ssize_t n = ::read(handle, static_cast<char*>(buf) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // An error after some bytes have arrived is given as a short read; -1 means that nothing was
    // read.
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  filestats.bytesread += done;
  return done;
}

int filewrite(int handle, const void* buf, int count) {
  Fault f = begin(FileOp::write);
  if (f == Fault::fail) return -1;
  if (count < 0) return -1;
  // Count itself is halved, so the test at the end measures against the reduced request: 1 byte
  // becomes 0 and returns 0, not -1.
  if (f == Fault::shortio) count /= 2;
  int done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, static_cast<const char*>(buf) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // full disk or a broken pipe: a short write
    done += static_cast<int>(n);
  }
  filestats.byteswritten += done;
  return (done == 0 && count > 0) ? -1 : done;
}

int filereadat(int handle, void* buf, int count, long position) {
  Fault f = begin(FileOp::read);
  if (f == Fault::fail) return -1;
  if (count < 0 || position < 0) return -1;
  if (f == Fault::shortio) count /= 2;
  int done = 0;
  while (done < count) {
    // Each round moves both the buffer and the file offset by done, because pread does not advance
    // the handle's position.
    ssize_t n = ::pread(handle, static_cast<char*>(buf) + done, static_cast<size_t>(count - done),
                        static_cast<off_t>(position) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  filestats.bytesread += done;
  return done;
}

int filewriteat(int handle, const void* buf, int count, long position) {
  Fault f = begin(FileOp::write);
  if (f == Fault::fail) return -1;
  if (count < 0 || position < 0) return -1;
  if (f == Fault::shortio) count /= 2;
  int done = 0;
  while (done < count) {
    ssize_t n = ::pwrite(handle, static_cast<const char*>(buf) + done,
                         static_cast<size_t>(count - done), static_cast<off_t>(position) + done);
    if (n < 0 && errno == EINTR) continue;
    // As in filewrite, the bytes already out are returned, and -1 is left for the case where none
    // went out.
    if (n <= 0) break;  // full disk: a short write
    done += static_cast<int>(n);
  }
  filestats.byteswritten += done;
  return (done == 0 && count > 0) ? -1 : done;
}

int fileseek(int handle, long position) {
  if (begin(FileOp::seek) != Fault::none) return -1;
  off_t r = ::lseek(handle, position, SEEK_SET);
  return r < 0 ? -1 : static_cast<int>(r);
}

int filerename(const char* from, const char* to) {
  if (begin(FileOp::rename, from) != Fault::none) return -1;
  return ::rename(from, to) == 0 ? 0 : -1;
}

int fileremove(const char* name) {
  if (begin(FileOp::remove, name) != Fault::none) return -1;
  return ::unlink(name) == 0 ? 0 : -1;
}

int filesync(int handle) {
  if (begin(FileOp::sync) != Fault::none) return -1;
  long start = monotonicns();
  int r = ::fdatasync(handle);
  // The time is added whether the sync succeeds or not.
  filestats.syncns += monotonicns() - start;
  return r == 0 ? 0 : -1;
}

int syncfolder(const char* folder) {
  // Counted under the same kind as filesync, so a hook sees both as FileOp::sync. A created or
  // renamed file needs this as well as filesync, since its name is stored in the folder.
  if (begin(FileOp::sync) != Fault::none) return -1;
  long start = monotonicns();
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int r = fd < 0 ? -1 : ::fsync(fd);
  if (fd >= 0) ::close(fd);
  filestats.syncns += monotonicns() - start;
  return r == 0 ? 0 : -1;
}

// The text before the last slash: "a/b.dat" gives "a". The root is handled apart because "/b.dat"
// would otherwise give an empty name.
std::string folderof(std::string_view name) {
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? "/" : std::string(name.substr(0, slash));
}

long filesize(int handle) {
  if (begin(FileOp::size) != Fault::none) return -1;
  struct stat st;
  if (fstat(handle, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

int filetruncate(int handle, long size) {
  if (begin(FileOp::write) != Fault::none) return -1;
  int r;
  do r = ::ftruncate(handle, static_cast<off_t>(size));
  while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

// A full piece goes out only when more bytes need room: 100000 bytes into an empty piece write
// 65536 and leave 34464 waiting. No destructor writes the rest, so the owner must call flush at
// the end and check its result.
bool GatheredWriter::write(const void* bytes, int count) {
  // UnGathered, every write is tried on its own (a device may take the
  // next one); gathered, nothing more goes out after a short write.
  if (!gather_) return filewrite(handle_, bytes, count) == count;
  if (failed_) return false;
  const char* from = static_cast<const char*>(bytes);
  while (count > 0) {
    if (used_ == kGatherPiece && !flush()) return false;
    int n = std::min(count, kGatherPiece - used_);
    std::memcpy(piece_ + used_, from, static_cast<size_t>(n));
    used_ += n;
    from += n;
    count -= n;
  }
  return true;
}

bool GatheredWriter::flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  int n = used_;
  // Emptied before the write, so a piece that fails is dropped and not sent again; failed_ then
  // stays set and refuses all later gathered output. Ungathered, used_ stays 0 and flush returns
  // true, so failures show only in write's results.
  used_ = 0;
  failed_ = filewrite(handle_, piece_, n) != n;
  return !failed_;
}

bool folderwritable() { return ::access(".", W_OK) == 0; }

bool filesame(int handle, const char* name) {
  struct stat open, named;
  // stat follows links, so a link to the open file counts as the same file. A name that is gone
  // gives false.
  if (fstat(handle, &open) != 0 || ::stat(name, &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

int filelock(int handle) {
  int r;
  // LOCK_NB turns a lock held elsewhere into an immediate error; only an interrupted call is
  // repeated.
  do r = ::flock(handle, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

int fileunlock(int handle) { return ::flock(handle, LOCK_UN) == 0 ? 0 : -1; }

bool fileislink(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

bool fileexists(const char* name) {
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is missing still exists here.
  return ::lstat(name, &st) == 0;
}

bool fileisdevice(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

}  // namespace kimo
