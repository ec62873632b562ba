// Output files: replaced only by a whole output with the old permissions and
// owner (or narrower ones), written through links, written directly to a
// FIFO or a device, refused for a folder, and every step's failure keeping
// the old file and leaving no scratch behind.
#include "terminal/outputfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/childrun.h"
#include "support/driver.h"
#include "support/powercut.h"
#include "support/smalldisk.h"

namespace kimo {
namespace {

using namespace kimo::testing;

using Names = std::vector<std::string>;

// The entries of a folder, sorted.
Names listing(const std::string& folder = ".") {
  Names names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat statof(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name.c_str(), &st), 0) << name;
  return st;
}

unsigned modeof(const std::string& name) { return statof(name).st_mode & 07777; }

// Output of more than a few gathered pieces, no two pieces alike.
std::string manybytes(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += "line " + std::to_string(i) + "\n";
  s.resize(size);
  return s;
}

// Writes bytes in pieces of a record's size, then commits.
bool writeall(OutputFile& out, const std::string& bytes, size_t piece = 10000) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    int n = static_cast<int>(std::min(piece, bytes.size() - at));
    if (!out.write(bytes.data() + at, n)) return false;
  }
  return out.commit();
}

class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(OutputFile, ANewFileGetsTheModeTheUmaskLeaves) {
  TempDir dir;
  for (mode_t mask : {022, 077, 0}) {
    Umask scope(mask);
    std::remove("out");
    OutputFile out;
    ASSERT_TRUE(out.open("out"));
    EXPECT_FALSE(out.isdevice());
    ASSERT_TRUE(writeall(out, "new\n"));
    EXPECT_EQ(readfile("out"), "new\n");
    EXPECT_EQ(modeof("out"), 0666u & ~mask) << "umask " << std::oct << mask;
    EXPECT_EQ(listing(), Names{"out"});
  }
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionsAndHoldsTheWholeNewOutput) {
  TempDir dir;
  const std::string bytes = manybytes(3 * GatheredWriter::kGatherPiece + 1234);
  struct Case {
    unsigned mode;
    mode_t mask;
  };
  for (Case c : {Case{0600, 022}, Case{0640, 022}, Case{0640, 077}, Case{0604, 0}, Case{0751, 077}}) {
    Umask scope(c.mask);
    writefile("out", "old contents\n");
    ASSERT_EQ(chmod("out", c.mode), 0);
    OutputFile out;
    ASSERT_TRUE(out.open("out"));
    ASSERT_TRUE(writeall(out, bytes));
    EXPECT_EQ(out.error(), 0);
    EXPECT_TRUE(readfile("out") == bytes) << "byte for byte";
    EXPECT_EQ(modeof("out"), c.mode) << std::oct << c.mode << " under umask " << c.mask;
    EXPECT_EQ(listing(), Names{"out"}) << "no scratch file left";
  }
}

// The name given may be absolute, in another folder, or in the root's
// notation of a folder; the scratch is made in the file's own folder.
TEST(OutputFile, TheScratchIsMadeInTheFilesOwnFolder) {
  TempDir dir;
  mkdir("sub", 0755);
  for (const std::string& name : Names{"sub/out", dir.path() + "/sub/abs", "./sub/dot"}) {
    HookReset reset;
    std::string opened;
    filefault = [&opened](FileOp op, long, const char* n) {
      if (op == FileOp::open && opened.empty()) opened = n;
      return Fault::none;
    };
    OutputFile out;
    ASSERT_TRUE(out.open(name)) << name;
    ASSERT_TRUE(writeall(out, "x"));
    EXPECT_EQ(opened.substr(0, opened.rfind('/') + 2), name.substr(0, name.rfind('/') + 1) + ".") << opened;
    EXPECT_EQ(readfile(name), "x");
  }
  EXPECT_EQ(listing("sub"), (Names{"abs", "dot", "out"}));
}

