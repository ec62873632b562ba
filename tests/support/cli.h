// Runs a program (the real kimo binary) as a child process in the current
// folder: its arguments, what it reads on standard input, its environment
// beside the test's own, and what it wrote and how it ended.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/osfiles.h"

namespace kimo::testing {

struct ChildRun {
  int status = -1;     // exit status; 128 + N when killed by signal N
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error
};

// binary with args; input goes to its standard input (then closed); env
// holds NAME=value settings on top of the test's environment, in which
// LANG and LC_ALL are "C" unless env sets them.
ChildRun runchild(const std::string& binary, const std::vector<std::string>& args,
                  std::string_view input = {}, const std::vector<std::string>& env = {});

using CommandFaults = std::function<Fault(FileOp op, long seq, const char* name)>;

// The command line (cli/commandline.h) run in a forked child of the test,
// "kimo" and args, with the file layer's fault hook set to plan there (a
// plan may also stop the command where it stands, or send it a signal):
// the real program, in a process of its own, reachable at every file
// operation. Standard streams as for runchild; the child's environment is
// the test's. setup runs in the child first (asnobody, say); when it says
// why not, the child ends with status 126 and that on standard error.
ChildRun runcommand(const std::vector<std::string>& args, const CommandFaults& plan = {},
                    std::string_view input = {}, const std::function<std::string()>& setup = {});

// A setup for runcommand: the child's renameat2 fails with EINVAL from
// here on (a seccomp filter), as on a file system that has no
// RENAME_NOREPLACE. An empty text, or why it could not.
std::string withoutrenamenoreplace();

// A command line started in a forked child as runcommand does, which runs
// beside the test until wait: for commands that cross others. Its output
// goes to pipes that wait reads (a few kilobytes at most).
class StartedCommand {
 public:
  StartedCommand(const std::vector<std::string>& args, const CommandFaults& plan = {},
                 const std::function<std::string()>& setup = {});
  ~StartedCommand();   // waits, if wait was not called
  StartedCommand(const StartedCommand&) = delete;
  StartedCommand& operator=(const StartedCommand&) = delete;
  ChildRun wait();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool waited_ = false;
  ChildRun run_;
};

// A gate in a folder of its own (not the test's current folder): a child
// stopped at it (stop, for a fault plan) says so and waits until the test
// opens it; the test waits for a child to arrive. Each wait is for a state
// and gives up after a minute, so that a fault ends the test, not the suite.
class Gate {
 public:
  Gate();
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  // In the child: arrives and waits for the gate to open.
  void stop() const;
  // In the test: true once a child has arrived.
  bool waitarrived() const;
  void open() const;

 private:
  std::string folder_;
};

}  // namespace kimo::testing
