// Output files replaced whole, devices written directly.
#include "terminal/outputfile.h"

#include <cerrno>

#include "terminal/scratch.h"

namespace kimo {

namespace {

// How many scratch names are tried before a clash is taken as a failure.
constexpr int kScratchTries = 100;
// The longest name of a folder entry (NAME_MAX); a scratch name is "." +
// the file's name + "." + six random characters, so the file's name is
// cut to fit.
constexpr size_t kEntryMax = 255;
constexpr size_t kScratchExtra = 8;

// The errno of a step that returned a failure, for one that gave none.
int cause() { return errno ? errno : EIO; }

std::string leafof(const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

bool OutputFile::open(const std::string& name) {
  abandon();
  error_ = 0;
  device_ = false;
  name_ = name;
  target_ = name;
  if (name.empty()) return fail(ENOENT);
  if (name.back() == '/') return fail(EISDIR);
  if (fileislink(name.c_str())) {
    errno = 0;
    target_ = filerealpath(name.c_str());
    if (target_.empty()) return fail(cause());
  }
  old_ = filestatus(target_.c_str());
  switch (old_.kind) {
    case FileKind::folder: return fail(EISDIR);
    case FileKind::special: return opendirect();
    case FileKind::regular:
    case FileKind::link:
    case FileKind::missing: break;
  }
  return makescratch();
}

bool OutputFile::attach(int handle, const std::string& name, bool gather) {
  abandon();
  error_ = 0;
  device_ = false;
  name_ = name;
  target_ = name;
  old_ = {};
  if (handle < 0) return fail(EBADF);
  return start(handle, Way::attached, gather);
}

bool OutputFile::start(int handle, Way way, bool gather) {
  handle_ = handle;
  way_ = way;
  device_ = fileisdevice(handle);
  writer_ = std::make_unique<GatheredWriter>(handle, gather);
  return true;
}

bool OutputFile::opendirect() {
  errno = 0;
  int handle = fileopen(target_.c_str(), kOpenWrite);
  if (handle < 0) return fail(cause());
  return start(handle, Way::direct, !fileisdevice(handle));
}

bool OutputFile::makescratch() {
  std::string folder = folderof(target_);
  std::string front = (folder == "/" ? "" : folder) + "/." +
                      leafof(target_).substr(0, kEntryMax - kScratchExtra) + ".";
  // Made for the owner alone when it is to take on the old file's
  // permissions at commit; a new file's are the umask's from the start.
  int mode = kOpenExclusive | (old_.kind == FileKind::regular ? kOpenPrivate : 0);
  for (int tries = 0; tries < kScratchTries; ++tries) {
    std::string scratch = front + randomsuffix();
    errno = 0;
    int handle = fileopen(scratch.c_str(), mode);
    if (handle >= 0) {
      scratch_ = scratch;
      scratchmade(scratch_.c_str(), false);
      return start(handle, Way::replace, true);
    }
    if (errno != EEXIST) return fail(cause());
  }
  return fail(EEXIST);
}

bool OutputFile::write(const void* bytes, int count) {
  if (!writer_) return fail(error_ ? error_ : EBADF);
  if (count < 0) return fail(EINVAL);
  errno = 0;
  if (writer_->write(bytes, count)) return true;
  return fail(errno);
}

bool OutputFile::flush() {
  if (!writer_) return fail(error_ ? error_ : EBADF);
  errno = 0;
  if (writer_->flush()) return true;
  return fail(errno);
}

// The old file's owner, group and permission bits on the scratch, before
// it takes the name.
bool OutputFile::keepattributes() {
  if (old_.kind != FileKind::regular) return true;
  return filetakeattributes(handle_, old_, 07777) == 0;
}

bool OutputFile::commit() {
  if (!writer_) return fail(error_ ? error_ : EBADF);
  errno = 0;
  if (!writer_->flush()) return fail(errno);
  writer_.reset();
  if (way_ == Way::attached) {
    handle_ = -1;
    way_ = Way::none;
    return true;
  }
  // A file that replaces another is synced before it takes the name, so
  // that a power cut leaves the old file or the new one, never neither;
  // a new file is not (nothing stood at its name to lose), as a shell's
  // redirection is not.
  bool replacing = way_ == Way::replace && old_.kind == FileKind::regular;
  if (way_ == Way::replace) {
    if (!keepattributes()) return fail(cause());
    errno = 0;
    // A file system may report a full disk only at the sync or the close.
    if (replacing && filesync(handle_) != 0) return fail(cause());
  }
  errno = 0;
  int closed = fileclose(handle_);
  handle_ = -1;
  if (closed != 0) return fail(cause());
  if (way_ == Way::replace) {
    errno = 0;
    if (filerename(scratch_.c_str(), target_.c_str()) != 0) return fail(cause());
    scratchgone(scratch_.c_str());
    scratch_.clear();
    if (replacing) syncfolder(folderof(target_).c_str());
  }
  way_ = Way::none;
  return true;
}

bool OutputFile::fail(int error) {
  error_ = error;
  abandon();
  return false;
}

void OutputFile::abandon() {
  if (handle_ >= 0 && way_ != Way::attached) fileclose(handle_);
  handle_ = -1;
  if (!scratch_.empty()) {
    fileremove(scratch_.c_str());
    scratchgone(scratch_.c_str());
  }
  scratch_.clear();
  writer_.reset();
  way_ = Way::none;
}

}  // namespace kimo
