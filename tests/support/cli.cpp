// A child process with its three standard streams on pipes.
#include "tests/support/cli.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/commandline.h"

namespace kimo::testing {

namespace {

// Forks a child whose three standard streams are pipes and which runs
// inchild (never returning), feeds it the input and takes its output.
ChildRun piped(std::string_view input, const std::function<void()>& inchild) {
  // When a pipe cannot be made, the caller gets this untouched run, with status -1.
  ChildRun run;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return run;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop in[1] above all: as long as it held a write end of its own standard
    // input, it would never read end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    inchild();
    // Reached only when inchild returns, as after an execv that failed; 127 is also what a shell
    // gives for a command it cannot find.
    _exit(127);
  }
  // The parent's copies of the child's ends have to go, or the reads from out[0] and err[0] would
  // never come to end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is written as the child reads, while its output is taken.
  size_t sent = 0;
  // With no input the child finds its standard input at end of file from the start.
  if (input.empty()) close(in[1]);
  // A child may end without reading its input. With SIGPIPE ignored, the write then fails with
  // EPIPE instead of ending the test; the former handling is put back after the loop.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  bool inopen = !input.empty(), outopen = true, erropen = true;
  // Runs until both outputs have ended, whether or not the input was all taken, since the child is
  // free to leave some unread.
  while (outopen || erropen) {
    // poll passes over a negative descriptor and reports no events for it, so the third entry
    // drops out once the input is closed.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inopen ? in[1] : -1, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[8192];
    auto take = [&](int i, int fd, std::string& to, bool& open) {
      // A hang-up counts as readable, because bytes may still be in the pipe; only a read of 0, or
      // an error other than EINTR, closes the stream.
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
      // All sent or no reader left: closing gives the child its end of file.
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
  // A child killed by SIGKILL, signal 9, gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

ChildRun runchild(const std::string& binary, const std::vector<std::string>& args,
                  std::string_view input, const std::vector<std::string>& env) {
  return piped(input, [&] {
    // Set before the loop over env, so that a LANG or LC_ALL given there wins.
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    unsetenv("KIMO_CHARSET");
    // putenv keeps the pointer it is given, so each setting gets a copy that stays valid until
    // execv replaces the process.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
  });
}

ChildRun runcommand(const std::vector<std::string>& args, const CommandFaults& plan, std::string_view input,
                    const std::function<std::string()>& setup) {
  return piped(input, [&] {
    if (setup) {
      std::string why = setup();
      if (!why.empty()) {
        std::fprintf(stderr, "%s", why.c_str());
        std::fflush(nullptr);
        _exit(126);
      }
    }
    // Comes before the plan is set: the fork has copied the test's file layer state, and the
    // command is to run under plan alone.
    resetfilehooks();
    filefault = plan;
    // argv points into these strings, so words must be complete before the pointers are taken and
    // must outlive the call.
    std::vector<std::string> words = {"kimo"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = runcommandline(static_cast<int>(words.size()), argv.data());
    std::fflush(nullptr);
    // No destructors, no leak report of the parent's copy: the child only ran.
    _exit(status);
  });
}

StartedCommand::StartedCommand(const std::vector<std::string>& args, const CommandFaults& plan,
                               const std::function<std::string()>& setup) {
  int out[2], err[2];
  // pid_ is still -1 here, and wait then returns at once with status -1.
  if (pipe(out) != 0 || pipe(err) != 0) return;
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // The command has no input to wait for: reading /dev/null gives end of file.
    int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {nothing, out[0], out[1], err[0], err[1]}) close(fd);
    if (setup) {
      std::string why = setup();
      if (!why.empty()) {
        std::fprintf(stderr, "%s", why.c_str());
        std::fflush(nullptr);
        _exit(126);
      }
    }
    resetfilehooks();
    filefault = plan;
    std::vector<std::string> words = {"kimo"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int status = runcommandline(static_cast<int>(words.size()), argv.data());
    std::fflush(nullptr);
    _exit(status);
  }
  // If the test kept these write ends, the drain in wait would never see end of file.
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
}

ChildRun StartedCommand::wait() {
  // A second call, such as the destructor's after an explicit wait, returns the stored result; the
  // descriptors are closed and the child is reaped by then.
  if (waited_ || pid_ <= 0) return run_;
  waited_ = true;
  auto drain = [](int fd, std::string& to) {
    char buffer[8192];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      to.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
  };
  // Standard output is read to its end before standard error is looked at, so what goes to
  // standard error meanwhile has to fit in its pipe. The limit given for the class comes from
  // this.
  drain(out_, run_.out);
  drain(err_, run_.err);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run_;
}

StartedCommand::~StartedCommand() { wait(); }

std::string withoutrenamenoreplace() {
#ifdef __NR_renameat2
  // Loads the system call number and compares it: for renameat2 the jump is 0 and the next line
  // returns EINVAL, for others it is 1 and lands on the allow. A filter cannot be taken off again,
  // so this belongs in a child and not in the test process.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without this flag the kernel lets only a privileged process install a filter.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("no_new_privs: ") + std::strerror(errno);
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    return std::string("seccomp: ") + std::strerror(errno);
  return {};
#else
  return "no renameat2 on this system";
#endif
}

namespace {

constexpr auto kGateWait = std::chrono::seconds(60);

bool there(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// Looks once a millisecond until the file is there. False means that kGateWait has passed without
// it.
bool waitfor(const std::string& name) {
  auto until = std::chrono::steady_clock::now() + kGateWait;
  while (!there(name)) {
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(1000);
  }
  return true;
}

// The file's existence is the whole message, so nothing is written, and touching it twice does no
// harm.
void touch(const std::string& name) {
  int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace

Gate::Gate() {
  char folder[] = "/tmp/kimo-gate.XXXXXX";
  if (mkdtemp(folder)) folder_ = folder;
}

// rmdir removes only an empty folder, so both marks go first; one that was never made just makes
// its unlink fail.
Gate::~Gate() {
  if (folder_.empty()) return;
  unlink((folder_ + "/arrived").c_str());
  unlink((folder_ + "/open").c_str());
  rmdir(folder_.c_str());
}

// Arrival is marked before the wait, or a test that opens the gate only after waitarrived would
// wait for nothing. Both marks stay until the destructor, so an opened gate lets later arrivals
// straight through.
void Gate::stop() const {
  touch(folder_ + "/arrived");
  waitfor(folder_ + "/open");
}

bool Gate::waitarrived() const { return waitfor(folder_ + "/arrived"); }

void Gate::open() const { touch(folder_ + "/open"); }

}  // namespace kimo::testing