TEST(OutputFile, ALinkIsWrittenThroughToTheFileItLeadsTo) {
  struct Case {
    const char* what;
    const char* leadsto;   // the link's text
    const char* target;    // the file written, from the test's folder
    bool present;          // the target is there before
  };
  const Case cases[] = {
      {"a link in another folder", "sub/target", "sub/target", true},
      {"a link to a link", "sub/hop", "sub/target", true},
      {"an absolute link", "", "sub/target", true},
      {"a link that leads where nothing is", "sub/new", "sub/new", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    mkdir("sub", 0755);
    if (c.present) writefile("sub/target", "old target\n");
    ASSERT_EQ(symlink("target", "sub/hop"), 0);
    std::string text = *c.leadsto ? c.leadsto : dir.path() + "/" + c.target;
    ASSERT_EQ(symlink(text.c_str(), "link"), 0);
    Names besidelink = listing();
    Names besidetarget = listing("sub");
    if (!c.present) besidetarget.push_back("new");
    std::sort(besidetarget.begin(), besidetarget.end());

    OutputFile out;
    ASSERT_TRUE(out.open("link")) << c.what << ": " << std::strerror(out.error());
    ASSERT_TRUE(writeall(out, "through the link\n")) << c.what;
    EXPECT_TRUE(fileislink("link")) << c.what << ": the link stays a link";
    char buf[4096] = {};
    ASSERT_GT(readlink("link", buf, sizeof buf - 1), 0);
    EXPECT_EQ(std::string(buf), text) << c.what;
    EXPECT_EQ(readfile(c.target), "through the link\n") << c.what;
    EXPECT_TRUE(S_ISREG(statof(c.target).st_mode)) << c.what;
    EXPECT_TRUE(fileislink("sub/hop")) << c.what;
    EXPECT_EQ(listing(), besidelink) << c.what << ": nothing new beside the link";
    EXPECT_EQ(listing("sub"), besidetarget) << c.what << ": no scratch beside the target";
  }
}

TEST(OutputFile, ALoopOfLinksIsRefused) {
  TempDir dir;
  ASSERT_EQ(symlink("b", "a"), 0);
  ASSERT_EQ(symlink("a", "b"), 0);
  OutputFile out;
  EXPECT_FALSE(out.open("a"));
  EXPECT_EQ(out.error(), ELOOP);
  EXPECT_EQ(listing(), (Names{"a", "b"}));
}

TEST(OutputFile, AFolderIsRefused) {
  TempDir dir;
  mkdir("d", 0755);
  ASSERT_EQ(symlink("d", "link"), 0);
  for (const char* name : {"d", "d/", "link", "missing/", "."}) {
    OutputFile out;
    EXPECT_FALSE(out.open(name)) << name;
    EXPECT_EQ(out.error(), EISDIR) << name;
    EXPECT_FALSE(out.isopen()) << name;
    EXPECT_FALSE(out.write("x", 1)) << name;
  }
  EXPECT_EQ(listing(), (Names{"d", "link"}));
  EXPECT_EQ(listing("d"), Names{});
}

// What a FIFO's reader gets, in a thread of its own; the test waits for the
// bytes it expects to have arrived.
class FifoReader {
 public:
  // The read end is opened before the writer's open, which finds a reader.
  explicit FifoReader(const char* name) : fd_(::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoReader() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }
  // Reads until the writer closes; start once the writer has opened.
  void start() {
    thread_ = std::thread([this] {
      fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
      char buf[8192];
      for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (n <= 0) {
          ended_ = true;
        } else {
          got_.append(buf, static_cast<size_t>(n));
        }
        changed_.notify_all();
        if (n <= 0) return;
      }
    });
  }
  // Waits until size bytes have come (or the writer has gone); what came.
  // The bound only keeps a broken writer from hanging the test.
  std::string waitfor(size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return got_.size() >= size || ended_; });
    return got_;
  }
  std::string all() {
    if (thread_.joinable()) thread_.join();
    return got_;
  }

 private:
  int fd_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string got_;
  bool ended_ = false;
};

TEST(OutputFile, AFifoWithAReaderGetsEachWriteAsItComes) {
  TempDir dir;
  ASSERT_EQ(mkfifo("printer", 0600), 0);
  FifoReader reader("printer");
  ASSERT_TRUE(reader.ready());
  OutputFile out;
  ASSERT_TRUE(out.open("printer")) << std::strerror(out.error());
  EXPECT_TRUE(out.isdevice());
  reader.start();
  const std::string record = "the first record\n";
  ASSERT_TRUE(out.write(record.data(), static_cast<int>(record.size())));
  EXPECT_EQ(reader.waitfor(record.size()), record) << "not held back in a gathered piece";
  // More than a FIFO holds: the reader takes it as it goes.
  const std::string rest = manybytes(300000);
  ASSERT_TRUE(writeall(out, rest));
  EXPECT_TRUE(reader.all() == record + rest);
  EXPECT_TRUE(S_ISFIFO(statof("printer").st_mode)) << "written where it stands";
  EXPECT_EQ(listing(), Names{"printer"});
}

// The open does not wait for a reader that may never come.
TEST(OutputFile, AFifoWithoutAReaderFailsTheOpen) {
  TempDir dir;
  ASSERT_EQ(mkfifo("printer", 0600), 0);
  OutputFile out;
  EXPECT_FALSE(out.open("printer"));
  EXPECT_EQ(out.error(), ENXIO);
  EXPECT_EQ(listing(), Names{"printer"});
}

