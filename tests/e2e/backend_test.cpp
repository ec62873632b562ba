// In-process checks of the terminal layer: the cell grid at its edges, the
// real backend's code page tables, and its output counter on a pseudo
// terminal (the rest of the backend is proven through tmux in the other
// files).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/cursesbackend.h"
#include "terminal/screen.h"
#include "terminal/testbackend.h"

namespace kimo {
namespace {

TEST(CodePage437, ShowsEveryByteAsItsOwnCharacter) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) seen.insert(cp437glyph(static_cast<uint8_t>(b)));
  EXPECT_EQ(seen.size(), 255u);   // all distinct; only NUL shares the blank
  EXPECT_EQ(cp437glyph(0x00), U' ');
  struct Sample {
    uint8_t byte;
    char32_t glyph;
  };
  for (Sample s : {Sample{0x01, 0x263A}, {0x0A, 0x25D9}, {0x1F, 0x25BC}, {0x41, U'A'},
                   {0x7F, 0x2302}, {0x82, 0x00E9}, {0x9E, 0x20A7}, {0xB3, 0x2502},
                   {0xC4, 0x2500}, {0xC9, 0x2554}, {0xD9, 0x2518}, {0xDA, 0x250C},
                   {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0}})
    EXPECT_EQ(cp437glyph(s.byte), s.glyph) << int(s.byte);
}

TEST(CodePage437, TypedCharactersComeBackAsTheirBytes) {
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(cp437byte(cp437glyph(static_cast<uint8_t>(b))), b);
  for (int b = 0x80; b < 0x100; ++b) EXPECT_EQ(cp437byte(cp437glyph(static_cast<uint8_t>(b))), b);
  // The pictures of the control bytes and of DEL would arrive as keys:
  // they are not typed characters.
  for (int b : {0x01, 0x08, 0x0D, 0x1B, 0x1F, 0x7F})
    EXPECT_EQ(cp437byte(cp437glyph(static_cast<uint8_t>(b))), -1) << b;
  EXPECT_EQ(cp437byte(0x20AC), -1);   // the euro sign is not in the code page
}

// ---- the cell grid at and beyond its edges ----------------------------------

struct Written {
  int x, y;
  char ch;
};

struct OffGridCase {
  const char* what;
  int x, y;
  const char* text;
  std::vector<Written> cells;   // the only cells that change
  int endx, endy;               // the current position afterwards
};

const OffGridCase kOffGridCases[] = {
    {"left of the grid, into column 0", -3, 2, "abcd", {{0, 2, 'd'}}, 1, 2},
    {"below the last row", 0, 25, "abc", {}, 3, 25},
    {"above the first row", 0, -1, "abc", {}, 3, -1},
    {"right of the grid, wrapping to the next row", 82, 5, "ab", {{0, 6, 'b'}}, 1, 6},
    {"far right, without overflowing", INT_MAX, 1, "ab", {{0, 2, 'b'}}, 1, 2},
    {"far left", INT_MIN, 1, "a", {}, INT_MIN + 1, 1},
    {"the last cell, then off the bottom", 79, 24, "ab", {{79, 24, 'a'}}, 1, 25},
    {"a tab at column 78 fills to the edge", 78, 7, "\tx", {{78, 7, ' '}, {79, 7, ' '}, {0, 8, 'x'}}, 1, 8},
    {"a tab right of the grid writes one dropped blank", 85, 9, "\tx", {{0, 10, 'x'}}, 1, 10},
};

TEST(CellScreen, OutputOffTheGridIsDroppedAndWritesNothingElse) {
  for (const OffGridCase& c : kOffGridCases) {
    SCOPED_TRACE(c.what);
    terminit();
    setattr(0x1F);
    moveto(c.x, c.y);
    putstr(c.text);
    EXPECT_EQ(screen.x, c.endx);
    EXPECT_EQ(screen.y, c.endy);
    Cell want[kScreenRows][kScreenCols];
    for (auto& row : want)
      for (Cell& cell : row) cell = {' ', 0x07};
    for (const Written& w : c.cells) want[w.y][w.x] = {static_cast<uint8_t>(w.ch), 0x1F};
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenCols; ++x) {
        EXPECT_EQ(screen.cells[y][x].ch, want[y][x].ch) << x << "," << y;
        EXPECT_EQ(screen.cells[y][x].attr, want[y][x].attr) << x << "," << y;
      }
  }
}

