// Reports through the machine's real print spooler: the program on the test
// screen prints to "LPT1" and "PRN" with the real `lp`, and a CUPS raw queue
// whose device is a network printer on the loopback (a listener in this
// test) receives the bytes. Also: `lp` missing from PATH, and a spooler with
// no default printer.
//
// The CUPS tests need a running scheduler on this machine (.ci/run installs
// CUPS and starts cupsd when it runs as root) and skip with a message when
// there is none. Each test adds its own queue under a name of its own and
// removes it at the end. The queue is made the default printer for this
// process alone, through LPDEST: ctest runs the test cases in parallel
// processes, and a server-wide default (lpadmin -d, or lpoptions -d, which
// as root writes the system-wide lpoptions file) would be seen by all of
// them and would stay changed on the machine if a test died before
// restoring it. `lp`, which the program runs without -d for "LPT1" and
// "PRN", takes LPDEST as the default destination before anything else.
// No test prints to a queue it did not make.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/tags.h"
#include "report/output.h"
#include "report/template.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;
using Clock = std::chrono::steady_clock;

constexpr const char* kNoDevice = "The specified device does not respond";
constexpr const char* kDeviceGone = "The output device does not respond anymore";

// How long the spooler may take to hand a job to the printer, and how long
// a command of the CUPS client may run.
constexpr auto kJobWait = std::chrono::seconds(60);
constexpr auto kCommandWait = std::chrono::seconds(30);

// The scheduler's local socket; a client with no configuration talks to it.
constexpr const char* kLocalScheduler = "/run/cups/cups.sock";

// ---- the report ------------------------------------------------------------

// A template file: the lines, empty lines up to 16, "-" filler, a final LF.
std::string templateblock(const std::vector<std::string>& lines) {
  std::string t;
  for (size_t i = 0; i < kTemplateLines; ++i) t += (i < lines.size() ? lines[i] : "") + "\n";
  t.resize(kStatusOffset, '-');
  return t + "-\n";
}

// The number of a record in its key: 1 is "001".
std::string number(int i) {
  std::string n = std::to_string(i);
  return std::string(3 - n.size(), '0') + n;
}

// Records r001/p001, r002/p002, ... in key order.
std::vector<Fields> numbered(int n) {
  std::vector<Fields> out;
  for (int i = 1; i <= n; ++i) out.push_back({"r" + number(i), "p" + number(i)});
  return out;
}

// A record rendered through "%1\n%2\n".
std::string nameandphone(int i) { return "r" + number(i) + "\n" + "p" + number(i) + "\n"; }

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// "Cards" with the records, opened, every record tagged, and a report of
// the template "rep" through writereport(-1) with the keys of the script.
RunResult report(const std::string& script, int records, int pagesize) {
  writedatabase("Cards", {"Name", "Phone"}, numbered(records));
  return runwith(script, [&] {
    ASSERT_GE(dbopen("Cards"), 0);
    for (int p = 1; p <= records; ++p) settag(p, true);
    kimo::pagesize = pagesize;
    writereport(-1);
  });
}

// The keys of a report of "rep" to the device; an empty name takes the
// device the prompt offers.
std::string todevice(const std::string& device) {
  if (device.empty()) return R"("rep" Enter p Enter)";
  return R"("rep" Enter p ^U ")" + device + "\" Enter";
}

// The centred one-line error box puts its text on row 12.
std::string errorline(const char* message) {
  int len = static_cast<int>(std::strlen(message));
  return text(80 / 2 - 1 - (len + 6) / 2 + 3, 12, len);
}
bool shows(const char* message) { return dump().find(message) != std::string::npos; }

class SpoolerTest : public ::testing::Test {
 protected:
  TempDir dir;

  void TearDown() override {
    resetfilehooks();
    if (db.dbfile >= 0) fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }
};

// ---- the environment of the test's own process -----------------------------

