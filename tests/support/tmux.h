// End-to-end harness: runs the real binary in a real terminal emulator, a
// private tmux server, and reads back what a user would see. Keys go in
// through send-keys; the screen comes back through capture-pane with its
// attributes; the end of the program, its exit status and the terminal
// modes it left behind are recorded by a small wrapper script.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kimo::testing {

// One cell of the captured pane.
struct TermCell {
  std::string ch = " ";   // the character, UTF-8
  int fg = -1;            // colour: 0-7, 8-15 bright, 16-255; -1 the default
  int bg = -1;
  bool bold = false;
  bool reverse = false;
  bool linedrawing = false;   // drawn through the terminal's line-drawing set
};

// How long a wait for a state goes on before it fails. A wait ends as soon
// as its state holds, so the bound only matters when something is wrong; it
// is long because a busy machine running the sanitized build and many tmux
// servers at once can take seconds to start a program or draw a screen.
constexpr int kWaitMs = 20000;

struct TmuxOptions {
  int cols = 80;
  int rows = 25;
  std::string term = "tmux-256color";   // TERM inside the pane
  std::string lang = "C.UTF-8";         // LANG and LC_ALL inside the pane
  bool nocolour = false;                // NO_COLOR=1
  // KIMO_WINDOW: "classic" (the 80 by 25 screen in the window's top-left
  // corner, what the tests written for that screen see in a larger window),
  // or empty for none (a larger window used as far as it goes).
  std::string window = "classic";
  std::vector<std::string> env;         // further NAME=value settings
  std::vector<std::string> launcher;    // a program the binary runs under, with its
                                        // arguments (valgrind ...); empty for none
  std::vector<std::string> args;        // the binary's own arguments
};

class TmuxSession {
 public:
  // tmux can be run here.
  static bool available();