TEST(CellScreen, ClearToEndOfLineStaysInTheGrid) {
  struct Case {
    int x, y;
    int from;   // first cleared column of row y, or -1 for none
  };
  for (Case c : {Case{5, 25, -1}, Case{5, -1, -1}, Case{90, 3, -1}, Case{80, 3, -1},
                 Case{-4, 3, 0}, Case{79, 3, 79}, Case{0, 24, 0}}) {
    terminit();
    setattr(0x4E);
    moveto(c.x, c.y);
    cleareol();
    EXPECT_EQ(screen.x, c.x);
    EXPECT_EQ(screen.y, c.y);
    for (int y = 0; y < kScreenRows; ++y)
      for (int x = 0; x < kScreenCols; ++x) {
        bool cleared = c.from >= 0 && y == c.y && x >= c.from;
        EXPECT_EQ(screen.cells[y][x].attr, cleared ? 0x4E : 0x07) << c.x << "," << c.y << ": " << x
                                                                   << "," << y;
      }
  }
}

// A run that ends with its script (no termfinish) must not keep the next
// backend from being started.
TEST(CellScreen, ABackendSetAnewIsStartedByTheNextInitialise) {
  TestBackend first, second;
  setbackend(&first);
  terminit();
  EXPECT_TRUE(first.started());
  setbackend(&second);
  terminit();
  EXPECT_TRUE(second.started());
  termfinish();
  EXPECT_FALSE(second.started());
  setbackend(nullptr);
}

// The child's side of the byte count test, on the pseudo terminal: one grid
// shown, one key read, the terminal given back. Between the backend calls
// it writes elsewhere, as the file layer would. Reports the key it read and
// terminalbytes() through the pipe.
[[noreturn]] void countinchild(int report) {
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("NO_COLOR");
  unsetenv("LINES");
  unsetenv("COLUMNS");
  CursesBackend backend;
  backend.start();
  Screen grid{};
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenCols; ++x)
      grid.cells[y][x] = {static_cast<uint8_t>(y == 3 && x >= 10 && x < 20 ? 0xC4 : 'a' + (x + y) % 26),
                          static_cast<uint8_t>(y < 12 ? 0x1F : 0x70)};
  grid.cursorx = 5;
  grid.cursory = 7;
  backend.present(grid);
  int devnull = open("/dev/null", O_WRONLY);
  char elsewhere[1000] = {};
  bool wrote = devnull >= 0 && write(devnull, elsewhere, sizeof elsewhere) == sizeof elsewhere;
  char ready = 'r';
  bool told = write(report, &ready, 1) == 1;
  Key key = backend.readkey();
  backend.stop();
  long long result[2] = {key, static_cast<long long>(terminalbytes())};
  bool reported = write(report, result, sizeof result) == sizeof result;
  _exit(wrote && told && reported ? 0 : 1);
}

TEST(TerminalBytes, CountEqualsWhatTheTerminalReceived) {
  if (access("/proc/thread-self/io", R_OK) != 0 && access("/proc/self/io", R_OK) != 0)
    GTEST_SKIP() << "the kernel keeps no per-thread write count here: nothing to compare";
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipefd[0]);
    countinchild(pipefd[1]);
  }
  close(pipefd[1]);
  long long received = 0;
  std::string fromchild;
  bool open = true, typed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (open && std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{master, POLLIN, 0}, {pipefd[0], POLLIN, 0}};
    if (poll(fds, 2, 100) < 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) received += n;
      else if (n < 0 && errno != EINTR && errno != EAGAIN) open = false;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      char buf[64];
      ssize_t n = read(pipefd[0], buf, sizeof buf);
      if (n > 0) fromchild.append(buf, static_cast<size_t>(n));
      if (!typed && !fromchild.empty()) {
        ASSERT_EQ(write(master, "x", 1), 1);
        typed = true;
      }
    }
  }
  if (open) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  // Whatever is still in the pipe.
  for (char buf[64]; ;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n <= 0) break;
    fromchild.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  ASSERT_FALSE(open) << "the child did not finish";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(fromchild.size(), 1 + 2 * sizeof(long long));
  long long result[2];
  std::memcpy(result, fromchild.data() + 1, sizeof result);
  EXPECT_EQ(result[0], 'x');
  EXPECT_GT(received, 2000);   // the whole grid went out
  EXPECT_EQ(result[1], received);
}

}  // namespace
}  // namespace kimo
