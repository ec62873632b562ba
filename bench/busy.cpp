// The spinning processes of the busy table, and their stop on every way out.
#include "busy.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

constexpr int kMostSpinners = 256;

// The running spinners, for the signal handler as well: written with the
// signals below blocked, read by the handler with async-signal-safe calls.
pid_t spinners[kMostSpinners];
volatile sig_atomic_t spinnercount = 0;

constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};
struct sigaction previous[sizeof kEndSignals / sizeof kEndSignals[0]];
bool handlersin = false;
bool atexitin = false;

void killspinners() {
  for (int i = 0; i < spinnercount; ++i)
    if (spinners[i] > 0) kill(spinners[i], SIGKILL);
}

// Runs once per signal (SA_RESETHAND): the spinners go, then the signal
// takes its default course (SA_NODEFER lets the raise through at once).
void onendsignal(int sig) {
  int saved = errno;
  killspinners();
  raise(sig);
  errno = saved;
}

void blockendsignals(sigset_t* old) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndSignals) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, old);
}

void installhandlers() {
  if (handlersin) return;
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i) {
    struct sigaction sa {};
    sa.sa_handler = onendsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(kEndSignals[i], &sa, &previous[i]);
    // A signal the benchmark was started to ignore (nohup, a background
    // job) stays ignored: it ends neither the benchmark nor the spinners.
    if (previous[i].sa_handler == SIG_IGN) sigaction(kEndSignals[i], &previous[i], nullptr);
  }
  handlersin = true;
}

void removehandlers() {
  if (!handlersin) return;
  for (size_t i = 0; i < sizeof kEndSignals / sizeof kEndSignals[0]; ++i)
    sigaction(kEndSignals[i], &previous[i], nullptr);
  handlersin = false;
}

void stopall() {
  sigset_t old;
  blockendsignals(&old);
  killspinners();
  for (int i = 0; i < spinnercount; ++i) {
    if (spinners[i] <= 0) continue;
    while (waitpid(spinners[i], nullptr, 0) < 0 && errno == EINTR) {
    }
    spinners[i] = 0;
  }
  spinnercount = 0;
  removehandlers();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The child: default signal actions, gone with its parent, then a loop
// until it is killed.
[[noreturn]] void spin(pid_t parent, const sigset_t& mask) {
  for (int s : kEndSignals) signal(s, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);   // the parent went before the request took hold
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  volatile unsigned long turns = 0;
  for (;;) turns = turns + 1;
}

}  // namespace

BusyMachine::BusyMachine(int processes) {
  stopall();
  if (!atexitin) {
    std::atexit(stopall);
    atexitin = true;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  sigset_t old;
  blockendsignals(&old);
  installhandlers();
  pid_t parent = getpid();
  for (int i = 0; i < processes && spinnercount < kMostSpinners; ++i) {
    pid_t pid = fork();
    if (pid == 0) spin(parent, old);
    if (pid < 0) break;
    spinners[spinnercount] = pid;
    spinnercount = spinnercount + 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

BusyMachine::~BusyMachine() { stopall(); }

void BusyMachine::stop() { stopall(); }

int BusyMachine::count() const { return spinnercount; }

int othercores() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 1 ? static_cast<int>(n - 1) : 1;
}

}  // namespace bench
