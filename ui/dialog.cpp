// Dialogs: questions, error boxes, prompts and the file-name prompt.
#include "ui/dialog.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/records.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

int errorbox(const char* text) {
  // A text wider than the layout holds (one naming a file of a long title)
  // is wrapped at its last blank that lets the first line fit.
  int room = screencols - 8;
  const char* lines[2] = {text, nullptr};
  size_t count = 1;
  char first[kBlockSize];
  if (slength(text) > room) {
    int cut = room;
    while (cut > 0 && text[cut] != ' ') --cut;
    if (cut > 0) {
      std::memcpy(first, text, static_cast<size_t>(cut));
      first[cut] = 0;
      lines[0] = first;
      lines[1] = text + cut + 1;
      count = 2;
    }
  }
  msgbox(-1, -1, Lines(lines, count), msgframeattr, msgtextattr);
  showhint(hintrow(), "Press [ESC]");
  getkey();
  return 0;
}

bool readonlyrefused() {
  if (!db.dbreading) return false;
  errorbox(kReadOnly);
  return true;
}

int openerror(int code) {
  showhint(hintrow(), nullptr);
  msgbox(-1, -1, {openmessage(code), "", "Press [ESC] to continue"}, msgframeattr, msgtextattr);
  for (;;) {
    Key k = getkey();
    if (k == kEsc || k == ':') return 0;
  }
}

int choose(int x, int y, int initial, const char* question, const char* first,
           const char* second) {
  int q = slength(question);
  int r = slength(second);
  if (x < 0) x = screencols / 2 - 1 - (q + 6) / 2;
  if (y < 0) y = screenrows / 2 - 3;
  setattr(choiceframeattr);
  drawbox(x, y, x + q + 6, y + 5);
  setattr(choicetextattr);
  moveto(x + 3, y + 1);
  putcells(question, kWholeText);
  bool onfirst = initial == 0;
  auto buttons = [&](bool highlight) {
    setattr(highlight && onfirst ? choicebarattr : choicetextattr);
    moveto(x + 3, y + 3);
    putcells(first, kWholeText);
    setattr(highlight && !onfirst ? choicebarattr : choicetextattr);
    moveto(x + q + 3 - r, y + 3);
    putcells(second, kWholeText);
  };
  int result;
  for (;;) {
    buttons(true);
    moveto(x, y);
    Key k = getkey();
    if (k >= 'a' && k <= 'z') k = static_cast<Key>(k - 'a' + 'A');
    if (k == kRight || k == kLeft || k == kTab) {
      onfirst = !onfirst;
      continue;
    }
    if (k == kEsc || k == ':') {
      result = -1;
      break;
    }
    if (k == kEnter) {
      result = onfirst ? 1 : 0;
      break;
    }
    if (k == static_cast<uint8_t>(first[0])) {
      result = 1;
      break;
    }
    if (k == static_cast<uint8_t>(second[0])) {
      result = 0;
      break;
    }
  }
  buttons(false);
  return result;
}

namespace {

constexpr Key kPromptExits[] = {kEnter, kEsc, kKeyListEnd};

// The existing-file menu of askfilename, in the order of the choices below.
constexpr const char* kExistingLabels[] = {
    "  Try a different name  ",
    "Delete the existing file",
    "        Give up         ",
};
constexpr int kTryAgain = 0;
constexpr int kOverwrite = 1;

// The answer names an existing file when the title part and the extension
// can be opened for reading. A file that is there but cannot be read counts
// as there as well: the caller's create would empty it without the question.
bool fileispresent(const char* answer, const char* ext) {
  char name[kFileNameMax];
  dbfilename(name, answer, ext);
  int handle = fileopen(name, kOpenRead);
  if (handle < 0) return fileexists(name);
  fileclose(handle);
  return true;
}

// Returns the choice of the existing-file menu, or -1.
int askexisting(const char* message) {
  setattr(screenattr);
  clearscreen();
  msgbox(-1, 5, {message}, msgframeattr, msgtextattr);
  int choice = menu(-1, -1, 0, Lines(kExistingLabels), nullptr, {}, screenattr);
  setattr(screenattr);
  clearscreen();
  return choice;
}

}  // namespace

int prompt(const char* label, const char* hint, char* block, const char* initial) {
  setattr(screenattr);
  clearscreen();
  showhint(hintrow(), hint);
  emptyrecord(block, 1);
  if (initial) insertfield(block, 0, initial);
  const char* labels[] = {label};
  Key key = editform({.labels = Lines(labels), .block = block, .exitkeys = kPromptExits, .width = 60});
  return key == kEsc ? 0 : -1;
}

int askfilename(const char* label, const char* hint, const char* message, const char* ext,
                char* dest) {
  for (;;) {
    if (!prompt(label, hint, recordbuffer, nullptr)) return 0;
    if (recordbuffer[0] == '\n') return 0;
    getfield(recordbuffer, 0, 256, dest);
    if (!fileispresent(dest, ext)) return 1;
    int choice = askexisting(message);
    if (choice == kOverwrite) return 1;   // the caller's create empties the file
    if (choice != kTryAgain) return 0;
  }
}

}  // namespace kimo