// Sets and unsets environment variables for the object's life.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    keep(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    keep(name);
    unsetenv(name.c_str());
  }

 private:
  void keep(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- commands of the CUPS client --------------------------------------------

struct CommandResult {
  int status = -1;      // the exit status, or -1 when it did not exit by itself
  std::string output;   // standard output and standard error together
};

// Runs a program from its argument vector, without a shell, for at most
// kCommandWait; a command still running then is killed.
CommandResult runcommand(std::vector<std::string> args) {
  CommandResult result;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  pid_t pid;
  int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (failed) {
    ::close(out[0]);
    result.output = args[0] + ": " + std::strerror(failed);
    return result;
  }
  Clock::time_point deadline = Clock::now() + kCommandWait;
  bool late = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  if (late) {
    kill(pid, SIGKILL);
    result.output += "(" + args[0] + " did not finish in time)";
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return result;
  if (!late && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// An executable of that name in a folder of PATH.
bool onpath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  size_t at = 0;
  while (at <= folders.size()) {
    size_t end = folders.find(':', at);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(at, end - at);
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// ---- the network printer ----------------------------------------------------

// A TCP listener on 127.0.0.1 that keeps the bytes of its first connection:
// the printer behind a raw queue, as the spooler's socket backend reaches it.
class NetworkPrinter {
 public:
  NetworkPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), len) != 0 ||
        ::listen(fd_, 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) != 0)
      return;
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { receive(Clock::now() + kJobWait); });
  }
  NetworkPrinter(const NetworkPrinter&) = delete;
  NetworkPrinter& operator=(const NetworkPrinter&) = delete;
  ~NetworkPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

  // Waits for the first job to end (the backend closes its side of the
  // connection), at most kJobWait from the printer's start. complete()
  // tells whether it ended or the wait ran out.
  const std::string& job() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }
  bool complete() const { return complete_; }

 private:
  // Short polls against the deadline, so that the destructor can stop it.
  void receive(Clock::time_point deadline) {
    int conn = -1;
    while (conn < 0 && !stop_ && Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (conn < 0) return;
    char buf[4096];
    while (!stop_ && Clock::now() < deadline) {
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        complete_ = n == 0;
        break;
      }
      bytes_.append(buf, static_cast<size_t>(n));
    }
    // Closing our side lets the backend, which waits for it, end the job.
    ::close(conn);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string bytes_;
  bool complete_ = false;
  std::thread thread_;
};

// ---- the spooler ---------------------------------------------------------------

// A raw queue of this test whose device is the network printer on the
// port; removed, with any job left in it, when the object goes.
class TestQueue {
 public:
  explicit TestQueue(int port) : name_(uniquename()) {
    std::vector<std::string> add = {"lpadmin", "-p", name_, "-E", "-v",
                                    "socket://127.0.0.1:" + std::to_string(port),
                                    // a job that cannot reach the listener is dropped, not retried
                                    "-o", "printer-error-policy=abort-job"};
    // "-m raw" names a raw queue; a CUPS that has dropped raw queues by name
    // still takes a queue without a driver as one.
    std::vector<std::string> raw = add;
    raw.insert(raw.end(), {"-m", "raw"});
    CommandResult r = runcommand(raw);
    if (r.status != 0) r = runcommand(add);
    added_ = r.status == 0;
    error_ = r.output;
  }
  TestQueue(const TestQueue&) = delete;
  TestQueue& operator=(const TestQueue&) = delete;
  ~TestQueue() {
    if (added_) runcommand({"lpadmin", "-x", name_});
  }
  bool added() const { return added_; }
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }
  // Every job the queue has had, ended or not, one line each.
  std::string jobs() const { return runcommand({"lpstat", "-W", "all", "-o", name_}).output; }

 private:
  static std::string uniquename() {
    static int count = 0;
    return "kimo-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  }
  std::string name_;
  bool added_ = false;
  std::string error_;
};

// The machine's CUPS scheduler for the test, reached on the local socket
// alone, with no default printer from the environment or the user's files.
class RealSpoolerTest : public SpoolerTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"lp", "lpadmin", "lpstat"})
      if (!onpath(tool))
        GTEST_SKIP() << "no `" << tool << "` on PATH: the CUPS tests need cups and cups-client "
                     << "installed and cupsd running (.ci/run sets them up when run as root)";
    struct stat s {};
    env_.set("CUPS_SERVER", ::stat(kLocalScheduler, &s) == 0 && S_ISSOCK(s.st_mode)
                                ? kLocalScheduler : "localhost");
    env_.set("HOME", dir.path());   // no lpoptions of the user's
    env_.unset("LPDEST");
    env_.unset("PRINTER");
    // lpstat -r ends with status 0 either way and says which.
    CommandResult r = runcommand({"lpstat", "-r"});
    if (r.status != 0 || r.output.find("scheduler is running") == std::string::npos)
      GTEST_SKIP() << "no CUPS scheduler answers on " << std::getenv("CUPS_SERVER")
                   << " (start cupsd; .ci/run does when run as root): " << r.output;
  }

  // A queue of this test on the printer; skips when the spooler will not
  // have it (a user who is not its administrator, no socket backend).
  void addqueue(std::optional<TestQueue>& queue, const NetworkPrinter& printer) {
    ASSERT_GT(printer.port(), 0) << "no listener on the loopback";
    queue.emplace(printer.port());
    if (!queue->added())
      GTEST_SKIP() << "CUPS did not add the test queue (lpadmin -p ... -v socket://...): "
                   << queue->error();
  }

  ScopedEnv env_;
};

// ---- the tests ----------------------------------------------------------------

