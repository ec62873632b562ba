// A small tmpfs to fill.
#include "tests/support/smalldisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kimo::testing {

namespace {
constexpr long kPage = 4096;
}  // namespace

// Failures are kept in why_ instead of thrown, so a test can ask ready() and report the reason
// when mounting is not permitted.
SmallDisk::SmallDisk(long bytes) {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kimo-disk-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) {
    why_ = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  path_ = buf.data();
  std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("mount: ") + std::strerror(errno);
    return;
  }
  // Set before the chdir, so the destructor unmounts the disk even when entering it fails.
  mounted_ = true;
  if (chdir(path_.c_str()) != 0) why_ = std::string("chdir: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // The process must leave first, because a current folder inside the mount keeps it busy.
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  // If a plain unmount fails, for example because a file is still open, the mount is detached now
  // and released when its last use ends.
  if (mounted_ && umount2(path_.c_str(), 0) != 0) umount2(path_.c_str(), MNT_DETACH);
  // rmdir takes only an empty folder, which the mount point is once the disk is off it.
  if (!path_.empty()) rmdir(path_.c_str());
}

long freebytes() {
  struct statvfs st;
  if (statvfs(".", &st) != 0) return -1;
  return static_cast<long>(st.f_bavail) * static_cast<long>(st.f_bsize);
}

bool fill(long room) {
  // When no more than room bytes are free, want is zero or negative: the filler stays empty and
  // the result is true.
  long want = freebytes() - room;
  int fd = ::open(kFillerFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string chunk(static_cast<size_t>(kPage), 'f');
  while (want > 0) {
    ssize_t n = ::write(fd, chunk.data(), static_cast<size_t>(std::min<long>(want, kPage)));
    // A short write is normal near the end and the loop goes on with the rest; an error such as a
    // full disk stops it, leaving want above zero.
    if (n <= 0) break;
    want -= n;
  }
  ::close(fd);
  return want <= 0;
}

}  // namespace kimo::testing
