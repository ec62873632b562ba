// Program runs in a forked child with a time limit.
#include "support/childrun.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kimo::testing {

namespace {

// The run goes back to the parent as items of "length:bytes".
void putitem(std::string& out, const std::string& item) {
  // "abc" becomes "3:abc" and an empty text "0:". As the length comes first, an item may itself
  // hold colons and line breaks.
  out += std::to_string(item.size()) + ":" + item;
}

// Reads the item that begins at at and moves at behind it. On false both at and item are as they
// were, so a stream that was cut off simply ends the reading there.
bool getitem(const std::string& in, size_t& at, std::string& item) {
  size_t colon = in.find(':', at);
  if (colon == std::string::npos) return false;
  size_t length = 0;
  try {
    length = std::stoul(in.substr(at, colon - at));
  } catch (...) {
    return false;
  }
  // The sum may equal the size: in "3:abc" the colon is at 1, and 1 + 1 + 3 gives 5, the whole
  // text.
  if (colon + 1 + length > in.size()) return false;
  item = in.substr(colon + 1, length);
  at = colon + 1 + length;
  return true;
}

void writeall(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// The items and their order are a contract with parse: the refusal, seven results, then screens up
// to the end of the stream. A new result has to go in at the same place in both.
[[noreturn]] void runchild(int fd, const WalkScript& script,
                           const std::function<std::string()>& setup, const FaultPlan& plan,
                           const std::string& title) {
  std::string out;
  std::string why = setup ? setup() : std::string();
  putitem(out, why);
  if (why.empty()) {
    WalkRun run = walk(script, plan, title);
    putitem(out, run.ended ? "1" : "0");
    putitem(out, std::to_string(run.status));
    putitem(out, run.tailused ? "1" : "0");
    putitem(out, run.stuck ? "1" : "0");
    putitem(out, run.fatal ? "1" : "0");
    putitem(out, run.fatalroutine);
    putitem(out, std::to_string(run.fatalcode));
    for (const std::string& s : run.screens) putitem(out, s);
  }
  // Nothing is sent before the walk is over, so a child killed during it hands over no results at
  // all.
  writeall(fd, out);
  ::close(fd);
  // No destructors, no leak report of the parent's copy: the child only ran.
  _exit(0);
}

void parse(const std::string& in, WalkInChild& r) {
  size_t at = 0;
  std::string item;
  // A refusal is the only item in its stream; the results then keep their defaults.
  if (!getitem(in, at, r.refused) || !r.refused.empty()) return;
  auto next = [&]() {
    // getitem leaves item alone when it fails, so without the clearing a missing item would repeat
    // the one before it.
    item.clear();
    getitem(in, at, item);
    return item;
  };
  r.ended = next() == "1";
  r.status = std::atoi(next().c_str());
  r.tailused = next() == "1";
  r.stuck = next() == "1";
  r.fatal = next() == "1";
  r.fatalroutine = next();
  r.fatalcode = std::atoi(next().c_str());
  while (getitem(in, at, item)) r.screens.push_back(item);
}

}  // namespace

bool WalkInChild::shown(const std::string& text) const {
  for (const std::string& s : screens)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// The screens are screendump's: a row per line, "NN|" in front, trailing
// blanks dropped.
std::string WalkInChild::text(size_t n, int x, int y, int len) const {
  if (n >= screens.size()) return {};
  size_t at = 0;
  // Steps over y line breaks; at becomes npos when the screen has fewer rows, and the answer is
  // then empty.
  for (int row = 0; row < y && at != std::string::npos; ++row) {
    at = screens[n].find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos) return {};
  size_t end = screens[n].find('\n', at);
  std::string line = screens[n].substr(at, end == std::string::npos ? std::string::npos : end - at);
  line = line.size() > 3 ? line.substr(3) : std::string();
  // Puts back the dropped blanks as far as they are needed: for x 10 and len 5, a row of 4
  // characters grows to 15, and the last 5 are returned.
  line.resize(static_cast<size_t>(x + len), ' ');
  return line.substr(static_cast<size_t>(x), static_cast<size_t>(len));
}

std::string WalkInChild::describe() const {
  std::string s;
  // The order counts: the results mean something only when the child finished and its setup
  // refused nothing.
  if (!finished) return "did not end in time (killed)";
  if (!refused.empty()) return "not run: " + refused;
  s += ended ? "ended with status " + std::to_string(status) : std::string("did not end");
  if (fatal) s += "; fatal screen " + fatalroutine + "(" + std::to_string(fatalcode) + ")";
  if (tailused) s += "; left through the way out";
  if (stuck) s += "; stuck";
  if (!screens.empty()) s += "; last screen:\n" + screens.back();
  return s;
}

WalkInChild walkinchild(const WalkScript& script, int seconds,
                     const std::function<std::string()>& setup, const FaultPlan& plan,
                     const std::string& title) {
  WalkInChild r;
  int pipefd[2];
  if (pipe(pipefd) != 0) {
    // Marked as finished so that describe gives the reason in refused and not a time-out.
    r.finished = true;
    r.refused = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  // Pending stdio output would be copied by the fork, and a flush in the child would then write it
  // a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    runchild(pipefd[1], script, setup, plan, title);
  }
  ::close(pipefd[1]);
  std::string in;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool eof = false;
  while (!eof && pid > 0) {
    // Worked out afresh in each round, so that neither interrupted calls nor a slow trickle of
    // output can extend the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                       std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipefd[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    char buf[65536];
    ssize_t got = ::read(pipefd[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    // End of file means that no process holds the write end any more, which is why the parent
    // closes its own copy right after the fork.
    if (got <= 0) eof = true;
    else in.append(buf, static_cast<size_t>(got));
  }
  ::close(pipefd[0]);
  if (pid > 0) {
    // Without end of file the child may still be running, and the waitpid below would wait for it
    // without limit.
    if (!eof) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file alone is not enough: a child that crashed also closes its pipe, and what it left
    // is not parsed.
    r.finished = eof && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (r.finished) parse(in, r);
  return r;
}

std::string asnobody() {
  // The groups go first, while the process is still root: after setuid it would no longer have the
  // right to change them.
  if (setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
  if (setgid(kNobody) != 0) return std::string("setgid: ") + std::strerror(errno);
  if (setuid(kNobody) != 0) return std::string("setuid: ") + std::strerror(errno);
  if (geteuid() == 0) return "still root";
  return {};
}

}  // namespace kimo::testing
