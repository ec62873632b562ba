// The curses backend's signals and ways out: the flag signals acted on
// between screen updates, the terminal restored on ending signals and
// crashes, job control, and the end of a program whose terminal has gone.
#include <poll.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "terminal/cursesstate.h"   // last: brings in curses.h

namespace kimo::curses {

// SIGWINCH, SIGTSTP and SIGCONT only set a flag; they are blocked except
// while the backend waits for input, so they are acted on between two
// complete screen updates. The ending signals and crashes restore the
// terminal at once with bytes prepared in advance, then end the process the
// way the signal would have.

volatile sig_atomic_t gotresize = 0;
volatile sig_atomic_t gotstop = 0;
volatile sig_atomic_t gotcont = 0;
volatile sig_atomic_t restorepending = 0;

struct termios shellmodes;
bool haveshellmodes = false;
bool cansuspend = false;

namespace {

char restorebytes[512];
size_t restorelength = 0;

constexpr int kFlagSignals[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousaction[NSIG];
bool handlersinstalled = false;
alignas(16) char altstack[64 * 1024];

void restorefromsignal() {
  if (!restorepending) return;
  restorepending = 0;
  if (restorelength && write(STDOUT_FILENO, restorebytes, restorelength) < 0) {
    // Nothing more can be done for a terminal that is gone.
  }
  if (haveshellmodes) tcsetattr(STDOUT_FILENO, TCSANOW, &shellmodes);
}

void onflagsignal(int sig) {
  if (sig == SIGWINCH) gotresize = 1;
  if (sig == SIGTSTP) gotstop = 1;
  if (sig == SIGCONT) gotcont = 1;
}

void onendsignal(int sig) {
  int saved = errno;
  restorefromsignal();
  // SA_RESETHAND put the default action back: deliver the signal again
  // once this handler returns.
  raise(sig);
  errno = saved;
}

void oncrash(int sig, siginfo_t* info, void*) {
  int saved = errno;
  restorefromsignal();
  sigaction(sig, &previousaction[sig], nullptr);
  // A real fault happens again when the handler returns and reaches the
  // previous handler (the sanitizer's or the default); a sent one is sent on.
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
  errno = saved;
}

#if defined(__SANITIZE_ADDRESS__)
void onsanitizerdeath() { restorefromsignal(); }
#endif

// The mask to wait with: the flag signals let in.
sigset_t waitmask() {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  for (int sig : kFlagSignals) sigdelset(&mask, sig);
  return mask;
}

// A terminfo string without its padding marks, appended to the restore bytes.
void addrestore(const char* capname) {
  char* s = tigetstr(capname);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  for (; *s; ++s) {
    if (s[0] == '$' && s[1] == '<') {
      const char* end = std::strchr(s, '>');
      if (end) {
        s = const_cast<char*>(end);
        continue;
      }
    }
    if (restorelength < sizeof restorebytes) restorebytes[restorelength++] = *s;
  }
}

}  // namespace

void installhandlers() {
  if (handlersinstalled) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t mine{};
    mine.ss_sp = altstack;
    mine.ss_size = sizeof altstack;
    sigaltstack(&mine, nullptr);
  }
  // An ending signal the program was started with ignored (nohup) stays
  // ignored, and so does SIGTSTP: a parent that ignores it for the program
  // could not continue it.
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onflagsignal;
  for (int sig : kFlagSignals) {
    sigaction(sig, nullptr, &previousaction[sig]);
    if (sig != SIGTSTP || previousaction[sig].sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
  cansuspend = previousaction[SIGTSTP].sa_handler != SIG_IGN;
  sa.sa_handler = onendsignal;
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kEndSignals) {
    sigaction(sig, nullptr, &previousaction[sig]);
    if (previousaction[sig].sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
  }
  struct sigaction crash{};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = oncrash;
  crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int sig : kCrashSignals) sigaction(sig, &crash, &previousaction[sig]);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previousaction[SIGPIPE]);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(onsanitizerdeath);
#endif
  handlersinstalled = true;
}

void removehandlers() {
  if (!handlersinstalled) return;
  for (int sig : kFlagSignals) sigaction(sig, &previousaction[sig], nullptr);
  for (int sig : kEndSignals) sigaction(sig, &previousaction[sig], nullptr);
  for (int sig : kCrashSignals) sigaction(sig, &previousaction[sig], nullptr);
  sigaction(SIGPIPE, &previousaction[SIGPIPE], nullptr);
  handlersinstalled = false;
}

sigset_t flagsignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kFlagSignals) sigaddset(&set, sig);
  return set;
}