TEST_F(RealSpoolerTest, ReportReachesTheDefaultPrinterWithItsFormFeeds) {
  struct PrintCase {
    const char* name;
    std::string device;    // typed at the prompt; empty takes the offered "LPT1"
    int records;
    std::vector<std::string> lines;
    int pagesize;
    std::string (*rendered)(int record);
    std::vector<int> feedsbefore;      // records preceded by a form feed
  };
  const PrintCase cases[] = {
      {"the device offered, LPT1", "", 3, {"%1\\n%2\\n"}, 2, nameandphone, {2, 3}},
      {"PRN in lower case", "prn", 3, {"%1\\n%2\\n"}, 4, nameandphone, {3}},
      // More than a pipe holds: the program goes on writing while lp reads.
      {"a long report to Lpt1", "Lpt1", 120, {"%1 %2\\n", repeat("\\99=", 8) + "\\n"}, 59,
       [](int i) { return "r" + number(i) + " p" + number(i) + "\n" + repeat("=", 792) + "\n"; },
       {30, 59, 88, 117}},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    NetworkPrinter printer;
    std::optional<TestQueue> queue;
    addqueue(queue, printer);
    if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
    ScopedEnv lpdest;
    lpdest.set("LPDEST", queue->name());
    writefile("rep.tp", templateblock(c.lines));

    RunResult r = report(todevice(c.device), c.records, c.pagesize);
    EXPECT_FALSE(r.ended);
    EXPECT_FALSE(r.scriptdone) << dump();
    EXPECT_EQ(r.keysleft, 0u);
    bool refused = shows(kDeviceGone) || shows(kNoDevice);
    EXPECT_FALSE(refused) << dump();
    if (refused || r.ended) continue;   // no job to wait for

    std::string expected;
    size_t feed = 0;
    for (int i = 1; i <= c.records; ++i) {
      if (feed < c.feedsbefore.size() && c.feedsbefore[feed] == i) {
        expected += '\f';
        ++feed;
      }
      expected += c.rendered(i);
    }
    expected += '\f';
    const std::string& got = printer.job();
    EXPECT_TRUE(printer.complete()) << "the job did not end within the wait; " << got.size()
                                    << " bytes came";
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the printer received:\n" << got.substr(0, 400);
    EXPECT_FALSE(exists(c.device.empty() ? "LPT1" : c.device));
  }
}

TEST_F(RealSpoolerTest, WithoutADefaultPrinterTheReportIsNotShownAsDone) {
  // An lpoptions file of the machine may still name a default printer: the
  // test will not print on it.
  CommandResult d = runcommand({"lpstat", "-d"});
  if (d.output.find("no system default destination") == std::string::npos)
    GTEST_SKIP() << "this machine has a default printer, which the test will not use: " << d.output;
  // A printer that is not the default: lp must not fall back on it.
  NetworkPrinter printer;
  std::optional<TestQueue> queue;
  addqueue(queue, printer);
  if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
  writefile("rep.tp", templateblock({"%1\\n"}));
  for (const char* device : {"LPT1", "PRN"}) {
    SCOPED_TRACE(device);
    RunResult r = report(todevice(device) + " Esc", 2, 59);
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(r.keysleft, 0u);
    EXPECT_EQ(errorline(kDeviceGone), kDeviceGone) << dump();
    EXPECT_FALSE(exists(device));
  }
  EXPECT_EQ(queue->jobs(), "");
}

// Needs no spooler: with the spooler installed or not, a PATH on which no
// `lp` can be run makes the printer names devices that do not respond.
TEST_F(SpoolerTest, LpThatCannotBeRunIsADeviceThatDoesNotRespond) {
  struct MissingCase {
    const char* name;
    void (*prepare)();   // fills the folder "bin", the whole PATH
  };
  const MissingCase cases[] = {
      {"no lp on PATH", [] {}},
      {"an lp that is not executable", [] { writefile("bin/lp", "#!/bin/sh\ncat >lp.out\n"); }},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir casedir;
    ASSERT_EQ(mkdir("bin", 0700), 0);
    c.prepare();
    writefile("rep.tp", templateblock({"%1\\n"}));
    ScopedEnv env;
    env.set("PATH", casedir.path() + "/bin");
    for (const char* device : {"LPT1", "prn"}) {
      SCOPED_TRACE(device);
      RunResult r = report(todevice(device) + " Esc", 2, 59);
      EXPECT_FALSE(r.ended);
      EXPECT_EQ(r.keysleft, 0u);
      EXPECT_EQ(errorline(kNoDevice), kNoDevice) << dump();
      EXPECT_FALSE(shows("Writing report")) << dump();
      EXPECT_FALSE(exists(device));
      EXPECT_FALSE(exists("lp.out"));
    }
  }
}

}  // namespace
}  // namespace kimo
