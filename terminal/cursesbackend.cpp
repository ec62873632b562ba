// The real backend: the cell grid on a terminal through ncursesw, key
// sequences turned into the program's key codes, and the terminal kept sane
// on every way out. This file starts and stops the terminal and answers the
// backend's calls; output, keys and signals have files of their own.
#include "terminal/cursesbackend.h"

#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "terminal/cursesstate.h"   // last: brings in curses.h
#include <term.h>
// term.h names every terminal capability as a macro; "bell" would take the
// place of the backend's call of that name.
#undef bell

namespace kimo {

namespace curses {

Terminal tty;

}  // namespace curses

using namespace curses;

const char* terminalproblem() {
  static char message[200];
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "needs a terminal for its input and output";
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    const char* type = std::getenv("TERM");
    if (type == nullptr || *type == 0) return "needs the terminal type in TERM";
    std::snprintf(message, sizeof message, "does not know the terminal type \"%s\"", type);
    return message;
  }
  // Every screen is drawn by moving the cursor to its cells: a terminal
  // without cursor addressing (TERM=dumb) would show nothing usable.
  char cup[] = "cup";
  const char* address = tigetstr(cup);
  bool addressable = address != nullptr && address != reinterpret_cast<char*>(-1) && *address;
  del_curterm(cur_term);
  if (!addressable) {
    const char* type = std::getenv("TERM");
    std::snprintf(message, sizeof message, "the terminal \"%s\" cannot move the cursor", type ? type : "");
    return message;
  }
  return nullptr;
}

void CursesBackend::start() {
  if (tty.active) return;
  std::setlocale(LC_ALL, "");
  tty.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  tty.widekeys = MB_CUR_MAX > 1;
  haveshellmodes = tcgetattr(STDOUT_FILENO, &shellmodes) == 0;
  tty.erasechar = haveshellmodes && shellmodes.c_cc[VERASE] != _POSIX_VDISABLE
                     ? shellmodes.c_cc[VERASE]
                     : 127;
  // Our handlers go in before curses starts, so that curses leaves these
  // signals to us.
  installhandlers();
  sigset_t block = flagsignals();
  sigprocmask(SIG_BLOCK, &block, &tty.oldmask);
  static bool exithook = false;
  if (!exithook) exithook = std::atexit(onexit) == 0;

  openiocount();
  OutputCount counting;
  tty.term = newterm(nullptr, stdout, stdin);
  if (tty.term == nullptr) {
    // terminalproblem() was asked first; without a terminal there is nothing
    // to show on, and the program runs blind to its end.
    sigprocmask(SIG_SETMASK, &tty.oldmask, nullptr);
    removehandlers();
    closeiocount();
    return;
  }
  set_term(tty.term);
  // LINES and COLUMNS left in the environment by a shell may be stale; the
  // window's own size counts.
  updatesize();
  set_escdelay(25);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  const char* nocolour = std::getenv("NO_COLOR");
  tty.mono = !has_colors() || (nocolour && *nocolour);
  if (!tty.mono && start_color() != OK) tty.mono = true;
  tty.brightcolours = !tty.mono && COLORS >= 16;
  std::memset(tty.pairs, 0, sizeof tty.pairs);
  tty.nextpair = 1;
  for (Rendition& r : tty.renditions) r.known = false;
  definekeys();
  const char* kbs = tigetstr("kbs");
  tty.kbsbyte = kbs && kbs != reinterpret_cast<char*>(-1) && kbs[0] && !kbs[1]
                    ? static_cast<unsigned char>(kbs[0])
                    : -1;
  makeplans();
  preparerestore();
  for (auto& row : tty.shown.cells)
    for (auto& cell : row) cell = {' ', 0x07};
  tty.shown.cursorx = tty.shown.cursory = 0;
  tty.latest = tty.shown;
  tty.shownvalid = false;
  tty.notice = false;
  tty.resized = false;
  tty.keys.clear();
  tty.goneanswers = 0;
  tty.hungup = false;
  gotresize = 0;
  gotstop = 0;
  gotcont = 0;
  tty.active = true;
  restorepending = 1;
}

void CursesBackend::stop() {
  if (!tty.active) return;
  tty.active = false;
  {
    OutputCount counting;
    endwin();
  }
  restorepending = 0;
  delscreen(tty.term);
  tty.term = nullptr;
  removehandlers();
  sigprocmask(SIG_SETMASK, &tty.oldmask, nullptr);
  closeiocount();
}

void CursesBackend::present(const Screen& grid) {
  if (!tty.active) return;
  OutputCount counting;
  keepgrid(grid);
  handlesignals();
  paint();
}

bool CursesBackend::keywaiting() {
  if (!tty.active) return false;
  if (!tty.keys.empty() && !tty.notice) return true;
  // Long runs ask once per record; looking at the terminal costs system
  // calls, so it is looked at no more often than a key could matter (Esc
  // is seen within a few milliseconds), and a poll in between only reads
  // the clock (no system call).
  auto now = pollclock();
  if (now - tty.lastpoll < kPollInterval) return false;
  tty.lastpoll = now;
  OutputCount counting;
  letsignalsin();
  std::optional<Key> k = nextkey(false);
  if (k) tty.keys.push_front(*k);
  return k.has_value();
}

Key CursesBackend::readkey() {
  if (!tty.active) return kEsc;
  OutputCount counting;
  return *nextkey(true);
}

WindowSize CursesBackend::windowsize() {
  if (!tty.active) return {kScreenCols, kScreenRows};
  return {COLS, LINES};
}

void CursesBackend::bell() {
  if (!tty.active) return;
  OutputCount counting;
  beep();
}

}  // namespace kimo