TEST(OutputFile, ACharacterDeviceIsWrittenWhereItStands) {
  TempDir dir;
  // A null device of the test's own, so that no mistake can replace the
  // system's.
  if (mknod("null", S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node (" << std::strerror(errno) << "); needs root";
  OutputFile out;
  if (!out.open("null") && out.error() == EACCES) GTEST_SKIP() << "devices cannot be opened here (nodev)";
  ASSERT_TRUE(out.isopen()) << std::strerror(out.error());
  EXPECT_TRUE(out.isdevice());
  EXPECT_TRUE(writeall(out, manybytes(100000)));
  EXPECT_TRUE(S_ISCHR(statof("null").st_mode));
  EXPECT_EQ(listing(), Names{"null"});
}

// An output attached to a handle of the caller's (standard output) is
// gathered when asked to be and never closed.
TEST(OutputFile, AnAttachedHandleIsFlushedByTheCommitAndStaysOpen) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  OutputFile out;
  ASSERT_TRUE(out.attach(fds[1], "standard output", true));
  EXPECT_TRUE(out.isdevice());
  ASSERT_TRUE(out.write("abc", 3));
  char buf[16];
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), -1) << "held in the piece until the commit";
  ASSERT_TRUE(out.commit());
  ASSERT_EQ(::read(fds[0], buf, sizeof buf), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(::write(fds[1], "d", 1), 1) << "the handle is still open";
  ::close(fds[0]);
  ::close(fds[1]);
}

// Giving up, however it comes, leaves the file as it was.
TEST(OutputFile, GivingUpKeepsTheOldFile) {
  TempDir dir;
  enum class Way { abandon, destroy, reopen };
  for (Way way : {Way::abandon, Way::destroy, Way::reopen}) {
    for (bool present : {true, false}) {
      std::remove("out");
      std::remove("other");
      if (present) writefile("out", "old\n");
      {
        OutputFile out;
        ASSERT_TRUE(out.open("out"));
        ASSERT_TRUE(out.write("new", 3));
        std::string big = manybytes(100000);
        ASSERT_TRUE(out.write(big.data(), static_cast<int>(big.size())));
        if (way == Way::abandon) {
          out.abandon();
          EXPECT_FALSE(out.commit()) << "nothing left to commit";
        }
        if (way == Way::reopen) {
          ASSERT_TRUE(out.open("other"));
          ASSERT_TRUE(writeall(out, "other\n"));
        }
      }
      EXPECT_EQ(exists("out"), present);
      if (present) {
        EXPECT_EQ(readfile("out"), "old\n");
      }
      Names expected;
      if (present) expected.push_back("out");
      if (way == Way::reopen) expected.push_back("other");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(listing(), expected) << "no scratch file left";
    }
  }
}

// Each step of the output failed in turn, for a file that is there and one
// that is not: the write or the commit says so, and the folder holds what
// it held, byte for byte.
TEST(OutputFile, EveryFailedStepKeepsTheOldFileAndLeavesNoScratch) {
  struct Case {
    const char* what;
    FileOp op;
    int nth;        // the nth operation of that kind after the open starts
    Fault fault;
    int error;      // what error() says
    bool replacing; // only a replaced file has the step (a new file is not synced)
  };
  // 200000 bytes in records of 10000: three gathered pieces go out as they
  // fill, the rest at the commit.
  const Case cases[] = {
      {"the scratch file cannot be made", FileOp::open, 1, Fault::fail, EIO, false},
      // A failing step says EIO, as the file layer's fault leaves it; a
      // short one says nothing (error 0, "short write").
      {"a write fails", FileOp::write, 1, Fault::fail, EIO, false},
      {"a write comes up short", FileOp::write, 2, Fault::shortio, 0, false},
      {"the last write at the commit", FileOp::write, 4, Fault::fail, EIO, false},
      {"the last write comes up short", FileOp::write, 4, Fault::shortio, 0, false},
      {"the permissions cannot be set", FileOp::attributes, 1, Fault::fail, EIO, true},
      {"the sync fails", FileOp::sync, 1, Fault::fail, EIO, true},
      {"the close fails", FileOp::close, 1, Fault::fail, EIO, false},
      {"the rename fails", FileOp::rename, 1, Fault::fail, EIO, false},
  };
  const std::string bytes = manybytes(200000);
  for (const Case& c : cases) {
    for (bool present : {true, false}) {
      if (c.replacing && !present) continue;
      TempDir dir;
      HookReset reset;
      if (present) {
        writefile("out", "old contents\n");
        ASSERT_EQ(chmod("out", 0640), 0);
      }
      int seen = 0;
      filefault = [&](FileOp op, long, const char*) {
        return op == c.op && ++seen == c.nth ? c.fault : Fault::none;
      };
      std::string what = std::string(c.what) + (present ? ", replacing" : ", new");
      {
        OutputFile out;
        bool opened = out.open("out");
        EXPECT_EQ(opened, c.op != FileOp::open) << what;
        if (opened) {
          EXPECT_FALSE(writeall(out, bytes)) << what;
        }
        EXPECT_EQ(out.error(), c.error) << what;
        EXPECT_FALSE(out.isopen()) << what << ": given up";
        EXPECT_EQ(listing(), present ? Names{"out"} : Names{}) << what << ": no scratch, at once";
      }
      EXPECT_GE(seen, c.nth) << what << ": the step was reached";
      if (present) {
        EXPECT_EQ(readfile("out"), "old contents\n") << what;
        EXPECT_EQ(modeof("out"), 0640u) << what;
      }
      EXPECT_EQ(listing(), present ? Names{"out"} : Names{}) << what;
    }
  }
}

