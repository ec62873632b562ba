// The tmux harness: a private server per session, a wrapper script that
// records how the program ended, and a reader for capture-pane's output.
#include "tests/support/tmux.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kimo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Makes one shell word of any text. A quote inside closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. An empty text becomes '', so it still counts as an
// argument.
std::string quote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs a program with arguments (no shell) and returns its exit status;
// its standard output goes to out when given.
int run(const std::vector<std::string>& args, std::string* out) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in this order in the child: the pipe must become standard output before its
  // own descriptors are closed.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  posix_spawn_file_actions_addclose(&actions, pipefd[1]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

  // The test may itself run inside tmux: the private server must not know.
  std::vector<std::string> envstore;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0 && std::strncmp(*e, "TMUX_PANE=", 10) != 0)
      envstore.emplace_back(*e);
  std::vector<char*> envp;
  // The pointers are taken only once envstore is full, since a growing vector would move its
  // strings. The same goes for argstore, a copy because argv needs writable text.
  for (std::string& e : envstore) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  std::vector<std::string> argstore(args);
  for (std::string& a : argstore) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Without this close the parent would itself hold the pipe open for writing, and the loop below
  // would never see its end.
  close(pipefd[1]);
  std::string output;
  char buf[4096];
  // The output is read to its end before waitpid; a child with more output than the pipe holds
  // would otherwise block for good.
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  // When nothing was spawned pid is not set, so there is no child to wait for.
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out) *out = std::move(output);
  // A child ended by a signal counts as -1, like one that could not start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A missing file reads as empty, which the callers take as "not written yet".
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The line-drawing letters tmux keeps for a program that uses the
// alternate character set, as the characters a user sees.
const char* acsglyph(char c) {
  // Null means that the letter has no entry here, and parse then keeps the letter itself.
  switch (c) {
    case 'j': return "\u2518";
    case 'k': return "\u2510";
    case 'l': return "\u250C";
    case 'm': return "\u2514";
    case 'n': return "\u253C";
    case 'q': return "\u2500";
    case 't': return "\u251C";
    case 'u': return "\u2524";
    case 'v': return "\u2534";
    case 'w': return "\u252C";
    case 'x': return "\u2502";
    case 'a': return "\u2592";
    case '0': return "\u2588";
    case '`': return "\u25C6";
    case 'f': return "\u00B0";
    case 'g': return "\u00B1";
    case '~': return "\u00B7";
    case 'y': return "\u2264";
    case 'z': return "\u2265";
    case '{': return "\u03C0";
    case '}': return "\u00A3";
    default: return nullptr;
  }
}

// Applies one SGR sequence's parameters to the running attributes.
void applysgr(const std::string& params, TermCell& a) {
  std::vector<int> p;
  std::string num;
  // The added ";" closes the last number, so "1;31" gives 1 and 31. Empty parameters give a single
  // 0, which makes a bare ESC [ m a full reset.
  for (char c : params + ";") {
    if (c == ';' || c == ':') {
      p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
      num.clear();
    } else {
      num += c;
    }
  }
  for (size_t i = 0; i < p.size(); ++i) {
    int v = p[i];
    if (v == 0) {
      // -1 stands for the terminal's default colour.
      a.fg = a.bg = -1;
      a.bold = a.reverse = false;
    } else if (v == 1) a.bold = true;
    else if (v == 22) a.bold = false;
    else if (v == 7) a.reverse = true;
    else if (v == 27) a.reverse = false;
    else if (v >= 30 && v <= 37) a.fg = v - 30;
    else if (v == 39) a.fg = -1;
    else if (v >= 40 && v <= 47) a.bg = v - 40;
    else if (v == 49) a.bg = -1;
    else if (v >= 90 && v <= 97) a.fg = v - 90 + 8;
    else if (v >= 100 && v <= 107) a.bg = v - 100 + 8;
    else if (v == 38 || v == 48) {
      int colour = -1;
      // The index and its introducer are skipped together. In 38;5;1 the last 1 would otherwise be
      // read as bold.
      if (i + 2 < p.size() && p[i + 1] == 5) {
        colour = p[i + 2];
        i += 2;
      } else if (i + 1 < p.size() && p[i + 1] == 2) {
        colour = 256;   // direct colour: none of the program's
        // Skips the 2 and the three colour parts, or whatever is left when the sequence is cut
        // short.
        i += std::min<size_t>(4, p.size() - 1 - i);
      }
      (v == 38 ? a.fg : a.bg) = colour;
    }
  }
}


}  // namespace

