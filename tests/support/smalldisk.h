// A real full disk for tests: a small tmpfs mounted on a fresh folder (as
// root; ready() says whether it could be), which is the current folder for
// the object's life, and a filler file that takes all its room but a little.
#pragma once
#include <string>

namespace kimo::testing {

class SmallDisk {
 public:
  explicit SmallDisk(long bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ready() const { return mounted_ && why_.empty(); }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  std::string why_;
  bool mounted_ = false;
};

// The name of the file that fill writes.
constexpr const char* kFillerFile = "filler";

// Bytes free in the current folder's file system, or -1.
long freebytes();
// Takes all free space of the current folder's file system but room bytes
// (in the file kFillerFile); false when it could not.
bool fill(long room);

}  // namespace kimo::testing
