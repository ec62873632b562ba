// Report output: the loop over the tagged records, the device and file
// outputs, and the print spooler behind the printer device names.
#include "report/output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "db/dbfile.h"
#include "db/records.h"
#include "db/tags.h"
#include "report/reportmenu.h"
#include "report/template.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"
#include "terminal/outputfile.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

int pagesize = 59;
char outputdevice[257] = "LPT1";

namespace {

constexpr char kFormFeed = 12;
constexpr int kDeviceNameMax = 256;

constexpr const char* kProgressLine = "Writing report: ___ of ___";
constexpr int kProgressDone = 16;    // column of the first "___" within the line
constexpr int kProgressTotal = 23;   // and of the second
constexpr int kProgressRow = 5;

// The output menu, in the order of the modes below.
constexpr const char* kOutputLabels[] = {"Print  [P]", "Save   [S]"};
constexpr Key kOutputKeys[] = {'p', 's', 0};
constexpr const char* kOutputHints[] = {
    "Send the report to a printer or another device",
    "Store the report in a disk file",
};
constexpr int kPrint = 0;

struct SpoolerDevice {
  const char* name;    // upper case; typed names match in any case
  const char* queue;   // "" for the default printer
};
constexpr SpoolerDevice kSpoolerDevices[] = {
    {"LPT1", ""}, {"LPT2", "LPT2"}, {"LPT3", "LPT3"}, {"PRN", ""},
};

// Where the rendered records go. The destructor gives everything back, also
// when the program ends through the fatal error screen in the middle.
struct Output {
  int handle = -1;
  bool device = false;
  pid_t spooler = -1;          // the lp process behind handle, or -1
  bool failed = false;         // the device no longer responds (and was told so)
  bool hostbytes = false;      // records go out in the host's encoding
  // A device or the spooler: what is written goes through here, one write
  // per record.
  std::unique_ptr<GatheredWriter> writer;
  // A report file: written in large pieces under a scratch name and put in
  // place whole at the end (a failure keeps what the file held).
  OutputFile file;
  bool tofile = false;
  struct sigaction oldpipe {};
  bool pipeignored = false;

  ~Output() { finish(); }

  // A device or spooler that stops reading must show as a short write, not
  // end the program with SIGPIPE.
  void ignorepipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    pipeignored = sigaction(SIGPIPE, &ignore, &oldpipe) == 0;
  }

