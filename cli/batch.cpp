// The batch commands' common ground.
#include "cli/batch.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "app/startup.h"
#include "db/dbfile.h"
#include "terminal/programexit.h"
#include "terminal/scratch.h"

namespace kimo {

std::function<void()> batchundo;

namespace {

const Invocation* running = nullptr;

// A fatal I/O error in a batch command: said with what the failing file
// operation gave as its reason, undone, and the end. A second one while
// undoing ends the command at once.
[[noreturn]] void batchfatal(const char* routine, int code) {
  static bool undoing = false;
  if (undoing) throw ProgramExit{1};
  std::string where = running ? shownfile(*running, ".db") : std::string("kimo");
  complain(where, std::string(routine) + "(" + std::to_string(code) + "): " + dbreason());
  if (batchundo) {
    undoing = true;
    auto undo = std::move(batchundo);
    batchundo = nullptr;
    try {
      undo();
    } catch (const ProgramExit&) {
    }
    undoing = false;
  }
  throw ProgramExit{1};
}

// An interrupt, a termination or a hang-up ends a batch command at once,
// but not before its scratch folder and files are gone.
void endbysignal(int signal) {
  removescratch();
  _exit(128 + signal);
}

void catchendsignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    // A signal ignored from the start (nohup) stays ignored.
    if (sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction catching {};
    catching.sa_handler = endbysignal;
    sigfillset(&catching.sa_mask);
    sigaction(signal, &catching, nullptr);
  }
}

// The opening's result, and what it found to tell, said; false when it failed.
bool opened(const Invocation& call, int code) {
  std::string datafile = shownfile(call, ".db");
  for (const std::string& notice : db.opennotices) complain(datafile, notice);
  if (code >= 0) return true;
  complain(datafile, openmessage(code) + (db.openproblem.empty() ? "" : ": " + db.openproblem));
  return false;
}

}  // namespace

void startbatch(const Invocation& call) {
  resetstartupstate();
  dbmapreads(true);
  running = &call;
  batchundo = nullptr;
  fatalhandler = batchfatal;
  catchendsignals();
}

int usageerror(const std::string& command, const std::string& message) {
  std::string who = command.empty() ? "kimo" : "kimo " + command;
  std::fprintf(stderr, "kimo: %s%s\nTry '%s --help' for more information.\n",
               command.empty() ? "" : (command + ": ").c_str(), message.c_str(), who.c_str());
  return kExitUsage;
}

std::string shownfile(const Invocation& call, const char* ext) {
  char name[kFileNameMax];
  dbfilename(name, call.title.c_str(), ext);
  return call.where + name;
}

std::string shownname(const Value& file) {
  return file.value == "-" ? std::string("standard input") : file.shown;
}

bool openreading(const Invocation& call) { return opened(call, dbopenreading(call.title.c_str())); }

bool openreading(const Invocation& call, const Selection& selection) {
  // A pass over tagged records takes none here: no record is tagged yet.
  if (selection.kind == Selection::Kind::all || selection.kind == Selection::Kind::tagged) return openreading(call);
  return opened(call, dbopenkept(call.title.c_str(), [&](const char* block) { return selectsblock(selection, block); }));
}

bool openheader(const Invocation& call) { return opened(call, dbopenheader(call.title.c_str())); }

bool openchanging(const Invocation& call) {
  if (!opened(call, dbopen(call.title.c_str()))) return false;
  if (!db.dbreading) return true;
  // Said among the notices: the database cannot be written.
  dbclose();
  return false;
}

void closechanged(const Invocation& call) {
  if (dbclose(IndexFailure::refused) < 0)
    complain(shownfile(call, ".x"), "cannot be written (" + dbreason() + "): the next opening rebuilds it");
}

Selection matched(const Invocation& call) {
  if (!call.has("match")) return Selection::everyrecord();
  return Selection::holding(call.option("match").value);
}

Value outputof(const Invocation& call) { return call.option("output", Value{"-", "-"}); }

}  // namespace kimo