  // Starts the binary with the folder as its current folder. The folder is
  // the caller's (prepare files in it first); the session's own files live
  // elsewhere and go with it.
  TmuxSession(const std::string& binary, const std::string& folder, const TmuxOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux name, separated by blanks ("Enter", "Escape", "C-s", "BSpace",
  // "DC", "Left", "Home", "F1", "q").
  void keys(std::string_view names);
  // Text typed literally (UTF-8).
  void type(std::string_view text);
  // Exact bytes, as a terminal would send them for a key.
  void bytes(std::string_view raw);
  void resize(int cols, int rows);

  // Captures until two reads 50 ms apart agree (at most about 3 seconds).
  bool settle();
  // Captures until the check holds (true) or the time is up (false).
  bool waituntil(const std::function<bool()>& check, int timeoutms = kWaitMs);
  bool waitfortext(int x, int y, std::string_view text, int timeoutms = kWaitMs);
  bool waitforanywhere(std::string_view text, int timeoutms = kWaitMs);

  // The latest capture.
  std::string text(int x, int y, int len) const;
  std::string row(int y) const;
  const TermCell& cell(int x, int y) const;
  int cursorx() const { return cursorx_; }
  int cursory() const { return cursory_; }
  std::string dump() const;   // rows and the session's notes, for messages

  // The program under test.
  bool waitexit(int timeoutms = kWaitMs);   // true once it has ended
  // Stopped by job control (SIGTSTP), and continued again with the shell's fg.
  bool waitstopped(int timeoutms = kWaitMs);
  void continueafterstop();
  int exitstatus() const;                // as the shell saw it: 128 + N when killed by signal N
  bool modesrestored() const;            // terminal modes after the end equal those before
  int pid() const;                       // process id of the program, 0 if unknown
  // A pane value through tmux's formats, such as "#{alternate_on}".
  std::string format(std::string_view fmt);
  // Times the terminal's bell rang since the session started. tmux counts a
  // bell once it has read it, so a test that wants none waits first for
  // what the program shows after the keys in question.
  int bells();

 private:
  int tmux(std::vector<std::string> args, std::string* out = nullptr);
  std::string snapshot();
  void parse(const std::string& snap);
  std::string readnote(const std::string& name) const;

  std::string dir_;       // the session's own files: socket, wrapper, notes
  std::string socket_;
  int cols_;
  int rows_;
  std::vector<std::vector<TermCell>> cells_;
  int cursorx_ = 0;
  int cursory_ = 0;
  bool started_ = false;
};

}  // namespace kimo::testing

// ---- the e2e suite's fixture (its build defines KIMO_BINARY) ---------------
#ifdef KIMO_BINARY
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/driver.h"

namespace kimo::testing {

// How a character cell should look: colours and the two attributes.
struct CellLook {
  int fg, bg;
  bool bold, reverse;
};

// The cell at (x, y) holds a visible character drawn as want says.
inline void expectlook(const TmuxSession& s, int x, int y, const CellLook& want, const char* what) {
  const TermCell& c = s.cell(x, y);
  EXPECT_NE(c.ch, " ") << what;
  EXPECT_EQ(c.fg, want.fg) << what;
  EXPECT_EQ(c.bg, want.bg) << what;
  EXPECT_EQ(c.bold, want.bold) << what;
  EXPECT_EQ(c.reverse, want.reverse) << what;
}

// A fresh folder, current during the test, and the program under test
// started in it. Skipped where tmux is not installed.
class E2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed: end-to-end tests skipped";
  }
  std::unique_ptr<TmuxSession> start(const TmuxOptions& options = {}) {
    return std::make_unique<TmuxSession>(KIMO_BINARY, folder.path(), options);
  }
  // From the title screen to the opening menu.
  static bool toopeningmenu(TmuxSession& s) {
    if (!s.waitforanywhere("Press [ENTER]")) return false;
    s.keys("Enter");
    return s.waitforanywhere("Quit                 [Q]");
  }
  // From the opening menu: "Open database" with the title typed into its
  // prompt. The caller waits for what the database shows.
  static bool askopen(TmuxSession& s, std::string_view title) {
    s.keys("o");
    if (!s.waitfortext(12, 12, "Title")) return false;
    s.type(title);
    s.keys("Enter");
    return true;
  }
  // From the browser of the 80 by 25 layout, through the main menu's
  // "Close database" and the opening menu's "Quit", to the program's end.
  static bool quitfrombrowser(TmuxSession& s, int timeoutms = kWaitMs) {
    s.keys("Escape");
    if (!s.waitforanywhere("Close database      [C]", timeoutms)) return false;
    s.keys("c");
    if (!s.waitforanywhere("Quit                 [Q]", timeoutms)) return false;
    s.keys("q");
    return s.waitexit(timeoutms);
  }
  // The browser's three counts as the status line shows them from column
  // 52 of the 80-column layout: current record, records, tagged records.
  static std::string statuscounts(int current, int count, int tagged) {
    auto field = [](int n) {
      std::string d = std::to_string(n);
      return std::string(3 - d.size(), '_') + d;
    };
    return field(current) + " / " + field(count) + " (" + field(tagged) + ")";
  }
  static bool waitforcounts(TmuxSession& s, int current, int count, int tagged,
                            int timeoutms = kWaitMs) {
    return s.waitfortext(52, 23, statuscounts(current, count, tagged), timeoutms);
  }
  // The terminal as the user had it before: main screen, cursor shown,
  // cursor keys in normal mode, the same terminal modes.
  static void expectterminalgivenback(TmuxSession& s) {
    EXPECT_TRUE(s.modesrestored());
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    EXPECT_EQ(s.format("#{cursor_flag}"), "1");
    EXPECT_EQ(s.format("#{keypad_cursor_flag}"), "0");
  }
  // The sample files of examples/ (the Addresses database with its index,
  // templates and hot lists) copied into the folder.
  void copyexamples() {
    std::filesystem::copy(std::string(KIMO_SOURCE_DIR) + "/examples", folder.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
  }
  TempDir folder;
};

}  // namespace kimo::testing
#endif
