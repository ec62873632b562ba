// The report menu and the template commands: open, edit, create, the
// template hot list and the page size.
#include "report/reportmenu.h"

#include <dirent.h>

#include <cstring>

#include "db/dbfile.h"
#include "db/records.h"
#include "report/hotlist.h"
#include "report/output.h"
#include "report/template.h"
#include "terminal/memtext.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr const char* kTemplateExt = ".tp";

// ---- the report menu -----------------------------------------------------

enum ReportChoice { kWrite, kEdit, kHot, kNew, kPageSize };

// The labels, kReportKeys and kReportHints run parallel to ReportChoice, because reportmenu
// switches on the index the menu returns. Adding or moving an entry means changing all four
// together.
constexpr const char* kReportLabels[] = {
    "Write report    [R]", "Edit template   [E]", "Hot list        [H]",
    "New template    [N]", "Set page size   [P]",
};
constexpr Key kReportKeys[] = {'r', 'e', 'h', 'n', 'p', 0};
constexpr const char* kReportHints[] = {
    "Write a report using an existing template",
    "Modify an existing template",
    "Select a template from the directory listing",
    "Create a new template from the scratch",
    "Change the number of lines per report page",
};

// The menu for a template chosen from the hot list.
constexpr const char* kChosenLabels[] = {"Write report    [R]", "Edit template   [E]"};
// The order matters here too: hotlistcommand takes index 0 as writing a report and any other
// choice as editing.
constexpr Key kChosenKeys[] = {'r', 'e', 0};
constexpr const char* kChosenHints[] = {
    "Write report using the selected template",
    "Modify the selected template",
};

// ---- the template editor ---------------------------------------------------

constexpr const char* kLineLabels[kTemplateLines] = {
    " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8",
    " 9", "10", "11", "12", "13", "14", "15", "16",
};
constexpr Key kEditorExits[] = {kEsc, kKeyListEnd};

// Raw strings, so the backslashes appear on the screen exactly as the user types them in a
// template.
constexpr const char* kLegendWide[] = {
    R"(        \\=\  \e=ESC  \f=FF  \n=LF  \r=CR  \t=HT  \nnX=nn * X         )",
    R"(        %N=field N  %N:M=fld N length M  \%=%    [ESC] = exit        )",
};
constexpr const char* kLegendNarrow[] = {
    R"(\\=\  \e=ESC  \f=FF  \n=LF  \r=CR  \t=HT   \nnX=nn * X)",
    R"(%N=field N  %N:M=fld N length M  \%=%     [ESC] = exit)",
};

bool widelayout() { return screencols >= kScreenCols; }

// Folds A to Z only, independent of the locale; code page 437 letters above 127 keep their case
// and must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// When b ends first, its zero byte differs from the folded character of a, so the loop stops
// without reading past either end. "abc" against "abcd" stops at a's end and gives false, since b
// is not at its end.
bool samefolded(const char* a, const char* b) {
  while (*a && lower(*a) == lower(*b)) ++a, ++b;
  return *a == 0 && *b == 0;
}

// The folder's entry whose name equals wanted but for the case of A to Z,
// into found; the first in byte order when there are several.
bool findfolded(const char* wanted, char* found, int room) {
  DIR* dir = opendir(".");
  if (!dir) return false;
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // A name of room characters or more is passed over, as found must also hold the terminating
    // zero.
    if (!samefolded(name, wanted) || slength(name) >= room) continue;
    // Directory order is unspecified, so the smallest name so far is kept to make the result
    // repeatable: of "letter.tp" and "Letter.tp" the second wins, 'L' (76) being below 'l' (108).
    if (any && std::strcmp(name, found) >= 0) continue;
    scopy(found, name);
    any = true;
  }
  closedir(dir);
  return any;
}

// The answer's first 9 characters as a page size, or -1 when it is none.
// More than three digits never give a page size, however texttonum's 16-bit
// arithmetic wraps them.
int pagesizeanswer(const char* answer) {
  // p only finds the digits to count: blanks, one sign and leading zeros are passed over, so
  // "0066" counts as two digits. The conversion below still gets the whole answer.
  const char* p = answer;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') ++p;
  if (*p == '-' || *p == '%' || *p == '+') ++p;
  while (*p == '0') ++p;
  int digits = 0;
  while (p[digits] >= '0' && p[digits] <= '9') ++digits;
  // 65602 is refused here for its five digits; its low 16 bits are 66, which would pass as a page
  // size. A value such as 999 gets through and is left to the range check in setpagesize.
  if (digits > 3) return -1;
  return texttonum(answer);
}

}  // namespace

int reportmenu() {
  int choice = menu(-1, -1, 0, Lines(kReportLabels), kReportKeys, Lines(kReportHints), listattr);
  switch (choice) {
    case kWrite:
      writereport(-1);
      break;
    case kEdit: {
      int handle = opentemplate("Enter the name of the template to open");
      if (handle >= 0) {
        edittemplate(handle);
        fileclose(handle);
      }
      break;
    }
    case kHot:
      hotlistcommand();
      break;
    case kNew:
      newtemplate();
      break;
    case kPageSize:
      setpagesize();
      break;
    default:
      break;
  }
  return 0;
}

