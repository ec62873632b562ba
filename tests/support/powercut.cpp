// Power cuts in a forked child, and faults aimed at one operation.
#include "support/powercut.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "app/settings.h"
#include "db/dbfile.h"
#include "maint/dbmenu.h"
#include "support/driver.h"
#include "ui/palette.h"

namespace kimo::testing {

namespace {

// More operations than any command of the tests makes on its database.
constexpr long kMaxCuts = 2000;

// An operation may come without a file name; that never matches.
bool named(const char* name, const char* wanted) {
  return name && std::strcmp(name, wanted) == 0;
}

}  // namespace

std::function<Fault(FileOp, long, const char*)> faultafteropen(const char* trigger,
                                                               const FatalCase& c) {
  // The hook keeps its own armed flag and count between calls, hence mutable. The strings behind
  // trigger and c are held as pointers and must outlive it.
  return [trigger, c, armed = false, seen = 0](FileOp op, long, const char* name) mutable {
    // Arming comes before counting, so the trigger's own opening can be the first operation
    // counted when c.op is open.
    if (op == FileOp::open && named(name, trigger)) armed = true;
    if (!armed || op != c.op) return Fault::none;
    if (c.name && !named(name, c.name)) return Fault::none;
    // Only the nth match fails: with nth 2 the first passes, the second gets the fault and later
    // ones pass again.
    return ++seen == c.nth ? c.fault : Fault::none;
  };
}

bool rununtilcrash(const std::string& title, long n, const std::string& script,
                   const std::function<void()>& command) {
  pid_t pid = fork();
  if (pid == 0) {
    runwith(script, [&] {
      settings.expertmode = kOn;
    expertmode = true;
      // A separate status for a failed opening; the parent accepts only 0 and kCrashExitStatus, so
      // this shows up as a test failure.
      if (dbopen(title.c_str()) < 0) _exit(3);
      // Hooks are reset after the opening, so the cut falls among the command's operations and not
      // those of dbopen.
      resetfilehooks();
      filefault = [n](FileOp, long seq, const char*) {
        return seq == n ? Fault::crash : Fault::none;
      };
      command();
    });
    // Ends the child here, so it never returns into the parent's test code, where destructors
    // would remove the shared temporary folder. A script that runs out also ends up here, as
    // status 0.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == 0 || code == kCrashExitStatus) << "operation " << n << ": status " << code;
  return code == 0;
}

void cutateveryoperation(const char* what, const std::string& title,
                         const std::function<void()>& setup, const std::string& script,
                         const std::function<void()>& command,
                         const std::function<void(long n)>& check) {
  bool finished = false;
  for (long n = 1; !finished && n < kMaxCuts; ++n) {
    TempDir dir;
    setup();
    finished = rununtilcrash(title, n, script, command);
    // Also judges the last run, in which the command finished before its cut.
    check(n);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Fails if even the last n tried, kMaxCuts - 1, still cut the command short.
  EXPECT_TRUE(finished) << what << ": the command ran to its end";
}

}  // namespace kimo::testing