bool TmuxSession::available() {
  std::string out;
  return run({"tmux", "-V"}, &out) == 0;
}

TmuxSession::TmuxSession(const std::string& binary, const std::string& folder,
                         const TmuxOptions& options)
    : cols_(options.cols), rows_(options.rows) {
  char templ[] = "/tmp/kimo-e2e-XXXXXX";
  // dir_ stays empty then, which the destructor and readnote test for.
  if (!mkdtemp(templ)) return;
  dir_ = templ;
  // A socket of its own gives the session a server apart from the one a user may be running.
  socket_ = dir_ + "/sock";

  // With the status line off the pane has all the rows asked for. An escape-time of 0 keeps tmux
  // from holding back an Esc to see whether more follows. The hook adds 1 to @bells, the option
  // that bells() reads.
  std::ofstream(dir_ + "/tmux.conf") << "set -g status off\n"
                                        "set -g remain-on-exit on\n"
                                        "set -g history-limit 100\n"
                                        "set -g default-terminal tmux-256color\n"
                                        "set -sg escape-time 0\n"
                                        // Every bell the pane rings is counted.
                                        "set -g @bells 0\n"
                                        "set-hook -g alert-bell "
                                        "'set -gF @bells \"#{e|+:#{@bells},1}\"'\n";

  // The variables that could change the screen are taken out first, so that a run does not depend
  // on the tester's own environment. The entries of options.env come after the settings made here
  // and so win over them; the launcher must follow all assignments, as env takes the first other
  // word as the command.
  std::string env = "env -u NO_COLOR -u LINES -u COLUMNS -u TMUX -u TMUX_PANE -u KIMO_WINDOW";
  env += " TERM=" + quote(options.term);
  if (!options.window.empty()) env += " KIMO_WINDOW=" + quote(options.window);
  env += " LANG=" + quote(options.lang) + " LC_ALL=" + quote(options.lang);
  if (options.nocolour) env += " NO_COLOR=1";
  // Sanitizer reports would vanish with the program's screen: keep them.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The tester's own options are kept in front. The reports land in the session's folder, where
  // dump finds them by their prefix.
  std::string asanopts = asan && *asan ? std::string(asan) + ":" : "";
  env += " ASAN_OPTIONS=" + quote(asanopts + "log_path=" + dir_ + "/sanitizer");
  for (const std::string& e : options.env) env += " " + quote(e);
  for (const std::string& a : options.launcher) env += " " + quote(a);
  std::string args;
  for (const std::string& a : options.args) args += " " + quote(a);

  // The wrapper runs the program as a job of a shell with job control, as a
  // user's shell would: a program stopped by SIGTSTP is continued with fg
  // once the test asks for it (continueafterstop).
  const std::string d = quote(dir_);
  // The inner sh writes its own process number and then becomes the program by exec, so the number
  // stays right as long as the launcher keeps it too. A stop shows as status 128 + SIGTSTP; both
  // flag files are removed before fg, so that the next stop can raise its flag anew. The status is
  // written under another name and moved into place last: whoever sees it can rely on the number
  // and on stty.after being complete.
  std::ofstream(dir_ + "/run.sh")
      << "#!/bin/sh\n"
      << "set -m\n"
      // Caught here, so that it is the default again in the program, and the
      // shell goes on when the program dies of it.
      << "trap : INT QUIT\n"
      << "cd " << quote(folder) << " || exit 99\n"
      << "stty -g > " << d << "/stty.before 2>/dev/null\n"
      << "sh -c 'echo $$ > \"$1\"; shift; exec \"$@\"' sh " << d << "/pid " << env << " "
      << quote(binary) << args << "\n"
      << "st=$?\n"
      << "while [ $st -eq " << 128 + SIGTSTP << " ]; do\n"
      << "  : > " << d << "/stopped\n"
      << "  while [ ! -e " << d << "/continue ]; do sleep 0.02; done\n"
      << "  rm -f " << d << "/continue " << d << "/stopped\n"
      << "  fg > /dev/null\n"
      << "  st=$?\n"
      << "done\n"
      << "echo $st > " << d << "/status.tmp\n"
      << "stty -g > " << d << "/stty.after 2>/dev/null\n"
      << "mv " << d << "/status.tmp " << d << "/status\n"
      // The shell stays, so that the pane shows the terminal as the program
      // left it (cursor, modes) rather than a dead pane.
      << "exec sleep 100000\n";

  // The session is detached, with no terminal to take a size from, so the size is given here.
  started_ = tmux({"-f", dir_ + "/tmux.conf", "new-session", "-d", "-s", "kimo", "-x",
                   std::to_string(cols_), "-y", std::to_string(rows_), "-c", folder, "--",
                   "/bin/sh", dir_ + "/run.sh"}) == 0;
  cells_.assign(static_cast<size_t>(rows_), std::vector<TermCell>(static_cast<size_t>(cols_)));
}

