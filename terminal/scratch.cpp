// Scratch names kept for a signal's cleanup.
#include "terminal/scratch.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kimo {

namespace {

enum : int { kFree = 0, kFile = 1, kFolder = 2 };

// A slot is written whole before its state says so, and its state cleared
// before it is written again, so that a signal between two steps sees
// either no name or a whole one.
struct Slot {
  volatile sig_atomic_t state = kFree;
  char name[PATH_MAX] = {};
};
Slot slots[kScratchSlots];

std::string absolute(const char* name) {
  if (name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return name;
  std::string folder = cwd;
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

// The entries of the folder, then the folder; getdents64 instead of
// readdir, which may allocate.
void removefolder(const char* name) {
  int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: inode (8), offset (8), record length (2),
        // type (1), the name.
        uint16_t length;
        std::memcpy(&length, buffer + at + 16, sizeof length);
        const char* entry = buffer + at + 19;
        bool dots = entry[0] == '.' && (entry[1] == 0 || (entry[1] == '.' && entry[2] == 0));
        if (!dots) ::unlinkat(fd, entry, 0);
        at += length;
      }
    }
    ::close(fd);
  }
  ::rmdir(name);
}

}  // namespace

void scratchmade(const char* name, bool folder) {
  std::string full = absolute(name);
  if (full.size() >= PATH_MAX) return;
  for (Slot& s : slots) {
    if (s.state != kFree) continue;
    std::memcpy(s.name, full.c_str(), full.size() + 1);
    s.state = folder ? kFolder : kFile;
    return;
  }
}

void scratchgone(const char* name) {
  std::string full = absolute(name);
  for (Slot& s : slots)
    if (s.state != kFree && std::strcmp(s.name, full.c_str()) == 0) s.state = kFree;
}

void removescratch() {
  for (Slot& s : slots)
    if (s.state == kFile) ::unlink(s.name);
  for (Slot& s : slots)
    if (s.state == kFolder) removefolder(s.name);
}

}  // namespace kimo