// Returns an open handle that the caller must close or hand to writereport, or -1 after a
// cancelled prompt, an empty answer or a failed open, which has then been reported. The answer
// passes through recordbuffer, so its former contents are lost.
int opentemplate(const char* hint, bool forreport) {
  if (!prompt("Template", hint, recordbuffer, nullptr)) return -1;
  if (recordbuffer[0] == '\n') return -1;
  char title[kTitleMax + 1];
  getfield(recordbuffer, 0, kTitleMax, title);
  char name[kFileNameMax];
  dbfilename(name, title, kTemplateExt);
  // A report only reads the template, so read access is enough for it; the editor writes back
  // through the same handle.
  int handle = fileopen(name, (forreport ? kOpenRead : kOpenUpdate) | kOpenRegular);
  if (handle < 0) {
    openerror(handle);
    return -1;
  }
  return handle;
}

// Edits the block in place in recordbuffer and writes it back whole. Esc is the way out of the
// form and leads to the write as well, so there is no leaving without saving. The handle must
// allow reading and writing, and stays open for the caller to close.
int edittemplate(int handle) {
  setattr(screenattr);
  clearscreen();
  if (widelayout())
    msgbox(2, 20, Lines(kLegendWide), helpframeattr, helptextattr);
  else
    msgbox(-1, screenrows - 4, Lines(kLegendNarrow), helpframeattr, helptextattr);
  if (readtemplate(handle, recordbuffer) < 0) dbfatal("edittemplate", 1);
  editform({.labels = Lines(kLineLabels), .block = recordbuffer, .exitkeys = kEditorExits,
            .width = bylayout(60, 76), .x = bylayout(1, 2), .y = 1, .linemode = true});
  setattr(screenattr);
  clearscreen();
  templatelayout(recordbuffer);
  // The block was read through this same handle, so the position goes back to 0 for the write to
  // replace it rather than land behind it.
  if (fileseek(handle, 0) != 0 || filewrite(handle, recordbuffer, kBlockSize) != kBlockSize)
    dbfatal("edittemplate", 2);
  return 0;
}

int newtemplate() {
  char title[kNameBufferSize];
  if (!askfilename("Title", "Enter a title for the new template",
                   "A template with the given name already exists", kTemplateExt, title))
    return 0;
  char name[kFileNameMax];
  dbfilename(name, title, kTemplateExt);
  int handle = fileopen(name, kOpenCreate | kOpenRegular);
  if (handle < 0) {
    openerror(handle);
    return 0;
  }
  // A full block of empty lines goes to disk first, so that edittemplate has a template to read.
  emptyrecord(recordbuffer, kTemplateLines);
  if (filewrite(handle, recordbuffer, kBlockSize) != kBlockSize) {
    fileclose(handle);
    dbfatal("newtemplate", handle);
  }
  fileclose(handle);
  // Opened anew for update because edittemplate both reads and writes through its handle.
  handle = fileopen(name, kOpenUpdate | kOpenRegular);
  if (handle < 0) {
    openerror(handle);
    return 0;
  }
  edittemplate(handle);
  fileclose(handle);
  return 0;
}

// The exact name wins; another case is looked for only when it does not exist. With no match the
// name stays as formed, and the negative result of fileopen goes back for the caller to report.
int opentemplatefile(const char* title, bool forreport) {
  char name[kFileNameMax];
  dbfilename(name, title, kTemplateExt);
  char found[kFileNameMax];
  if (!fileexists(name) && findfolded(name, found, kFileNameMax)) scopy(name, found);
  return fileopen(name, (forreport ? kOpenRead : kOpenUpdate) | kOpenRegular);
}

void hotlistcommand() {
  // namebuffer carries the hot list's file name in and the chosen title out.
  scopy(namebuffer, kTemplateHotlist);
  if (!hotlist(namebuffer, listattr)) return;
  // Shown cut, like the hot list's labels, so that the centred box stays on
  // the screen; the file name is still formed from the title itself.
  char shown[kNameBufferSize];
  scopy(shown, namebuffer);
  // On 80 columns a title longer than 72 characters is cut to 72.
  if (slength(shown) > screencols - 8) shown[screencols - 8] = 0;
  msgbox(-1, 3, {"Template selected:", shown}, msgframeattr, msgtextattr);
  int choice = menu(-1, -1, 0, Lines(kChosenLabels), kChosenKeys, Lines(kChosenHints), listattr);
  if (choice < 0) return;
  int handle = opentemplatefile(namebuffer, choice == 0);
  if (handle < 0) {
    openerror(handle);
    return;
  }
  // writereport closes the template itself on every path, while edittemplate leaves it open; a
  // close after both would close the handle twice in the first case.
  if (choice == 0) {
    writereport(handle);
  } else {
    edittemplate(handle);
    fileclose(handle);
  }
}

void setpagesize() {
  char initial[8];
  scopy(initial, numstr(pagesize, 1, ' '));
  if (!prompt("Page size", "Enter the number of lines per page", recordbuffer, initial)) return;
  if (recordbuffer[0] == '\n') return;
  char answer[10];
  getfield(recordbuffer, 0, 9, answer);
  int value = pagesizeanswer(answer);
  // This also catches the -1 of pagesizeanswer. 1 and 255 are accepted, 0 and 256 refused, so the
  // cast below loses nothing.
  if (value < 1 || value > 255) {
    errorbox("Page size out of range");
    return;
  }
  pagesize = static_cast<uint8_t>(value);
}

}  // namespace kimo