TmuxSession::~TmuxSession() {
  // The server goes first, as its socket and the files its shell uses are in the folder removed
  // next. The error code keeps remove_all from throwing out of a destructor.
  if (started_) tmux({"kill-server"});
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

int TmuxSession::tmux(std::vector<std::string> args, std::string* out) {
  // Each command names the socket, or it would go to the user's default server.
  args.insert(args.begin(), {"tmux", "-S", socket_});
  return run(args, out);
}

void TmuxSession::keys(std::string_view names) {
  std::vector<std::string> args{"send-keys", "-t", "kimo"};
  std::istringstream in{std::string(names)};
  // Blanks separate the names, so a blank itself has to be sent as Space or through type.
  for (std::string name; in >> name;) args.push_back(name);
  tmux(args);
}

void TmuxSession::type(std::string_view text) {
  // With -l the text is not looked up as key names: "Enter" types five letters.
  tmux({"send-keys", "-t", "kimo", "-l", std::string(text)});
}

void TmuxSession::bytes(std::string_view raw) {
  std::vector<std::string> args{"send-keys", "-t", "kimo", "-H"};
  char hex[4];
  // Unsigned, so that a byte above 7F prints as two digits and fits hex: 0xE9 gives "e9".
  for (unsigned char c : raw) {
    std::snprintf(hex, sizeof hex, "%02x", c);
    args.emplace_back(hex);
  }
  tmux(args);
}

void TmuxSession::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "kimo", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  // Taken over at once; the next parse replaces them with the size tmux reports.
  cols_ = cols;
  rows_ = rows;
}

std::string TmuxSession::snapshot() {
  std::string out;
  // Both commands go in one call, so that the cursor and size belong to the cells captured with
  // them. -e keeps the colours and -N the blanks at the line ends. parse relies on the cursor line
  // coming last.
  tmux({"capture-pane", "-p", "-e", "-N", "-t", "kimo", ";", "display-message", "-p", "-t",
        "kimo", "#{cursor_x} #{cursor_y} #{window_width} #{window_height}"},
       &out);
  return out;
}

