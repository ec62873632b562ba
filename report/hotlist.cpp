// The hot list chooser: reads a hot list file and offers its titles in a menu.
#include "report/hotlist.h"

#include <algorithm>
#include <cstring>

#include "terminal/osfiles.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

char namebuffer[kNameBufferSize];

void resethotlist() { std::memset(namebuffer, 0, sizeof namebuffer); }

namespace {

constexpr const char* kNoEntries = "No entries found in the hotlist";
constexpr const char* kTooMany = "The hotlist contains too many entries";
constexpr const char* kHotlistHint = "Use the arrow keys to select. [ENTER]=open, [ESC]=back";

constexpr int kExtensionLength = 3;
// Every entry takes its three extension characters and a line feed.
constexpr int kMaxEntries = kHotlistMax / (kExtensionLength + 1);

struct Entry {
  int start;
  int length;
};

// One byte more than a hot list may hold, to see that a file is too long.
char filetext[kHotlistMax + 1];
// The entries as zero-terminated labels, at the same offsets as in filetext.
char labeltext[kHotlistMax + 1];
Entry entries[kMaxEntries];
const char* labels[kMaxEntries];

// Cuts the first size bytes of filetext into entries; returns their number.
int cutentries(int size) {
  int count = 0;
  int start = 0;
  for (int i = 0; i < size; ++i) {
    if (filetext[i] != '\n') continue;
    int end = i;
    if (end > start && filetext[end - 1] == '\r') --end;
    int length = end - start - kExtensionLength;
    if (length >= 0 && count < kMaxEntries) entries[count++] = {start, length};
    start = i + 1;
  }
  return count;
}

// A label is cut so that the centred menu frame stays on the screen; the
// title handed to the caller is the whole entry.
void makelabels(int count) {
  int shown = std::max(screencols - 6, 1);
  for (int i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    int length = std::min(e.length, shown);
    std::memcpy(labeltext + e.start, filetext + e.start, static_cast<size_t>(length));
    labeltext[e.start + length] = 0;
    labels[i] = labeltext + e.start;
  }
}

}  // namespace

bool hotlist(char* name, uint8_t eraseattr) {
  int handle = fileopen(name, kOpenRead);
  if (handle < 0) {
    errorbox(kNoEntries);
    return false;
  }
  int size = fileread(handle, filetext, kHotlistMax + 1);
  fileclose(handle);
  if (size > kHotlistMax) {
    errorbox(kTooMany);
    return false;
  }
  int count = size > 0 ? cutentries(size) : 0;
  if (count == 0) {
    errorbox(kNoEntries);
    return false;
  }
  makelabels(count);
  showhint(hintrow(), kHotlistHint);
  int chosen = menu(-1, -1, 0, Lines(labels, static_cast<size_t>(count)), nullptr, {}, eraseattr);
  if (chosen < 0) return false;
  const Entry& e = entries[chosen];
  int length = std::min(e.length, kNameBufferSize - 1);
  std::memcpy(name, filetext + e.start, static_cast<size_t>(length));
  name[length] = 0;
  return true;
}

}  // namespace kimo
