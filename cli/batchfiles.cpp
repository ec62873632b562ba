// Output replaced when whole, standard input kept for a second reading, the
// scratch folder of an import.
#include "cli/batchfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "terminal/osfiles.h"

namespace kimo {

namespace {

constexpr const char* kStandardOutput = "-";

std::string reason(int error) { return error ? std::strerror(error) : "write error"; }

// The permissions a new file of the user's gets.
mode_t newfilemode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void complain(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "kimo: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
}

bool BatchOutput::begin(int handle) {
  handle_ = handle;
  if (handle_ < 0) {
    complain(shown_, std::strerror(errno));
    return false;
  }
  writer_ = std::make_unique<GatheredWriter>(handle_, true);
  return true;
}

bool BatchOutput::open(const std::string& name, const std::string& shown) {
  name_ = name;
  shown_ = shown;
  if (name == kStandardOutput) {
    shown_ = "standard output";
    return begin(STDOUT_FILENO);
  }
  struct stat st;
  bool there = ::stat(name.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) {
    complain(shown_, std::strerror(EISDIR));
    return false;
  }
  if (there && !S_ISREG(st.st_mode)) return begin(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
  std::string templ = folderof(name) + "/." + name.substr(name.rfind('/') + 1) + ".XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back(0);
  if (!begin(::mkstemp(buffer.data()))) return false;
  scratch_ = true;
  scratchname_ = buffer.data();
  ::fchmod(handle_, there ? (st.st_mode & 07777) : newfilemode());
  return true;
}

bool BatchOutput::fail() {
  complain(shown_, reason(errno));
  abandon();
  return false;
}

bool BatchOutput::write(std::string_view bytes) {
  if (handle_ < 0) return false;
  if (bytes.empty()) return true;
  errno = 0;
  if (!writer_->write(bytes.data(), static_cast<int>(bytes.size()))) return fail();
  return true;
}

bool BatchOutput::commit() {
  if (handle_ < 0) return false;
  errno = 0;
  if (!writer_->flush()) return fail();
  if (!scratch_) {
    if (handle_ != STDOUT_FILENO) {
      int r = fileclose(handle_);
      handle_ = -1;
      if (r != 0) return fail();
    }
    return true;
  }
  errno = 0;
  // A file system may report a full disk only at the sync or the close.
  if (filesync(handle_) != 0) return fail();
  int closed = fileclose(handle_);
  handle_ = -1;
  if (closed != 0) return fail();
  if (filerename(scratchname_.c_str(), name_.c_str()) != 0) return fail();
  scratch_ = false;
  syncfolder(folderof(name_).c_str());
  return true;
}

void BatchOutput::abandon() {
  if (handle_ >= 0 && handle_ != STDOUT_FILENO) ::close(handle_);
  handle_ = -1;
  if (scratch_) ::unlink(scratchname_.c_str());
  scratch_ = false;
  writer_.reset();
}

BatchInput::BatchInput(const std::string& name, const std::string& shown) {
  if (name != "-") {
    errno = 0;
    // A FIFO or a device where a file belongs would keep the command waiting.
    handle_ = fileopen(name.c_str(), kOpenRead | kOpenRegular);
    if (handle_ < 0) complain(shown, errno ? std::strerror(errno) : "not a file that can be read");
    return;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kimo-input.XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back(0);
  int fd = ::mkstemp(buffer.data());
  if (fd < 0) {
    complain("standard input", std::string("cannot keep it: ") + std::strerror(errno));
    return;
  }
  ::unlink(buffer.data());
  char piece[8192];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      complain("standard input", std::strerror(errno));
      ::close(fd);
      return;
    }
    if (n == 0) break;
    if (filewrite(fd, piece, static_cast<int>(n)) != n) {
      complain("standard input", std::string("cannot keep it: ") + reason(errno));
      ::close(fd);
      return;
    }
  }
  if (fileseek(fd, 0) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

BatchInput::~BatchInput() {
  if (handle_ >= 0) fileclose(handle_);
}

bool ScratchFolder::enter() {
  char templ[] = "kimo-import.XXXXXX";
  if (!::mkdtemp(templ)) {
    complain(".", std::string("cannot make a scratch folder: ") + std::strerror(errno));
    return false;
  }
  name_ = templ;
  parent_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_ < 0 || ::chdir(name_.c_str()) != 0) {
    complain(name_, std::strerror(errno));
    return false;
  }
  inside_ = true;
  return true;
}

void ScratchFolder::leave() {
  if (inside_ && parent_ >= 0 && ::fchdir(parent_) == 0) inside_ = false;
}

ScratchFolder::~ScratchFolder() {
  leave();
  if (name_.empty() || inside_) return;
  if (DIR* d = ::opendir(name_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      ::unlink(inside(e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(name_.c_str());
  if (parent_ >= 0) ::close(parent_);
}

}  // namespace kimo