void TmuxSession::parse(const std::string& snap) {
  // The last line holds the cursor and the window size.
  size_t end = snap.size();
  if (end && snap[end - 1] == '\n') --end;
  // For "ab\ncd\n1 0 2 2\n" this finds the line feed after "cd": the tail is "1 0 2 2", and only
  // the six bytes before it are drawn.
  size_t last = snap.rfind('\n', end ? end - 1 : 0);
  std::string tail = snap.substr(last == std::string::npos ? 0 : last + 1, end - (last + 1));
  // Preset with the old size, which stays when the snapshot is empty because tmux failed.
  int w = cols_, h = rows_;
  std::sscanf(tail.c_str(), "%d %d %d %d", &cursorx_, &cursory_, &w, &h);
  cols_ = w;
  rows_ = h;
  cells_.assign(static_cast<size_t>(rows_), std::vector<TermCell>(static_cast<size_t>(cols_)));

  // Colours and character set carry over from one line to the next; only the sequences in the text
  // change them.
  TermCell attrs;
  bool acs = false;
  int x = 0, y = 0;
  size_t stop = last == std::string::npos ? 0 : last + 1;
  for (size_t i = 0; i < stop && y < rows_;) {
    unsigned char c = static_cast<unsigned char>(snap[i]);
    if (c == '\n') {
      ++y;
      x = 0;
      ++i;
    } else if (c == 0x1B && i + 1 < stop && snap[i + 1] == '[') {
      // A byte from 0x40 to 0x7E ends the sequence. Only those ending in m matter here; the others
      // are stepped over.
      size_t j = i + 2;
      while (j < stop && !(snap[j] >= 0x40 && snap[j] <= 0x7E)) ++j;
      if (j < stop && snap[j] == 'm') applysgr(snap.substr(i + 2, j - i - 2), attrs);
      i = j + 1;
    } else if (c == 0x1B && i + 1 < stop && snap[i + 1] == ']') {
      // Such a string ends with a bell (one byte) or with ESC and a backslash (two), and none of
      // it reaches the cells.
      size_t j = i + 2;
      while (j < stop && snap[j] != 0x07 && !(snap[j] == 0x1B && j + 1 < stop && snap[j + 1] == '\\'))
        ++j;
      i = j + (j < stop && snap[j] == 0x1B ? 2 : 1);
    } else if (c == 0x0E || c == 0x0F) {
      // Shift Out turns the line-drawing set on, Shift In turns it off.
      acs = c == 0x0E;
      ++i;
    } else {
      // The lead byte tells the length in UTF-8: 0xE2 starts three bytes. The tests go from the
      // highest range down, as 0xF0 would pass the lower ones too.
      size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      std::string ch = snap.substr(i, len);
      if (acs && len == 1)
        if (const char* g = acsglyph(ch[0])) ch = g;
      if (x < cols_) {
        TermCell& cell = cells_[static_cast<size_t>(y)][static_cast<size_t>(x)];
        // The attributes are copied first because the assignment overwrites the whole cell, its
        // character included.
        cell = attrs;
        cell.ch = ch;
        cell.linedrawing = acs;
      }
      ++x;
      i += len;
    }
  }
}

// Two equal snapshots 50 ms apart count as a screen at rest; as they include the cursor, its moves
// count as changes. After three seconds the latest screen is taken anyway and the result is false.
bool TmuxSession::settle() {
  auto deadline = Clock::now() + std::chrono::seconds(3);
  std::string last = snapshot();
  for (;;) {
    sleepms(50);
    std::string now = snapshot();
    if (now == last || Clock::now() > deadline) {
      parse(now);
      return now == last;
    }
    last = now;
  }
}

bool TmuxSession::waituntil(const std::function<bool()>& check, int timeoutms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutms);
  for (;;) {
    parse(snapshot());
    // Tested before the deadline, so even a timeout of 0 gives one look. The screen may still be
    // changing when this succeeds; settle waits for rest.
    if (check()) return true;
    if (Clock::now() > deadline) return false;
    sleepms(20);
  }
}

bool TmuxSession::waitfortext(int x, int y, std::string_view want, int timeoutms) {
  int len = 0;
  // Counts characters, not bytes, by leaving out UTF-8 continuation bytes, since text takes its
  // length in cells.
  for (unsigned char c : want) len += (c & 0xC0) != 0x80;
  return waituntil([&] { return text(x, y, len) == want; }, timeoutms);
}

