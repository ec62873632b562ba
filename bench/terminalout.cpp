// The pseudo-terminal driver: a child process runs the whole program on the
// curses backend with the pty as its terminal; the parent types one key at a
// time, each only when the child waits for it, so no key is typed ahead and
// every screen update is sent whole.
#include "terminalout.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/startup.h"
#include "folder.h"
#include "rows.h"
#include "terminal/cursesbackend.h"
#include "terminal/screen.h"

namespace bench {

namespace {

struct PtyKey {
  const char* bytes;   // what the terminal sends for the key
  const char* name;    // null: not measured
};

// The run: into the browser of the full database, the measured keys, out.
constexpr PtyKey kKeys[] = {
    {"\r", nullptr}, {"o", nullptr}, {"p", nullptr}, {"h", nullptr}, {"o", nullptr},
    {"n", nullptr},  {"e", nullptr}, {"\r", nullptr},
    {"\033[B", "Down"},  {"\033[B", "Down"},  {"\033[B", "Down"},
    {"\033[6~", "PgDn"}, {"\033[6~", "PgDn"}, {"\033[6~", "PgDn"},
    {" ", "Space"},      {" ", "Space"},      {" ", "Space"},
    {"\r", "Enter (the form opens)"},
    {"x", "typing a character"}, {"y", "typing a character"}, {"z", "typing a character"},
    {"\b", nullptr}, {"\b", nullptr}, {"\b", nullptr},
    {"\033", "Esc (form stored, table back)"},
    {"s", nullptr}, {"s", nullptr}, {"o", nullptr}, {"n", nullptr},
    {"\033", "Esc (search of 512 records)"},
    {"\r", nullptr},
    {"\033", nullptr}, {"c", nullptr}, {"q", nullptr},
};
constexpr int kKeyCount = sizeof kKeys / sizeof kKeys[0];

constexpr const char* kLog = "pty.log";

long monotonicns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// The child's backend: before each key read it notes the bytes sent so far
// and the grid just presented, then tells the parent it waits for a key.
class PtyBackend : public kimo::CursesBackend {
 public:
  explicit PtyBackend(int syncfd) : syncfd_(syncfd) {}

  kimo::Key readkey() override {
    Snapshot s;
    s.bytes = kimo::terminalbytes();
    s.readns = monotonicns();
    for (int y = 0; y < kimo::kScreenRows; ++y)
      std::memcpy(s.cells[y], kimo::screen.cells[y], sizeof s.cells[y]);
    s.cursorx = kimo::screen.cursorx;
    s.cursory = kimo::screen.cursory;
    snapshots_.push_back(s);
    char ready = 'r';
    if (::write(syncfd_, &ready, 1) != 1) {
      // The parent is gone; the read below ends with the hang-up.
    }
    kimo::Key k = CursesBackend::readkey();
    snapshots_.back().gotns = monotonicns();
    return k;
  }

  void writelog() const {
    FILE* f = std::fopen(kLog, "w");
    if (!f) return;
    for (size_t i = 0; i + 1 < snapshots_.size(); ++i) {
      const Snapshot& a = snapshots_[i];
      const Snapshot& b = snapshots_[i + 1];
      long cells = 0;
      for (int y = 0; y < kimo::kScreenRows; ++y)
        for (int x = 0; x < kimo::kScreenCols; ++x)
          if (a.cells[y][x].ch != b.cells[y][x].ch || a.cells[y][x].attr != b.cells[y][x].attr)
            ++cells;
      bool moved = a.cursorx != b.cursorx || a.cursory != b.cursory;
      std::fprintf(f, "%ld %ld %d %ld\n", static_cast<long>(b.bytes - a.bytes), cells, moved ? 1 : 0,
                   b.readns - a.gotns);
    }
    std::fprintf(f, "total %ld\n", static_cast<long>(kimo::terminalbytes()));
    std::fclose(f);
  }

