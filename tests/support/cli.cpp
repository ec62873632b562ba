// A child process with its three standard streams on pipes.
#include "tests/support/cli.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kimo::testing {

// Starts the binary on three pipes and serves them from one poll loop, feeding input while
// collecting both outputs, so that a child filling one stream is not left waiting on another. The
// loop ends when both outputs are closed, and only then is the child reaped. If a pipe cannot be
// made, status stays -1.
ChildRun runchild(const std::string& binary, const std::vector<std::string>& args,
                  std::string_view input, const std::vector<std::string>& env) {
  ChildRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep its own copy of the input's write end, or it would never see the end
    // of its standard input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("KIMO_CHARSET");
    // putenv keeps the pointer it is given, hence the copy. Coming after the settings above, env
    // can override them.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails; 127 is also the shell's status for a command not found.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is written as the child reads, while its output is taken.
  size_t sent = 0;
  if (input.empty()) close(in[1]);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  // A child may exit without reading all its input; the write then fails with an error instead of
  // killing the test process. The old handling returns after the loop.
  sigaction(SIGPIPE, &ignore, &old);
  bool inopen = !input.empty(), outopen = true, erropen = true;
  while (outopen || erropen) {
    // poll skips a negative descriptor, so a closed input no longer wakes the loop.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inopen ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[8192];
    auto take = [&](int i, int fd, std::string& to, bool& open) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) to.append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) open = false;
    };
    take(0, out[0], run.out, outopen);
    take(1, err[0], run.err, erropen);
    if (inopen && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in[1], input.data() + sent, input.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
      if (n < 0 || sent == input.size()) {
        close(in[1]);
        inopen = false;
      }
    }
  }
  if (inopen) close(in[1]);
  close(out[0]);
  close(err[0]);
  sigaction(SIGPIPE, &old, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal 9 gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace kimo::testing