  // Closes the output; true when a spooler took the whole job.
  bool finish() {
    bool ok = true;
    if (handle >= 0) fileclose(handle);
    handle = -1;
    if (spooler > 0) {
      int status = 0;
      pid_t r;
      do r = waitpid(spooler, &status, 0);
      while (r < 0 && errno == EINTR);
      ok = r == spooler && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      spooler = -1;
    }
    if (pipeignored) sigaction(SIGPIPE, &oldpipe, nullptr);
    pipeignored = false;
    return ok;
  }
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameletters(const char* typed, const char* name) {
  while (*typed && upper(*typed) == *name) ++typed, ++name;
  return *typed == 0 && *name == 0;
}

void closeboth(int fds[2]) {
  ::close(fds[0]);
  ::close(fds[1]);
}

// Starts `lp` with the report on its standard input and returns the handle
// to write the report to, or -1 when lp cannot be started. The child's
// output goes to /dev/null so that nothing reaches the screen.
int startspooler(const char* queue, pid_t& pid) {
  const char* argv[] = {"lp", "-s", nullptr, nullptr, nullptr};
  if (*queue) {
    argv[2] = "-d";
    argv[3] = queue;
  }
  int data[2];
  int report[2];   // carries errno from a failed exec; closed by a good one
  if (pipe2(data, O_CLOEXEC) != 0) return -1;
  if (pipe2(report, O_CLOEXEC) != 0) {
    closeboth(data);
    return -1;
  }
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid = fork();
  if (pid == 0) {
    // The spooler starts with the signals as a program expects them: not
    // the terminal backend's blocked window and job-control signals.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(data[0], 0);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execvp("lp", const_cast<char* const*>(argv));
    int error = errno;
    ssize_t ignored = ::write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  if (devnull >= 0) ::close(devnull);
  ::close(data[0]);
  ::close(report[1]);
  if (pid < 0) {
    ::close(data[1]);
    ::close(report[0]);
    return -1;
  }
  int error = 0;
  ssize_t n;
  do n = ::read(report[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n != 0) {
    ::close(data[1]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return -1;
  }
  return data[1];
}

// Asks for the device and opens it; false when the report does not go ahead.
bool opendevice(Output& out) {
  if (!prompt("Output device", "Enter the output device name", recordbuffer, outputdevice))
    return false;
  char name[kDeviceNameMax + 1];
  getfield(recordbuffer, 0, kDeviceNameMax, name);
  msgbox(-1, -1, {"Opening output device"}, msgframeattr, msgtextattr);
  out.device = true;
  out.ignorepipe();
  if (const char* queue = spoolerqueue(name))
    out.handle = startspooler(queue, out.spooler);
  else
    out.handle = fileopen(name, kOpenUpdate);
  if (out.handle < 0) {
    errorbox("The specified device does not respond");
    return false;
  }
  return true;
}

// Asks for the report file and creates it; false when the report does not go ahead.
bool openfile(Output& out) {
  char answer[kDeviceNameMax + 1];
  if (!askfilename("File", "Enter the name of the report file",
                   "A file with the given name already exists", "", answer))
    return false;
  // The file created is the one whose existence the dialog checked, so
  // that no file is replaced without the user's consent.
  char name[kFileNameMax];
  dbfilename(name, answer, "");
  if (!out.file.open(name)) {
    errorbox("File creation failed");
    return false;
  }
  out.tofile = true;
  return true;
}

// Returns where the progress line's text starts.
TextOrigin drawprogress(int total) {
  progressframe();
  TextOrigin at = msgbox(-1, kProgressRow, {kProgressLine}, msgframeattr, msgtextattr);
  putcounter(at.x + kProgressTotal, at.y, total);
  showhint(hintrow(), "Press [ESC] to interrupt");
  return at;
}

// Output that fell short: fatal for a file, a box (once) for a device.
void outputfailed(Output& out) {
  // The output file said why when it gave up (its scratch is gone since).
  if (!out.device) dbfatal("writereport", 2, {out.tofile ? out.file.error() : errno, FileOp::write});
  if (!out.failed) errorbox("The output device does not respond anymore");
  out.failed = true;
}

// Writes count bytes; false (after handling it) when the output fell short.
bool writeout(Output& out, const char* bytes, int count) {
  if (out.tofile ? out.file.write(bytes, count) : out.writer->write(bytes, count)) return true;
  outputfailed(out);
  return false;
}

// Where the report goes once it is open: a file or the spooler takes the
// host's encoding; a character device or a FIFO the stored bytes, for a
// printer that speaks code page 437.
// A report saved to a file goes out in large pieces; one printed (a device
// name) in one write per record, so the printer sees each as it comes.
void choosebytes(Output& out) {
  if (out.tofile) {
    out.hostbytes = true;
    return;
  }
  out.hostbytes = out.spooler > 0 || !fileisdevice(out.handle);
  out.writer = std::make_unique<GatheredWriter>(out.handle, !out.device);
}

// What is gathered goes out (at the end, and after Esc); a report file
// takes its name then, however the report ended.
void flushout(Output& out) {
  if (!(out.tofile ? out.file.commit() : out.writer->flush())) outputfailed(out);
}

// One record's rendering in the bytes the output takes.
bool writerendered(Output& out, const char* bytes, int count) {
  if (!out.hostbytes) return writeout(out, bytes, count);
  std::string host = tohost(std::string_view(bytes, static_cast<size_t>(count)));
  return writeout(out, host.data(), static_cast<int>(host.size()));
}

// The tagged records through the template, in the view's order, with the
// progress line and Esc looked for before every record; a bad reference,
// an unknown field or an overflow is shown (a device that stops responding
// has said so already).
void writerecords(Output& out, const char* text, TextOrigin progress) {
  ReportSink sink{.write = [&](std::string_view bytes) {
                    return writerendered(out, bytes.data(), static_cast<int>(bytes.size()));
                  },
                  .pagesize = pagesize,
                  .formfeeds = out.device};
  ReportResult r = reportflow(
      text, Selection::taggedrecords(), db.vieworder, sink,
      [&](int done) {
        setattr(msgtextattr);
        putcounter(progress.x + kProgressDone, progress.y, done);
      },
      {.before = [](int) { return !(keywaiting() && getkey() == kEsc); }, .after = {}});
  int code = r.refusal.code;
  if (code == static_cast<int>(RenderError::badreference) ||
      code == static_cast<int>(RenderError::overflow) ||
      code == static_cast<int>(RenderError::unknownfield))
    errorbox(r.refusal.text.c_str());
}

}  // namespace

ReportResult reportflow(const char* text, const Selection& selection, const Order& order,
                        const ReportSink& sink, const std::function<void(int done)>& record,
                        const PassHooks& hooks) {
  ReportResult result;
  int pagelines = 0;
  auto failed = [&](ReportRefusal code, std::string why) {
    result.refusal = Refusal(static_cast<int>(code), std::move(why));
    return false;
  };
  forrecords(
      selection, order,
      [&](int position, const char* block) {
        if (record) record(result.records + 1);
        ++result.records;
        std::memcpy(recordbuffer, block, kBlockSize);
        int length = renderrecord(text, &result.refusal);
        if (result.refusal) return false;
        // Lines are counted on the rendered code page 437 bytes, before any
        // conversion.
        int lines = countlines(renderbuffer, length);
        if (sink.pagesize > 0 && pagelines + lines > sink.pagesize) {
          if (sink.formfeeds && !sink.write(std::string_view(&kFormFeed, 1)))
            return failed(ReportRefusal::write, "write error");
          pagelines = 0;
        }
        pagelines += lines;
        if (length == 0)
          return failed(ReportRefusal::empty, "record " + std::to_string(position) +
                                                  " renders to nothing: the report stops there");
        if (!sink.write(std::string_view(renderbuffer, static_cast<size_t>(length))))
          return failed(ReportRefusal::write, "write error");
        return true;
      },
      hooks);
  return result;
}

const char* spoolerqueue(const char* device) {
  for (const SpoolerDevice& d : kSpoolerDevices)
    if (sameletters(device, d.name)) return d.queue;
  return nullptr;
}

int writereport(int handle) {
  if (counttags() == 0) {
    errorbox("No records have been tagged for reporting");
    if (handle >= 0) fileclose(handle);
    return 0;
  }
  if (handle < 0) handle = opentemplate("Enter the name of the desired template", true);
  if (handle < 0) return 0;
  static char text[kBlockSize + 1];
  int got = readtemplate(handle, text);
  fileclose(handle);
  if (got < 0) dbfatal("writereport", 1);
  int choice = menu(-1, -1, 0, Lines(kOutputLabels), kOutputKeys, Lines(kOutputHints), listattr);
  if (choice < 0) return 0;
  Output out;
  if (!(choice == kPrint ? opendevice(out) : openfile(out))) return 0;
  choosebytes(out);
  templatetext(text);
  TextOrigin progress = drawprogress(counttags());
  writerecords(out, text, progress);
  if (out.device) writeout(out, &kFormFeed, 1);
  flushout(out);
  if (!out.finish() && !out.failed) errorbox("The output device does not respond anymore");
  return 0;
}

}  // namespace kimo
