// The opening menu loop, opening a database, and creating a new one.
#include "app/opening.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "browser/browse.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "maint/csl.h"
#include "report/hotlist.h"
#include "terminal/files.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/text.h"

namespace kimo {

namespace {

enum OpeningChoice { kOpen, kHotlist, kCreate, kImport, kQuit };

constexpr const char* kOpeningLabels[] = {
    "Open database        [O]",
    "Hot list             [H]",
    "Create new Database  [N]",
    "Import CSL file      [I]",
    "Quit                 [Q]",
};
constexpr Key kOpeningKeys[] = {'o', 'h', 'n', 'i', 'q'};
constexpr const char* kOpeningHints[] = {
    "Open an existing database",
    "Select a database from the directory listing",
    "Create a new database from the scratch",
    "Convert a CSL file into a Kimo database",
    "Leave Kimo",
};

constexpr const char* kNameLabels[kMaxFields] = {
    "#01", "#02", "#03", "#04", "#05", "#06", "#07", "#08",
    "#09", "#10", "#11", "#12", "#13", "#14", "#15", "#16",
};
constexpr Key kNamesExit[] = {kEsc, kKeyListEnd};
constexpr int kNamesWidth = 40;

// The header block holds 16 bytes of counts and line ends, the title line
// and the names; the names may take the rest but for its last byte.
constexpr int kHeaderFixed = kHdrTitle + 1 + 1;

// Length of the LF-ended name starting at offset o of buffer.
int namelength(const char* buffer, int o) {
  int n = 0;
  while (o + n < kStatusOffset && buffer[o + n] != '\n') ++n;
  return n;
}

// The count names of buffer must fit the header block beside a title of
// titlelength characters. When they do not, every name is cut to the one
// greatest length that makes them fit, so the header always opens again and
// no field is lost.
void fitnames(char* buffer, int count, int titlelength) {
  int room = kBlockSize - kHeaderFixed - titlelength;
  int lengths[kMaxFields];
  int total = 0;
  int longest = 0;
  for (int k = 0, o = 0; k < count; ++k) {
    lengths[k] = namelength(buffer, o);
    o += lengths[k] + 1;
    total += lengths[k] + 1;
    longest = std::max(longest, lengths[k]);
  }
  if (total <= room) return;
  int cap = longest;
  auto fitted = [&](int c) {
    int sum = 0;
    for (int k = 0; k < count; ++k) sum += std::min(lengths[k], c) + 1;
    return sum;
  };
  while (cap > 1 && fitted(cap) > room) --cap;
  int in = 0;
  int out = 0;
  for (int k = 0; k < count; ++k) {
    int keep = std::min(lengths[k], cap);
    std::memmove(buffer + out, buffer + in, static_cast<size_t>(keep));
    out += keep;
    buffer[out++] = '\n';
    in += lengths[k] + 1;
  }
  std::memset(buffer + out, kFiller, static_cast<size_t>(kStatusOffset + 1 - out));
  buffer[kBlockSize - 1] = '\n';
}

}  // namespace

int trimfields(char* buffer) {
  int out = 0;
  int count = 0;
  bool afterlf = false;
  for (int in = 0; in <= kStatusOffset; ++in) {
    char c = buffer[in];
    if (c == '\n') {
      if (afterlf) continue;
      afterlf = true;
      ++count;
    } else {
      afterlf = false;
    }
    buffer[out++] = c;
  }
  std::memset(buffer + out, kFiller, static_cast<size_t>(kStatusOffset + 1 - out));
  buffer[kBlockSize - 1] = '\n';
  return count;
}

int createdb() {
  char title[kNameBufferSize];
  if (!askfilename("Title", "Enter a title for the new database",
                   "A database with the given name already exists", ".db", title))
    return 0;
  setattr(screenattr);
  clearscreen();
  showhint(hintrow(), "Enter field names, [ESC] = done");
  emptyrecord(recordbuffer, kMaxFields);
  editform(-1, -1, -1, kNamesWidth, Lines(kNameLabels), recordbuffer, kNamesExit, 0, 0);
  fieldcount = trimfields(recordbuffer);
  if (recordbuffer[0] == '\n') return 0;
  if (!titleinfolder(title)) return kErrCreate;
  char name[kTitleMax + 4];
  dbfilename(name, title, ".db");
  int handle = fileopen(name, kOpenCreate);
  if (handle < 0) return kErrCreate;
  scopy(dbtitle, title);
  fitnames(recordbuffer, fieldcount, std::min(slength(title), kTitleMax));
  dbinitfile(handle);
  fileclose(handle);
  return 1;
}

void opendb(const char* title) {
  char typed[kTitleMax + 1];
  if (!title) {
    if (!prompt("Title", "Enter title of database to open", recordbuffer, nullptr)) return;
    if (getfield(recordbuffer, 0, kTitleMax, typed) == 0) return;
    title = typed;
  }
  int code = titleinfolder(title) ? dbopen(title) : kErrOpen;
  if (code < 0) {
    openerror(code);
    return;
  }
  browse();
  dbclose();
}

void openingmenu() {
  for (;;) {
    setattr(screenattr);
    clearscreen();
    int choice = menu(-1, -1, 0, Lines(kOpeningLabels), kOpeningKeys, Lines(kOpeningHints),
                      screenattr);
    switch (choice) {
      case kOpen:
        opendb(nullptr);
        break;
      case kHotlist:
        scopy(namebuffer, kDatabaseHotlist);
        if (hotlist(namebuffer, screenattr)) opendb(namebuffer);
        break;
      case kCreate: {
        int result = createdb();
        if (result < 0) openerror(result);
        if (result > 0) opendb(dbtitle);
        break;
      }
      case kImport:
        if (importcsl()) opendb(dbtitle);
        break;
      default:
        return;
    }
  }
}

}  // namespace kimo
