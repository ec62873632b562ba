// A display-less backend that plays a key script and times the program
// between key reads. A key of the script may open a measuring window: the
// window runs from the moment that key is handed to the program until the
// program asks for its next key, so it holds the command's work (and the
// sync that the engine does before every key read), not the typing.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/backend.h"
#include "terminal/osfiles.h"

namespace bench {

using kimo::Key;

struct Clocks {
  long wallns;   // CLOCK_MONOTONIC
  long cpuns;    // CLOCK_PROCESS_CPUTIME_ID (user and system)
  static Clocks now();
};

struct BenchKey {
  Key code;
  int window;            // -1, or the number of the window this key opens
  const char* expect;    // text the screen must show when the window closes, or null
};

// A closed window: its times, the file layer's counts within it and some of
// the engine's state at its end.
struct Window {
  int number;
  long wallns;
  long cpuns;
  kimo::FileStats files;
  bool expectmet;
  int reccount, tagcount, fieldcount;
};

// The time spent on one key: from its hand-over to the next key read.
struct KeyCost {
  Key code;
  long wallns;
  long cpuns;
  long calls;   // file operations, syncs included
  long syncs;
};

class TimedBackend : public kimo::Backend {
 public:
  explicit TimedBackend(std::vector<BenchKey> keys, bool logkeys = false)
      : keys_(std::move(keys)), logkeys_(logkeys) {}
  void start() override {}
  void stop() override {}
  void present(const kimo::Screen&) override {}
  bool keywaiting() override { return false; }
  Key readkey() override;

  const std::vector<Window>& windows() const { return windows_; }
  const std::vector<KeyCost>& keycosts() const { return costs_; }
  size_t keysleft() const { return keys_.size() - next_; }

 private:
  std::vector<BenchKey> keys_;
  size_t next_ = 0;
  bool logkeys_;
  std::vector<Window> windows_;
  std::vector<KeyCost> costs_;
  int open_ = -1;
  const char* expect_ = nullptr;
  Clocks start_{};
  kimo::FileStats files_{};
  kimo::FileStats keyfiles_{};
  Key last_ = 0;
  bool havelast_ = false;
};

// Builds key scripts.
class Script {
 public:
  Script& type(std::string_view text);
  Script& key(Key code, int times = 1);
  // The key that starts a measured command: opens window number.
  Script& measure(Key code, int window, const char* expect = nullptr);
  Script& append(const Script& other);
  std::vector<BenchKey> keys() const { return keys_; }
  size_t size() const { return keys_.size(); }

 private:
  std::vector<BenchKey> keys_;
};

// The whole program from its start-up sequence in the current folder, on
// the timed backend. Returns the program's exit status, or -1 when the
// script ran out before the program ended.
int runprogram(TimedBackend& backend);

// Runs fn on the test screen (settings loaded and applied) with the keys;
// for building databases with the program's own commands.
void runwith(const Script& keys, const std::function<void()>& fn);

// True when some row of the screen grid holds the text.
bool screenshows(const char* text);

}  // namespace bench
