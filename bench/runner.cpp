// kimo_bench_runner: starts the whole-process rows' commands for the
// benchmark, one at a time, and reports each one's time and peak memory.
//
// A child's ru_maxrss counts the memory of the process it was forked from
// until its exec, so a command started straight from the benchmark would
// show at least the benchmark's own size; this small program is what the
// commands are forked from instead, and its fork is a small one. It reads
// requests on standard input and answers on standard output:
//
//   request:  uint32 n, then n NUL-ended strings: the standard output file
//             ("" for /dev/null), the standard error file, the program's
//             absolute name, its arguments
//   answer:   int32 exit status (-1: not a normal exit), int64 nanoseconds
//             from just before fork to just after the child was reaped,
//             int64 the child's ru_maxrss in KB
//
// It ends at the end of its standard input. Plain C library only, linked
// statically where the build allows it, so that it stays small.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMostBytes = 1 << 16;
constexpr size_t kMostStrings = 64;

bool readall(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    ssize_t got = read(fd, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeall(int fd, const void* from, size_t n) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int64_t nowns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void redirect(int fd, const char* name, int flags) {
  int f = *name ? open(name, flags, 0644) : open("/dev/null", flags & O_ACCMODE);
  if (f < 0) _exit(126);
  if (f != fd) {
    dup2(f, fd);
    close(f);
  }
}

// One request: its strings into buffer, pointers into strings.
bool readrequest(char* buffer, char** strings, uint32_t* count) {
  if (!readall(0, count, sizeof *count) || *count < 4 || *count > kMostStrings - 1) return false;
  size_t used = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    strings[i] = buffer + used;
    for (;;) {
      if (used == kMostBytes || !readall(0, buffer + used, 1)) return false;
      if (buffer[used++] == 0) break;
    }
  }
  strings[*count] = nullptr;
  return true;
}

}  // namespace

int main() {
  static char buffer[kMostBytes];
  char* strings[kMostStrings];
  uint32_t count = 0;
  while (readrequest(buffer, strings, &count)) {
    char** argv = strings + 2;
    int64_t t0 = nowns();
    pid_t pid = fork();
    if (pid == 0) {
      redirect(0, "", O_RDONLY);
      redirect(1, strings[0], O_WRONLY | O_CREAT | O_TRUNC);
      redirect(2, strings[1], O_WRONLY | O_CREAT | O_TRUNC);
      execv(argv[0], argv);
      _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid > 0)
      while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
      }
    int64_t t1 = nowns();
    int32_t exitstatus = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int64_t answer[2] = {t1 - t0, static_cast<int64_t>(ru.ru_maxrss)};
    if (!writeall(1, &exitstatus, sizeof exitstatus) || !writeall(1, answer, sizeof answer)) return 1;
  }
  return 0;
}