bool TmuxSession::waitforanywhere(std::string_view want, int timeoutms) {
  return waituntil(
      [&] {
        for (int y = 0; y < rows_; ++y)
          if (row(y).find(want) != std::string::npos) return true;
        return false;
      },
      timeoutms);
}

std::string TmuxSession::text(int x, int y, int len) const {
  std::string s;
  if (y < 0 || y >= rows_) return s;
  // Clipped to the grid: text(-2, 0, 5) gives columns 0 to 2.
  for (int i = x; i < x + len && i < cols_; ++i)
    if (i >= 0) s += cells_[static_cast<size_t>(y)][static_cast<size_t>(i)].ch;
  return s;
}

std::string TmuxSession::row(int y) const { return text(0, y, cols_); }

const TermCell& TmuxSession::cell(int x, int y) const {
  // Static, so that the reference outlives the call. A reference into the grid holds only until
  // the next parse, which rebuilds the cells.
  static const TermCell outside;
  if (x < 0 || y < 0 || x >= cols_ || y >= rows_) return outside;
  return cells_[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

std::string TmuxSession::dump() const {
  std::string s;
  for (int y = 0; y < rows_; ++y) {
    std::string r = row(y);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    s += (y < 10 ? " " : "") + std::to_string(y) + "|" + r + "\n";
  }
  s += "cursor " + std::to_string(cursorx_) + "," + std::to_string(cursory_) + "\n";
  std::string status = readnote("status");
  if (!status.empty()) s += "exit status " + status;
  std::error_code ec;
  // With the error code a folder that cannot be read gives no entries instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec))
    if (entry.path().filename().string().rfind("sanitizer", 0) == 0)
      s += "sanitizer report:\n" + slurp(entry.path().string());
  return s;
}

bool TmuxSession::waitexit(int timeoutms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutms);
  // The wrapper moves this file into place as its last step before sleeping, so the exit status
  // and terminal modes can be read from here on.
  while (!std::filesystem::exists(dir_ + "/status")) {
    if (Clock::now() > deadline) return false;
    sleepms(20);
  }
  // Brings the cells up to date with the screen the program left behind.
  settle();
  return true;
}

bool TmuxSession::waitstopped(int timeoutms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutms);
  while (!std::filesystem::exists(dir_ + "/stopped")) {
    if (Clock::now() > deadline) return false;
    sleepms(20);
  }
  settle();
  return true;
}

// The file's existence is the signal; the wrapper looks for it every 0.02 seconds and removes it.
void TmuxSession::continueafterstop() { std::ofstream(dir_ + "/continue") << ""; }

int TmuxSession::exitstatus() const {
  std::string s = readnote("status");
  // -1 means no status yet. A program killed by a signal shows as the shell reports it, 128 plus
  // the signal: 139 for signal 11.
  return s.empty() ? -1 : std::atoi(s.c_str());
}

bool TmuxSession::modesrestored() const {
  std::string before = readnote("stty.before"), after = readnote("stty.after");
  // Two empty notes would be equal too, so a missing first one counts as not restored. Ask after
  // waitexit, when the second has been written.
  return !before.empty() && before == after;
}

// 0 until the wrapper has written the number; test for it before passing it to kill, where 0 means
// the caller's own process group.
int TmuxSession::pid() const { return std::atoi(readnote("pid").c_str()); }

std::string TmuxSession::format(std::string_view fmt) {
  std::string out;
  tmux({"display-message", "-p", "-t", "kimo", std::string(fmt)}, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int TmuxSession::bells() { return std::atoi(format("#{@bells}").c_str()); }

std::string TmuxSession::readnote(const std::string& name) const {
  // Without a folder the path would start at the root directory, hence the test.
  return dir_.empty() ? std::string() : slurp(dir_ + "/" + name);
}

}  // namespace kimo::testing
