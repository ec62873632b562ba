// The hot list chooser: reads a hot list file and offers its titles in a menu.
#include "report/hotlist.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "terminal/charset.h"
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
  size_t start;   // within titletext
  int length;
};

// One byte more than a hot list may hold, to see that a file is too long.
char filetext[kHotlistMax + 1];
// The entries' titles in code page 437, each followed by a zero byte. A
// line in the host's encoding may come out longer than it went in (glibc
// transliterates some characters into several), so these grow as needed.
std::string titletext;
// The titles as the menu shows them, cut to the screen, zero-terminated.
std::string labeltext;
Entry entries[kMaxEntries];
const char* labels[kMaxEntries];

// Cuts the first size bytes of filetext into entries; returns their number.
// A line is host text: it is read as code page 437 (fromhost) before its
// last three characters are dropped, and a line that is not valid in the
// host's encoding is taken as the bytes it holds.
int cutentries(int size) {
  titletext.clear();
  int count = 0;
  int start = 0;
  std::string line;
  for (int i = 0; i < size; ++i) {
    if (filetext[i] != '\n') continue;
    int end = i;
    if (end > start && filetext[end - 1] == '\r') --end;
    std::string_view host(filetext + start, static_cast<size_t>(end - start));
    start = i + 1;
    fromhost(host, line);
    int length = static_cast<int>(line.size()) - kExtensionLength;
    if (length < 0 || count >= kMaxEntries) continue;
    entries[count++] = {titletext.size(), length};
    titletext.append(line, 0, static_cast<size_t>(length));
    titletext += '\0';
  }
  return count;
}

// A label is cut so that the centred menu frame stays on the screen; the
// title handed to the caller is the whole entry.
void makelabels(int count) {
  size_t shown = static_cast<size_t>(std::max(screencols - 6, 1));
  labeltext.clear();
  size_t starts[kMaxEntries];
  for (int i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    starts[i] = labeltext.size();
    labeltext.append(titletext, e.start, std::min(static_cast<size_t>(e.length), shown));
    labeltext += '\0';
  }
  for (int i = 0; i < count; ++i) labels[i] = labeltext.c_str() + starts[i];
}

}  // namespace

bool hotlist(char* name, uint8_t eraseattr) {
  int handle = fileopen(name, kOpenRead | kOpenRegular);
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
  std::memcpy(name, titletext.data() + e.start, static_cast<size_t>(length));
  name[length] = 0;
  return true;
}

}  // namespace kimo
