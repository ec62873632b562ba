// Script-driven backend for tests and benchmarks.
#include "terminal/testbackend.h"

#include "terminal/typing.h"

namespace kimo {

void TestBackend::setkeys(std::vector<ScriptKey> keys) {
  keys_ = std::move(keys);
  next_ = 0;
  typedcodes_.clear();
}

// The rest of a typed character's codes is there already, as it is on a
// terminal.
bool TestBackend::keywaiting() {
  return !typedcodes_.empty() || (next_ < keys_.size() && keys_[next_].typedahead);
}

// A typed character is turned into codes when it is read, with the room the
// line editor has set for that read; one that enters nothing is skipped.
Key TestBackend::readkey() {
  while (typedcodes_.empty()) {
    if (next_ >= keys_.size()) throw ScriptEnd{};
    const ScriptKey& k = keys_[next_++];
    if (k.code == kResize && k.typed == 0) window_ = {k.cols, k.rows};
    if (k.typed == 0) return k.code;
    TypedKeys t = typedkeys(k.typed, typingroom);
    if (t.bell) bell();
    typedcodes_ = t.codes;
  }
  Key code = static_cast<unsigned char>(typedcodes_[0]);
  typedcodes_.erase(0, 1);
  return code;
}

// Cells outside the grid read as nothing (text) or 0 (attribute), so that a
// test asking at a wrong place fails instead of reading past the grid.
std::string screentext(int x, int y, int len) {
  std::string s;
  if (y < 0 || y >= screen.rows) return s;
  for (int i = x < 0 ? -x : 0; i < len && x + i < screen.cols; ++i)
    s += static_cast<char>(screen.cells[y][x + i].ch);
  return s;
}

std::string screenrow(int y) { return screentext(0, y, screen.cols); }

uint8_t screenattr_at(int x, int y) {
  if (x < 0 || x >= screen.cols || y < 0 || y >= screen.rows) return 0;
  return screen.cells[y][x].attr;
}

std::string screendump() {
  std::string s;
  for (int y = 0; y < screen.rows; ++y) {
    std::string row = screenrow(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    if (y < 10) s += ' ';
    s += std::to_string(y);
    s += '|';
    s += row;
    s += '\n';
  }
  return s;
}

}  // namespace kimo
