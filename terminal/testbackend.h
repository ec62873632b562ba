// The test backend: no display; keys come from a script. A key marked
// "typed ahead" is seen by key waiting (so Esc can interrupt a long run).
// A script entry may be a typed character instead of a key code: when it is
// read it becomes key codes (or the bell) as the curses backend would make
// it (terminal/typing.h). The window is 80 by 25 unless the test sets
// another size; a script entry kResize gives the window a new size and is
// read as kResize, as a terminal's resize is. Bells are counted. When the
// script runs out,
// readkey throws ScriptEnd and the run stops, so a test can inspect the
// screen and the files at that moment.
#pragma once
#include <string>
#include <vector>

#include "terminal/backend.h"

namespace kimo {

struct ScriptKey {
  Key code;
  bool typedahead;
  char32_t typed = 0;   // when not 0: this character typed, and code unused
  int cols = 0;         // code kResize: the window's new size
  int rows = 0;
};

struct ScriptEnd {};

class TestBackend : public Backend {
 public:
  explicit TestBackend(std::vector<ScriptKey> keys = {}) : keys_(std::move(keys)) {}
  void start() override { started_ = true; }
  void stop() override { started_ = false; }
  void present(const Screen&) override { ++presents_; }
  bool keywaiting() override;
  Key readkey() override;
  void bell() override { ++bells_; }
  WindowSize windowsize() override { return window_; }

  void setwindowsize(int cols, int rows) { window_ = {cols, rows}; }
  void setkeys(std::vector<ScriptKey> keys);
  bool started() const { return started_; }
  size_t keysread() const { return next_; }
  // Script entries not read, and the codes of a typed character not yet read.
  size_t keysleft() const { return keys_.size() - next_ + typedcodes_.size(); }
  long presents() const { return presents_; }
  long bells() const { return bells_; }

 private:
  std::vector<ScriptKey> keys_;
  size_t next_ = 0;
  std::string typedcodes_;   // the codes of the last typed character still to come
  bool started_ = false;
  WindowSize window_ = {kScreenCols, kScreenRows};
  long presents_ = 0;
  long bells_ = 0;
};

// Reading the grid back, for tests; positions are the grid's.
std::string screentext(int x, int y, int len);   // bytes of a cell range on one row
std::string screenrow(int y);                    // a whole row (80 bytes on the 80 by 25 grid)
uint8_t screenattr_at(int x, int y);
std::string screendump();                        // all rows, for failure messages

}  // namespace kimo