 private:
  struct Snapshot {
    size_t bytes;
    long readns;
    long gotns;
    kimo::Cell cells[kimo::kScreenRows][kimo::kScreenCols];
    int cursorx, cursory;
  };
  int syncfd_;
  std::vector<Snapshot> snapshots_;
};

[[noreturn]] void runchild(int syncfd) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("NO_COLOR");
  unsetenv("LINES");
  unsetenv("COLUMNS");
  PtyBackend backend(syncfd);
  kimo::setbackend(&backend);
  kimo::runprogram();
  kimo::setbackend(nullptr);
  backend.writelog();
  _exit(0);
}

// Types the keys as the child asks for them and swallows the output.
// Returns an empty text, or what went wrong.
// Reads what the terminal has for the parent into segment, waiting up to
// waitms for more; false when the child's side is closed.
bool drain(int master, std::string& segment, long& masterbytes, int waitms) {
  char buf[65536];
  for (;;) {
    pollfd fd = {master, POLLIN, 0};
    int n = poll(&fd, 1, waitms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    ssize_t got = read(master, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    masterbytes += got;
    segment.append(buf, static_cast<size_t>(got));
  }
}

// segments[i] gets what arrived between typing key i and the next request.
std::string drive(int master, int syncfd, pid_t child, long& masterbytes,
                  std::vector<std::string>& segments) {
  int sent = 0;
  bool childdone = false;
  long deadline = monotonicns() + 30L * 1000000000L;
  while (!childdone) {
    if (monotonicns() > deadline) {
      kill(child, SIGKILL);
      return "the program did not finish its keys in 30 s (" + std::to_string(sent) + " sent)";
    }
    pollfd fds[2] = {{master, POLLIN, 0}, {syncfd, POLLIN, 0}};
    int n = poll(fds, 2, 100);
    if (n < 0 && errno == EINTR) continue;
    std::string& segment = segments[static_cast<size_t>(sent)];
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) childdone = !drain(master, segment, masterbytes, 0);
    if (fds[1].revents & POLLIN) {
      char c;
      if (read(syncfd, &c, 1) == 1) {
        // The terminal hands its bytes on a little later than the pipe:
        // take the rest of this key's output before the next key.
        if (!drain(master, segment, masterbytes, 5)) childdone = true;
        if (sent < kKeyCount) {
          const char* k = kKeys[sent++].bytes;
          if (write(master, k, std::strlen(k)) < 0) return "cannot type into the terminal";
        }
      }
    }
  }
  return sent == kKeyCount ? "" : "the program stopped after " + std::to_string(sent) + " keys";
}

}  // namespace

TerminalResult runterminal(bool keepbytes) {
  TerminalResult out;
  Folder folder;
  writedatafiles();
  kimoimport("phone.csl", "phone");
  int sync[2];
  if (pipe(sync) != 0) {
    out.problem = "no pipe";
    return out;
  }
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  std::fflush(stdout);
  std::fflush(stderr);
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  if (child < 0) {
    out.problem = "forkpty failed";
    return out;
  }
  if (child == 0) {
    close(sync[0]);
    runchild(sync[1]);
  }
  close(sync[1]);
  // Before the first key the title screen arrives (segment 0); the output
  // for key i lands in segment i + 1.
  std::vector<std::string> segments(kKeyCount + 1);
  std::string problem = drive(master, sync[0], child, out.masterbytes, segments);
  close(sync[0]);
  close(master);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (problem.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    problem = "the program in the terminal did not end normally";
  std::ifstream log(kLog);
  std::vector<KeyOutput> all;
  std::string first;
  while (log >> first) {
    if (first == "total") {
      log >> out.countedbytes;
      break;
    }
    KeyOutput k;
    int moved = 0;
    long ns = 0;
    k.bytes = std::stol(first);
    log >> k.cells >> moved >> ns;
    k.cursormoved = moved != 0;
    k.wallms = ns / 1e6;
    all.push_back(k);
  }
  // The last key ends the program: no key read follows it.
  if (problem.empty() && static_cast<int>(all.size()) < kKeyCount - 1)
    problem = "the program read fewer keys than were typed";
  if (!problem.empty()) {
    out.problem = problem;
    return out;
  }
  for (int i = 0; i + 1 < kKeyCount; ++i) {
    if (!kKeys[i].name) continue;
    all[static_cast<size_t>(i)].name = kKeys[i].name;
    if (keepbytes) all[static_cast<size_t>(i)].sent = segments[static_cast<size_t>(i) + 1];
    out.keys.push_back(all[static_cast<size_t>(i)]);
  }
  out.ok = true;
  return out;
}

}  // namespace bench
