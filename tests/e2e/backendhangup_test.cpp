// The real backend as a job on a pseudo terminal that hangs up under it,
// with SIGHUP ignored: the process ends only after the session's leader, so
// that the SIGCONT the kernel sends the job when the leader exits cannot
// land in the sanitizer's leak check at the end and hold the process there.
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "terminal/cursesbackend.h"

namespace kimo {
namespace {

// What the job reports through its pipe, in the order it happens.
constexpr char kReading = 'r';   // the backend runs and waits for a key
constexpr char kGone = 'g';      // the read came back Esc and the terminal was given back
constexpr char kGotCont = 'c';   // the SIGCONT of the leader's exit arrived

int reportfd = -1;

void oncont(int) {
  if (write(reportfd, &kGotCont, 1) < 0) {
    // The test sees the report missing.
  }
}

void report(char what) {
  if (write(reportfd, &what, 1) != 1) _exit(2);
}

// The job: brought into the foreground as a job-control shell would, it
// reads a key until the terminal hangs up, gives the terminal back and ends
// through exit(), as the program does.
[[noreturn]] void job(int reportpipe) {
  reportfd = reportpipe;
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  unsetenv("NO_COLOR");
  unsetenv("LINES");
  unsetenv("COLUMNS");
  signal(SIGHUP, SIG_IGN);
  struct sigaction cont{};
  cont.sa_handler = oncont;
  sigemptyset(&cont.sa_mask);
  sigaction(SIGCONT, &cont, nullptr);
  signal(SIGTTOU, SIG_IGN);
  if (setpgid(0, 0) != 0 || tcsetpgrp(STDIN_FILENO, getpid()) != 0) _exit(3);
  signal(SIGTTOU, SIG_DFL);
  CursesBackend backend;
  backend.start();
  report(kReading);
  Key key = backend.readkey();
  backend.stop();
  if (key != kEsc) _exit(4);
  report(kGone);
  std::exit(0);
}

// The session's leader: starts the job, outlives the hang-up (SIGHUP
// ignored) and exits when the test says so.
[[noreturn]] void leader(int reportpipe, int go) {
  signal(SIGHUP, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    close(go);
    job(reportpipe);
  }
  close(reportpipe);
  char c;
  while (read(go, &c, 1) < 0 && errno == EINTR) {
  }
  _exit(pid > 0 ? 0 : 1);
}

enum class Next { report, ended, timeout };

// Waits for the job's next report (its character appended to seen), the
// end of the pipe (the job has ended) or the end of timeoutms. The
// terminal's output is drained meanwhile while it is open.
Next nextreport(int pipe, int master, std::string& seen, int timeoutms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Next::timeout;
    pollfd fds[2] = {{pipe, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, master >= 0 ? 2 : 1, static_cast<int>(left.count())) < 0) continue;
    if (master >= 0 && (fds[1].revents & POLLIN)) {
      char buf[4096];
      if (read(master, buf, sizeof buf) < 0) {
        // Nothing to drain.
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char c;
      ssize_t n = read(pipe, &c, 1);
      if (n == 1) {
        seen += c;
        return Next::report;
      }
      if (n == 0) return Next::ended;
    }
  }
}

TEST(HangUp, TheJobEndsOnlyAfterTheSessionLeader) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only a sanitizer build ends with a leak check that a SIGCONT can hold";
#else
  int self = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
  if (self < 0) GTEST_SKIP() << "the kernel has no pidfds: the backend cannot wait for the leader";
  close(self);
  int reports[2], go[2];
  ASSERT_EQ(pipe(reports), 0);
  ASSERT_EQ(pipe(go), 0);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  pid_t lead = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(lead, 0);
  if (lead == 0) {
    close(reports[0]);
    close(go[1]);
    leader(reports[1], go[0]);
  }
  close(reports[1]);
  close(go[0]);

  std::string seen;
  Next reading = nextreport(reports[0], master, seen, 20000);
  close(master);   // the terminal hangs up
  Next gone = nextreport(reports[0], -1, seen, 20000);
  // While the leader lives the job must not end: for a while nothing more
  // comes, not even the end of the pipe.
  Next whileleading = nextreport(reports[0], -1, seen, 300);
  char c = 'x';
  EXPECT_EQ(write(go[1], &c, 1), 1);
  close(go[1]);
  int status = 0;
  while (waitpid(lead, &status, 0) < 0 && errno == EINTR) {
  }
  Next cont = nextreport(reports[0], -1, seen, 20000);
  Next end = nextreport(reports[0], -1, seen, 20000);
  close(reports[0]);

  EXPECT_EQ(reading, Next::report) << "the job did not start reading keys: " << seen;
  EXPECT_EQ(gone, Next::report) << "the read did not come back from the hung-up terminal: " << seen;
  EXPECT_EQ(whileleading, Next::timeout) << "the job ended while its leader was there: " << seen;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(cont, Next::report) << "the job had ended before its leader's SIGCONT: " << seen;
  EXPECT_EQ(end, Next::ended) << "the job did not end after its leader: " << seen;
  EXPECT_EQ(seen, std::string({kReading, kGone, kGotCont}));
#endif
}

}  // namespace
}  // namespace kimo
