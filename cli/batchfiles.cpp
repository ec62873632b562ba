// Output replaced when whole, standard input kept for a second reading, the
// scratch folder of an import.
#include "cli/batchfiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "terminal/osfiles.h"

namespace kimo {

namespace {

constexpr const char* kStandardOutput = "-";
constexpr const char* kScratchPrefix = "kimo-import";

std::string reason(int error) { return error ? std::strerror(error) : "short write"; }

}  // namespace

void complain(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "kimo: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
}

bool BatchOutput::open(const std::string& name, const std::string& shown) {
  if (name == kStandardOutput) {
    shown_ = "standard output";
    if (file_.attach(STDOUT_FILENO, shown_, true)) return true;
  } else {
    shown_ = shown;
    if (file_.open(name)) return true;
  }
  return fail();
}

bool BatchOutput::fail() {
  complain(shown_, reason(file_.error()));
  return false;
}

bool BatchOutput::write(std::string_view bytes) {
  if (!file_.isopen()) return false;
  if (bytes.empty()) return true;
  return file_.write(bytes.data(), static_cast<int>(bytes.size())) || fail();
}

bool BatchOutput::commit() {
  if (!file_.isopen()) return false;
  return file_.commit() || fail();
}

BatchInput::BatchInput(const std::string& name, const std::string& shown) {
  if (name != "-") {
    errno = 0;
    // A FIFO or a device where a file belongs would keep the command waiting.
    handle_ = fileopen(name.c_str(), kOpenRead | kOpenRegular);
    if (handle_ < 0) complain(shown, errno ? std::strerror(errno) : "not a file that can be read");
    return;
  }
  errno = 0;
  int kept = filetemp();
  if (kept < 0) {
    complain("standard input", "cannot keep it: " + reason(errno));
    return;
  }
  auto giveup = [kept](const std::string& why) {
    complain("standard input", why);
    fileclose(kept);
  };
  std::vector<char> piece(GatheredWriter::kGatherPiece);
  for (;;) {
    errno = 0;
    int n = fileread(STDIN_FILENO, piece.data(), static_cast<int>(piece.size()));
    if (n < 0) {
      giveup(errno ? std::strerror(errno) : "cannot be read");
      return;
    }
    if (n == 0) break;
    errno = 0;
    if (filewrite(kept, piece.data(), n) != n) {
      giveup("cannot keep it: " + reason(errno));
      return;
    }
  }
  if (fileseek(kept, 0) != 0) {
    giveup("cannot be read again from its start");
    return;
  }
  handle_ = kept;
}

BatchInput::~BatchInput() {
  if (handle_ >= 0) fileclose(handle_);
}

bool ScratchFolder::enter() {
  errno = 0;
  name_ = filemakefolder(kScratchPrefix);
  if (name_.empty()) {
    complain(".", "cannot make a scratch folder: " + std::string(errno ? std::strerror(errno) : "refused"));
    return false;
  }
  errno = 0;
  parent_ = fileopen(".", kOpenFolder);
  if (parent_ < 0 || filechangefolder(name_.c_str()) != 0) {
    complain(name_, errno ? std::strerror(errno) : "cannot be entered");
    return false;
  }
  inside_ = true;
  return true;
}

void ScratchFolder::leave() {
  if (inside_ && parent_ >= 0 && filechangefolder(parent_) == 0) inside_ = false;
}

ScratchFolder::~ScratchFolder() {
  leave();
  if (!name_.empty() && !inside_) {
    std::vector<std::string> names;
    if (filelistfolder(name_.c_str(), names))
      for (const std::string& n : names) fileremove(inside(n).c_str());
    fileremovefolder(name_.c_str());
  }
  if (parent_ >= 0) fileclose(parent_);
}

}  // namespace kimo