// Another file at a scratch name is another's: the name is passed over, and
// what is there (here a link planted to catch the output) is left alone.
TEST(OutputFile, AScratchNameThatIsTakenIsPassedOverAndLeftAlone) {
  TempDir dir;
  HookReset reset;
  writefile("out", "old\n");
  writefile("victim", "the victim's\n");
  std::string planted;
  filefault = [&planted](FileOp op, long, const char* name) {
    if (op == FileOp::open && planted.empty()) {
      planted = name;
      EXPECT_EQ(symlink("victim", name), 0);
    }
    return Fault::none;
  };
  OutputFile out;
  ASSERT_TRUE(out.open("out"));
  ASSERT_TRUE(writeall(out, "new\n"));
  resetfilehooks();
  ASSERT_FALSE(planted.empty());
  EXPECT_EQ(readfile("out"), "new\n");
  EXPECT_EQ(readfile("victim"), "the victim's\n");
  EXPECT_TRUE(fileislink(planted.c_str()));
  EXPECT_EQ(listing().size(), 3u) << "out, the victim and the planted link, nothing else";
}

TEST(OutputFileFullDisk, AFullDiskKeepsTheOldFile) {
  SmallDisk disk(256 * 1024);
  if (!disk.ready()) GTEST_SKIP() << "no small tmpfs to fill (" << disk.why() << "); needs root";
  writefile("out", "old contents\n");
  ASSERT_TRUE(fill(8192)) << "could not fill the disk";
  OutputFile out;
  ASSERT_TRUE(out.open("out"));
  EXPECT_FALSE(writeall(out, manybytes(200000)));
  EXPECT_EQ(out.error(), ENOSPC) << std::strerror(out.error());
  EXPECT_EQ(readfile("out"), "old contents\n");
  EXPECT_EQ(listing(), (Names{kFillerFile, "out"}));
  ASSERT_EQ(std::remove(kFillerFile), 0);
}

TEST(OutputFileOwners, RootKeepsTheOwnerAndGroupOfAFileOfAnother) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
  TempDir dir;
  for (unsigned mode : {0640u, 0600u, 02750u, 04755u}) {
    writefile("out", "nobody's\n");
    ASSERT_EQ(chown("out", kNobody, kNobody), 0);
    ASSERT_EQ(chmod("out", mode), 0);
    OutputFile out;
    ASSERT_TRUE(out.open("out"));
    ASSERT_TRUE(writeall(out, "root's\n"));
    struct stat st = statof("out");
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody)) << std::oct << mode;
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody)) << std::oct << mode;
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(readfile("out"), "root's\n");
  }
}

// As nobody, who is in no group but its own: a file of root's group (or of
// root) is replaced by one of nobody's, and no one gains by it.
TEST(OutputFileOwners, AnOwnerOrGroupThatCannotBeKeptNeverWidensTheMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  struct Case {
    const char* what;
    long owner;
    unsigned mode;
    unsigned after;
  };
  const Case cases[] = {
      {"nobody's file of group root, 0640", kNobody, 0640, 0600},
      {"nobody's file of group root, 0664", kNobody, 0664, 0644},
      {"nobody's file of group root, 0604: the group was kept out", kNobody, 0604, 0600},
      {"root's file, 0646: root's group could not write", 0, 0646, 0644},
      {"root's set-user-ID file", 0, 04755, 0755},
      {"root's set-group-ID file", 0, 02775, 0755},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(chmod(".", 0777), 0);
    writefile("out", "old\n");
    ASSERT_EQ(chown("out", static_cast<uid_t>(c.owner), 0), 0);
    ASSERT_EQ(chmod("out", c.mode), 0);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (!asnobody().empty()) _exit(2);
      OutputFile out;
      bool done = out.open("out") && writeall(out, "nobody's\n");
      _exit(done ? 0 : 3);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << c.what << (WEXITSTATUS(status) == 2 ? ": could not become nobody" : ": the output failed");
    struct stat st = statof("out");
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody)) << c.what;
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody)) << c.what << ": root's group cannot be kept";
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.what << ": " << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(readfile("out"), "nobody's\n") << c.what;
    EXPECT_EQ(listing(), Names{"out"}) << c.what;
  }
}

}  // namespace
}  // namespace kimo
