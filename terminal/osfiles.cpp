// POSIX file services with fault injection and counting.
#include "terminal/osfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kimo {

FileStats filestats;
std::function<Fault(FileOp, long, const char*)> filefault;

namespace {

long sequence = 0;
FileOp lastop = FileOp::open;

// How many random names are tried before a clash is taken as a failure.
constexpr int kNameTries = 100;
// Links followed by filerealpath before it takes them for a loop.
constexpr int kLinkHops = 40;

// Counts the operation and asks the fault hook what to do with it. The
// operation starts with errno 0, so that one that comes up short without
// an error says so; a fault that fails it leaves EIO.
Fault begin(FileOp op, const char* name = nullptr) {
  ++filestats.ops[static_cast<int>(op)];
  ++sequence;
  lastop = op;
  errno = 0;
  if (!filefault) return Fault::none;
  Fault f = filefault(op, sequence, name);
  if (f == Fault::crash) _exit(kCrashExitStatus);
  bool halved = f == Fault::shortio && (op == FileOp::read || op == FileOp::write);
  if (f != Fault::none && !halved) errno = EIO;
  return f;
}

long monotonicns() {
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
}

int openflags(int mode) {
  int flags = O_CLOEXEC;
  if (mode & kOpenNoFollow) flags |= O_NOFOLLOW;
  if (mode & kOpenNoAtime) flags |= O_NOATIME;
  switch (mode & 0xFF) {
    case kOpenRead: return flags | O_RDONLY;
    case kOpenCreate: return flags | O_RDWR | O_CREAT | O_TRUNC;
    case kOpenUpdate: return flags | O_RDWR;
    case kOpenFresh: return flags | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case kOpenWrite: return flags | O_WRONLY;
    case kOpenExclusive: return flags | O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case kOpenFolder: return flags | O_RDONLY | O_DIRECTORY;
    default: return -1;
  }
}

}  // namespace

FileCause filecause() { return {errno, lastop}; }

std::string filereason(const FileCause& cause) {
  if (cause.error != 0) return std::strerror(cause.error);
  return cause.op == FileOp::read ? "short read" : "short write";
}

void resetfilehooks() {
  filefault = nullptr;
  filestats = {};
  sequence = 0;
}