void preparerestore() {
  restorelength = 0;
  for (const char* cap : {"sgr0", "op", "cnorm", "rmkx", "rmcup"}) addrestore(cap);
}

// ---- job control ---------------------------------------------------------------

// Suspending: the terminal is given back, the process stops, and on its
// return the screen is taken again and drawn whole. The ^Z key stops the
// whole job, as the terminal would have without raw mode (a program started
// through make or a script must not leave its parent holding the terminal);
// a SIGTSTP from outside stops only this process, the one it was sent to.
// In an orphaned process group the kernel discards the stop and the screen
// simply comes back.
void suspend(bool wholejob) {
  endwin();
  restorepending = 0;
  struct sigaction dfl{}, mine{};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  if (wholejob) kill(0, SIGTSTP);
  else raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);
  // The SIGCONT that woke us is waiting behind the mask: this resumption
  // takes care of it.
  sigset_t cont;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  struct timespec zero{0, 0};
  sigtimedwait(&cont, nullptr, &zero);
  gotcont = 0;
  restorepending = 1;
  reset_prog_mode();
  repaint();
}

void handlesignals() {
  if (gotstop) {
    gotstop = 0;
    suspend(false);
  }
  if (gotcont) {
    // Stopped and continued by someone else: the shell may have changed the
    // terminal in between.
    gotcont = 0;
    reset_prog_mode();
    repaint();
  }
  if (gotresize) {
    gotresize = 0;
    repaint();
  }
}

void letsignalsin() {
  sigset_t mask = waitmask();
  struct timespec zero{0, 0};
  ppoll(nullptr, 0, &zero, &mask);
}

// ---- a terminal that has gone ------------------------------------------------

// Waits for input or a flag signal. False when the terminal has gone: it
// is called only when curses has nothing to read, and a hung-up terminal
// reports itself readable (every read then ends at once with nothing), so
// the hang-up bits count whether or not POLLIN comes with them.
bool waitforinput() {
  struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
  sigset_t mask = waitmask();
  int n = ppoll(&pfd, 1, nullptr, &mask);
  return !(n > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)));
}

namespace {

// How many reads a terminal that has gone away is answered with Esc: enough
// for the program to leave any dialogue and end from the opening menu in
// the usual way. A program that still reads keys after that (the browser
// answers Esc with its main menu, and a given-up menu with the browser) is
// waiting for a user who is not there any more; it ends at once. Every
// record it stored is already on disk, and its index is rebuilt at the next
// opening, as after any abnormal end.
constexpr int kGoneAnswers = 100;

// A sanitizer build ends with a leak check that stops the process through
// ptrace and waits for that stop. A SIGCONT that comes before the stop is
// taken cancels it (SIGCONT discards pending stop signals), and the check
// then waits for ever. The kernel sends just such a SIGCONT, with a SIGHUP,
// to a hung-up terminal's foreground process group when the session's
// leader exits, and the leader (a shell) exits at the same hang-up that
// this program is ending over: the two ends race. So a sanitizer build
// whose terminal has gone ends only once the session's leader has ended
// (and with that sent its signals), or after five seconds when the leader
// outlives the hang-up. A program that leads its own session is sent those
// signals by the hang-up itself, not by a later exit, and does not wait.
void awaitsessionleader() {
#if defined(__SANITIZE_ADDRESS__) && defined(SYS_pidfd_open)
  constexpr auto kLeaderWait = std::chrono::seconds(5);
  pid_t leader = getsid(0);
  if (leader <= 0 || leader == getpid() || getsid(leader) != leader) return;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, leader, 0));
  if (fd < 0) return;   // gone already, or a kernel without pidfds
  auto deadline = std::chrono::steady_clock::now() + kLeaderWait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd pfd{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) >= 0 || errno != EINTR)
      break;
  }
  close(fd);
#endif
}

}  // namespace

Key terminalgone() {
  tty.hungup = true;
  if (++tty.goneanswers > kGoneAnswers) std::exit(1);
  return kEsc;
}

void onexit() {
  if (tty.active) {
    endwin();
    restorepending = 0;
  }
  if (tty.hungup) awaitsessionleader();
}

}  // namespace kimo::curses