char* pagesmake(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

void pagesfree(char* pages, size_t bytes) {
  if (pages) ::munmap(pages, bytes);
}

int fileopen(const char* name, int mode) {
  if (begin(FileOp::open, name) != Fault::none) return -1;
  int flags = openflags(mode);
  if (flags < 0 || name == nullptr || *name == 0) return -1;
  if ((mode & 0xFF) == kOpenFresh && ::unlink(name) != 0 && errno != ENOENT) return -1;
  // A directory opened read-only would succeed and then fail every read;
  // refuse it here. O_NONBLOCK keeps a FIFO without a reader from hanging
  // the open; it is cleared again below for anything but a plain file (on
  // which it means nothing).
  mode_t permissions = (mode & kOpenPrivate) ? 0600 : 0666;
  int nonblock = (mode & kOpenWait) ? 0 : O_NONBLOCK;
  auto openwith = [name, permissions, nonblock](int with) {
    int fd;
    do fd = ::open(name, with | nonblock, permissions);
    while (fd < 0 && errno == EINTR);
    return fd;
  };
  int fd = openwith(flags);
  // A file of someone else's refuses O_NOATIME: it is opened without.
  if (fd < 0 && errno == EPERM && (flags & O_NOATIME)) fd = openwith(flags & ~O_NOATIME);
  if (fd < 0) return -1;
  struct stat st;
  // A refusal sets no errno of its own: the callers say what they refused.
  bool folder = (mode & 0xFF) == kOpenFolder;
  bool refused = fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) != folder ||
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

int filereadinto(int handle, char* pages, int count, bool* mapped) {
  *mapped = false;
  Fault f = begin(FileOp::read);
  if (f == Fault::fail) return -1;
  if (count < 0) return -1;
  if (f == Fault::shortio) count /= 2;
  long page = ::sysconf(_SC_PAGESIZE);
  struct stat st;
  bool mappable = count > 0 && page > 0 && reinterpret_cast<uintptr_t>(pages) % static_cast<uintptr_t>(page) == 0 &&
                  ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= count;
  if (mappable) {
    // Mapped for reading, so that the pages are the file's own until one is
    // written (populated for writing, each would be copied at once), then
    // opened for writing.
    void* p = ::mmap(pages, static_cast<size_t>(count), PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, handle, 0);
    if (p == pages && ::mprotect(pages, static_cast<size_t>(count), PROT_READ | PROT_WRITE) != 0) p = MAP_FAILED;
    if (p == pages) {
      *mapped = true;
      filestats.bytesread += count;
      errno = 0;
      return count;
    }
    // Whatever the failed mapping left there, fresh pages stand in its place.
    if (::mmap(pages, static_cast<size_t>(count), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
               -1, 0) != pages)
      return -1;
    errno = 0;
  }
  int done = 0;
  while (done < count) {
    ssize_t n = ::pread(handle, pages + done, static_cast<size_t>(count - done), static_cast<off_t>(done));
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

int filerenamenew(const char* from, const char* to) {
  if (begin(FileOp::rename, from) != Fault::none) return -1;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  // A file system without the flag: a hard link fails just as surely on a
  // name that is taken, and the old name then goes.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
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

bool folderwritable(const char* folder) { return ::access(folder, W_OK) == 0; }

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

namespace {

FileStatus statusof(const struct stat& st) {
  FileStatus s;
  s.kind = S_ISREG(st.st_mode)   ? FileKind::regular
           : S_ISDIR(st.st_mode) ? FileKind::folder
           : S_ISLNK(st.st_mode) ? FileKind::link
                                 : FileKind::special;
  s.mode = st.st_mode & 07777;
  s.owner = static_cast<long>(st.st_uid);
  s.group = static_cast<long>(st.st_gid);
  s.device = static_cast<unsigned long long>(st.st_dev);
  s.inode = static_cast<unsigned long long>(st.st_ino);
  s.size = static_cast<long>(st.st_size);
  s.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

FileStatus filestatus(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 ? statusof(st) : FileStatus{};
}

FileStatus filestatus(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 ? statusof(st) : FileStatus{};
}

namespace {

bool ownedalone(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid() && (st.st_mode & S_IWUSR);
}

}  // namespace

bool fileownedalone(const char* name) {
  struct stat st;
  return ::lstat(name, &st) == 0 && ownedalone(st);
}

bool fileownedalone(int handle) {
  struct stat st;
  return ::fstat(handle, &st) == 0 && ownedalone(st);
}

bool filelinksafe(const char* name) {
  std::string at = name;
  uid_t me = ::geteuid();
  for (int hops = 0; hops <= kLinkHops; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (st.st_uid != me && st.st_uid != 0) return false;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return true;   // the open finds out
    std::string link(target.data(), static_cast<size_t>(n));
    at = link.starts_with('/') ? link : folderof(at) + "/" + link;
  }
  return true;   // a loop: the open fails on it anyway
}

namespace {

// The kernel's table of locks (/proc/locks) names a lock's file by its
// device, in hexadecimal major:minor, and inode: "1: FLOCK  ADVISORY  WRITE
// 2229 fe:00:10956349 0 EOF". Lines of waiters ("1: -> FLOCK ...") hold no
// lock. -1 when the table cannot be read, else whether the file is there.
int locktable(dev_t device, ino_t inode) {
  int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::string table;
  char piece[8192];
  for (;;) {
    ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    table.append(piece, static_cast<size_t>(n));
  }
  ::close(fd);
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, " %02x:%02x:%lu ", major(device), minor(device),
                static_cast<unsigned long>(inode));
  for (size_t at = 0; at < table.size();) {
    size_t end = table.find('\n', at);
    if (end == std::string::npos) end = table.size();
    std::string_view line(table.data() + at, end - at);
    at = end + 1;
    if (line.find("FLOCK") == std::string_view::npos || line.find("->") != std::string_view::npos) continue;
    if (line.find(wanted) != std::string_view::npos) return 1;
  }
  return 0;
}

}  // namespace

bool filelockheld(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return false;
  int listed = locktable(st.st_dev, st.st_ino);
  if (listed >= 0) return listed == 1;
  if (filelock(handle) != 0) return true;
  fileunlock(handle);
  return false;
}

std::string randomsuffix() {
  static constexpr char kCharacters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kLength = 6;
  unsigned char bytes[kLength];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // No entropy yet (early at boot): the clock and a counter still make
    // clashes rare, and every user of the suffix tries again on one.
    static unsigned long counter = 0;
    unsigned long mix = static_cast<unsigned long>(monotonicns()) ^ (++counter * 0x9E3779B97F4A7C15ul);
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
      mix *= 0xBF58476D1CE4E5B9ul;
    }
  }
  std::string s;
  for (unsigned char b : bytes) s += kCharacters[b % (sizeof kCharacters - 1)];
  return s;
}

int filetemp() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  if (begin(FileOp::open, folder.c_str()) != Fault::none) return -1;
  int fd;
  do fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  // Without O_TMPFILE (an old kernel, a file system that has none) the file
  // has a name for a moment.
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string name = folder + "/kimo-temp." + randomsuffix();
    do fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      ::unlink(name.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int filechmod(int handle, unsigned mode) {
  if (begin(FileOp::attributes) != Fault::none) return -1;
  return ::fchmod(handle, static_cast<mode_t>(mode & 07777)) == 0 ? 0 : -1;
}

unsigned narrowedmode(unsigned mode, bool ownerkept, bool groupkept) {
  unsigned special = mode & 07000;
  unsigned owner = (mode >> 6) & 7;
  unsigned group = (mode >> 3) & 7;
  unsigned other = mode & 7;
  if (!ownerkept) {
    special &= ~04000u;
    group &= owner;
    other &= owner;
  }
  if (!groupkept) {
    special &= ~02000u;
    group &= other;
    other = group;
  }
  return special | owner << 6 | group << 3 | other;
}

int filetakeattributes(int handle, const FileStatus& like, unsigned bits) {
  FileStatus made = filestatus(handle);
  bool ownerkept = made.owner == like.owner;
  bool groupkept = made.group == like.group;
  if (!ownerkept && filechown(handle, like.owner, like.group) == 0) ownerkept = groupkept = true;
  if (!groupkept && filechown(handle, -1, like.group) == 0) groupkept = true;
  return filechmod(handle, narrowedmode(like.mode & bits, ownerkept, groupkept));
}

int filechown(int handle, long owner, long group) {
  if (begin(FileOp::attributes) != Fault::none) return -1;
  uid_t uid = owner < 0 ? static_cast<uid_t>(-1) : static_cast<uid_t>(owner);
  gid_t gid = group < 0 ? static_cast<gid_t>(-1) : static_cast<gid_t>(group);
  return ::fchown(handle, uid, gid) == 0 ? 0 : -1;
}

std::string filerealpath(const char* name) {
  if (begin(FileOp::resolve, name) != Fault::none) return {};
  // The links are followed one by one, so that the last may lead where
  // nothing is; the folder the last name lies in is then resolved whole.
  std::string at = name;
  for (int hops = 0; hops <= kLinkHops; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      char* folder = ::realpath(folderof(at).c_str(), nullptr);
      if (!folder) return {};
      std::string resolved = folder;
      std::free(folder);
      size_t slash = at.rfind('/');
      std::string leaf = slash == std::string::npos ? at : at.substr(slash + 1);
      return (resolved == "/" ? "" : resolved) + "/" + leaf;
    }
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
    ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) >= target.size()) {
      errno = ENAMETOOLONG;
      return {};
    }
    std::string link(target.data(), static_cast<size_t>(n));
    at = link.starts_with('/') ? link : folderof(at) + "/" + link;
  }
  errno = ELOOP;
  return {};
}

std::string filemakefolder(std::string_view prefix) {
  std::string start(prefix);
  if (begin(FileOp::folder, start.c_str()) != Fault::none) return {};
  for (int tries = 0; tries < kNameTries; ++tries) {
    std::string name = start + "." + randomsuffix();
    if (::mkdir(name.c_str(), 0700) == 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

int filechangefolder(const char* name) {
  if (begin(FileOp::folder, name) != Fault::none) return -1;
  return ::chdir(name) == 0 ? 0 : -1;
}

int filechangefolder(int handle) {
  if (begin(FileOp::folder) != Fault::none) return -1;
  return ::fchdir(handle) == 0 ? 0 : -1;
}

int fileremovefolder(const char* name) {
  if (begin(FileOp::folder, name) != Fault::none) return -1;
  return ::rmdir(name) == 0 ? 0 : -1;
}

namespace {

// The names of an open folder (the DIR takes the handle and closes it).
bool listnames(DIR* d, std::vector<std::string>& names) {
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return true;
}

}  // namespace

bool filelistfolder(const char* name, std::vector<std::string>& names) {
  names.clear();
  if (begin(FileOp::folder, name) != Fault::none) return false;
  return listnames(::opendir(name), names);
}

bool filelistfolder(int handle, std::vector<std::string>& names) {
  names.clear();
  if (begin(FileOp::folder) != Fault::none) return false;
  int own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  // The copy's position is the original's: read from the start.
  ::lseek(own, 0, SEEK_SET);
  DIR* d = ::fdopendir(own);
  if (!d) ::close(own);
  return listnames(d, names);
}

FileStatus filestatusin(int folder, const char* name) {
  struct stat st;
  return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? statusof(st) : FileStatus{};
}

int fileopenin(int folder, const char* name, int mode) {
  if (begin(FileOp::open, name) != Fault::none) return -1;
  int flags = openflags(mode);
  if (flags < 0 || name == nullptr || *name == 0) return -1;
  int fd;
  mode_t permissions = (mode & kOpenPrivate) ? 0600 : 0666;
  do fd = ::openat(folder, name, flags | O_NOFOLLOW | O_NONBLOCK, permissions);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st;
  bool refused = ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) != ((mode & 0xFF) == kOpenFolder) ||
                 ((mode & kOpenRegular) && !S_ISREG(st.st_mode));
  if (refused) {
    ::close(fd);
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int fileremovein(int folder, const char* name) {
  if (begin(FileOp::remove, name) != Fault::none) return -1;
  return ::unlinkat(folder, name, 0) == 0 ? 0 : -1;
}

int fileremovefolderin(int folder, const char* name) {
  if (begin(FileOp::folder, name) != Fault::none) return -1;
  return ::unlinkat(folder, name, AT_REMOVEDIR) == 0 ? 0 : -1;
}

}  // namespace kimo
