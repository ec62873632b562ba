// File services: the three open modes, absolute positioning, short reads at
// the end, rename and remove, and the fault hook that the engine's failure
// tests rely on.
#include "terminal/osfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/driver.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Clears the fault hook and the counters when a test ends, also when a failed ASSERT returns
// early. A hook left set would fail the file calls of the next test, and could refer to locals
// that are gone. Tests declare it after TempDir, so it is destroyed first and the hook is off
// before the folder goes.
struct HookReset {
  ~HookReset() { resetfilehooks(); }
};

// The entries of the current folder. They are sorted because directory_iterator gives them in no
// particular order.
std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileOpen, TheThreeModes) {
  TempDir dir;
  struct Case {
    const char* what;
    int mode;
    bool present;
    bool opens;
  };
  const Case cases[] = {
      {"read, missing", kOpenRead, false, false},
      {"update, missing", kOpenUpdate, false, false},
      {"create, missing", kOpenCreate, false, true},
      {"read, present", kOpenRead, true, true},
      {"update, present", kOpenUpdate, true, true},
      {"create, present", kOpenCreate, true, true},
  };
  for (const Case& c : cases) {
    // Each case starts from a known state, since the case before may have left a file.
    std::remove("f");
    if (c.present) writefile("f", "abcdef");
    int fd = fileopen("f", c.mode);
    EXPECT_EQ(fd >= 0, c.opens) << c.what;
    if (fd < 0) {
      EXPECT_EQ(fd, -1) << c.what;
      EXPECT_FALSE(exists("f")) << c.what << ": nothing created";
      continue;
    }
    EXPECT_EQ(fileclose(fd), 0) << c.what;
    // Nothing was written through the handle, so an empty file here means that the create mode
    // itself emptied it.
    EXPECT_EQ(readfile("f"), c.mode == kOpenCreate ? "" : "abcdef") << c.what;
  }
  std::remove("f");
}

TEST(FileOpen, ReadOnlyRefusesWritesAndDirectoriesAreRefused) {
  TempDir dir;
  writefile("f", "abc");
  int fd = fileopen("f", kOpenRead);
  ASSERT_GE(fd, 0);
  // The refusal comes at the write: the open for reading succeeds, and the file's bytes stay as
  // they were.
  EXPECT_EQ(filewrite(fd, "x", 1), -1);
  fileclose(fd);
  EXPECT_EQ(readfile("f"), "abc");
  mkdir("d", 0755);
  EXPECT_EQ(fileopen("d", kOpenRead), -1);
  EXPECT_EQ(fileopen("d", kOpenUpdate), -1);
  // Even the mode that makes files cannot make one without a name.
  EXPECT_EQ(fileopen("", kOpenCreate), -1);
}

TEST(FileIo, PositionsAbsolutelyAndReadsShortAtTheEnd) {
  TempDir dir;
  int fd = fileopen("f", kOpenCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(filewrite(fd, "0123456789", 10), 10);
  // Overwrites two bytes in the middle and keeps the rest, so 0123456789 becomes 0123ab6789. From
  // position 2 there are then 8 bytes up to the end, fewer than the 16 asked for.
  EXPECT_EQ(fileseek(fd, 4), 4);
  EXPECT_EQ(filewrite(fd, "ab", 2), 2);
  EXPECT_EQ(fileseek(fd, 2), 2);
  char buf[16] = {};
  EXPECT_EQ(fileread(fd, buf, 16), 8) << "the bytes up to the end";
  EXPECT_EQ(std::string(buf, 8), "23ab6789");
  EXPECT_EQ(fileread(fd, buf, 16), 0) << "0 at the end of the file";
  EXPECT_EQ(filesize(fd), 10);
  // Past the end a write leaves a gap of zero bytes.
  EXPECT_EQ(fileseek(fd, 12), 12);
  EXPECT_EQ(filewrite(fd, "z", 1), 1);
  EXPECT_EQ(filesync(fd), 0);
  EXPECT_EQ(fileclose(fd), 0);
  // The length is given because the literal holds zero bytes, at which a plain C string would end:
  // ten bytes, two of gap and the z make 13.
  EXPECT_EQ(readfile("f"), std::string("0123ab6789\0\0z", 13));
}

// Positioned transfers are one operation each, counted as a read or a
// write, and leave the file's own position alone.
TEST(FileIo, PositionedReadsAndWritesLeaveThePositionAlone) {
  TempDir dir;
  HookReset reset;
  int fd = fileopen("f", kOpenCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(filewrite(fd, "0123456789", 10), 10);
  EXPECT_EQ(fileseek(fd, 3), 3);
  // Starts the counters afresh, so that the write and the seek of the preparation are not in the
  // numbers checked below.
  resetfilehooks();
  EXPECT_EQ(filewriteat(fd, "ab", 2, 6), 2);
  char buf[16] = {};
  // The file now holds 012345ab89, and from offset 4 there are 6 bytes left of the 16 asked for.
  EXPECT_EQ(filereadat(fd, buf, 16, 4), 6) << "the bytes up to the end";
  EXPECT_EQ(std::string(buf, 6), "45ab89");
  EXPECT_EQ(filereadat(fd, buf, 4, 10), 0) << "0 at the end of the file";
  EXPECT_EQ(filereadat(fd, buf, 4, -1), -1);
  EXPECT_EQ(filewriteat(fd, "x", 1, -1), -1);
  // Calls count whatever their outcome: the three reads include the one at the end and the one
  // refused for its negative offset, and the two writes include a refused one. The byte counts
  // take only what was moved, 6 and 2.
  EXPECT_EQ(filestats.ops[static_cast<int>(FileOp::read)], 3);
  EXPECT_EQ(filestats.ops[static_cast<int>(FileOp::write)], 2);
  EXPECT_EQ(filestats.ops[static_cast<int>(FileOp::seek)], 0);
  EXPECT_EQ(filestats.bytesread, 6);
  EXPECT_EQ(filestats.byteswritten, 2);
  EXPECT_EQ(fileread(fd, buf, 2), 2) << "the position is still 3";
  EXPECT_EQ(std::string(buf, 2), "34");
  // Past the end a write leaves a gap of zero bytes.
  EXPECT_EQ(filewriteat(fd, "z", 1, 12), 1);
  fileclose(fd);
  EXPECT_EQ(readfile("f"), std::string("012345ab89\0\0z", 13));
}

TEST(FileFaults, PositionedTransfersFailAndComeUpShortLikeTheOthers) {
  TempDir dir;
  HookReset reset;
  writefile("f", "0123456789");
  int fd = fileopen("f", kOpenUpdate);
  ASSERT_GE(fd, 0);
  resetfilehooks();
  // The number passed to the hook runs on over all kinds of operation from the reset: the two
  // writes are 1 and 2, so the reads that follow are 3 and 4, not 1 and 2.
  filefault = [](FileOp op, long seq, const char*) {
    if (op == FileOp::write && seq == 1) return Fault::shortio;
    if (op == FileOp::write && seq == 2) return Fault::fail;
    if (op == FileOp::read && seq == 3) return Fault::shortio;
    if (op == FileOp::read && seq == 4) return Fault::fail;
    return Fault::none;
  };
  // Half of abcd goes to offset 2 and gives 01ab456789. The failed write after it changes nothing,
  // which the read below and the final contents both show.
  EXPECT_EQ(filewriteat(fd, "abcd", 4, 2), 2) << "half the bytes";
  EXPECT_EQ(filewriteat(fd, "xy", 2, 0), -1);
  char buf[8] = {};
  EXPECT_EQ(filereadat(fd, buf, 8, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "01ab");
  EXPECT_EQ(filereadat(fd, buf, 8, 0), -1);
  EXPECT_EQ(filestats.byteswritten, 2);
  EXPECT_EQ(filestats.bytesread, 4);
  fileclose(fd);
  EXPECT_EQ(readfile("f"), "01ab456789");
}

TEST(FileNames, RenameReplacesAndRemoveReports) {
  TempDir dir;
  writefile("a", "new");
  writefile("b", "old");
  EXPECT_NE(filerename("a", "b"), -1);
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(readfile("b"), "new");
  // A missing source is an error, while an existing target, as above, is simply replaced.
  EXPECT_EQ(filerename("missing", "c"), -1);
  EXPECT_EQ(fileremove("b"), 0);
  EXPECT_FALSE(exists("b"));
  EXPECT_EQ(fileremove("b"), -1);
  EXPECT_EQ(syncfolder(), 0);
}

TEST(FileFaults, FailShortAndCountedOperations) {
  TempDir dir;
  HookReset reset;
  int fd = fileopen("f", kOpenCreate);
  ASSERT_GE(fd, 0);
  resetfilehooks();
  filefault = [](FileOp op, long seq, const char*) {
    if (op == FileOp::write && seq == 1) return Fault::shortio;
    if (op == FileOp::write && seq == 2) return Fault::fail;
    return Fault::none;
  };
  EXPECT_EQ(filewrite(fd, "abcdefgh", 8), 4) << "half the bytes";
  // A failed write does not move the position. The short one left it at 4, so the third write goes
  // directly behind abcd and the file ends as abcdmn. The failed call still counts as a write but
  // adds no bytes: 4 + 0 + 2 = 6.
  EXPECT_EQ(filewrite(fd, "ijkl", 4), -1);
  EXPECT_EQ(filewrite(fd, "mn", 2), 2);
  EXPECT_EQ(filestats.ops[static_cast<int>(FileOp::write)], 3);
  EXPECT_EQ(filestats.byteswritten, 6);
  fileclose(fd);
  EXPECT_EQ(readfile("f"), "abcdmn");
  // The name is tested for null before it is made into a string, since constructing a std::string
  // from a null pointer is undefined.
  filefault = [](FileOp op, long, const char* name) {
    return op == FileOp::open && name && std::string(name) == "f" ? Fault::fail : Fault::none;
  };
  EXPECT_EQ(fileopen("f", kOpenRead), -1);
  EXPECT_EQ(readfile("f"), "abcdmn");
}

TEST(FileOpen, NoFollowRefusesASymbolicLink) {
  TempDir dir;
  writefile("target", "keep");
  ASSERT_EQ(symlink("target", "link"), 0);
  // The create mode would empty an existing file, so the link has to be refused before anything
  // behind it is touched.
  EXPECT_EQ(fileopen("link", kOpenCreate | kOpenNoFollow), -1);
  EXPECT_EQ(readfile("target"), "keep") << "the file behind the link is not emptied";
  int fd = fileopen("link", kOpenRead);
  EXPECT_GE(fd, 0) << "without the flag a link is followed";
  fileclose(fd);
  std::remove("link");
}

// Opening a database reads its files whole; that must not touch their
// access times (backup and clean-up tools go by them). A file the user does
// not own cannot be opened so and is opened all the same.
TEST(FileOpen, NoAtimeReadsLeaveTheAccessTimeAlone) {
  TempDir dir;
  writefile("f", "abcdef");
  // Sets only the access time, far in the past; UTIME_OMIT leaves the modification time. With an
  // access time older than the modification time, even a file system mounted relatime would update
  // it on an ordinary read, so a read without the flag would show.
  const timespec old[2] = {{1000000000, 0}, {UTIME_OMIT, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "f", old, 0), 0);
  int fd = fileopen("f", kOpenUpdate | kOpenNoAtime);
  ASSERT_GE(fd, 0);
  char buf[6];
  EXPECT_EQ(filereadat(fd, buf, 6, 0), 6);
  fileclose(fd);
  struct stat st;
  ASSERT_EQ(stat("f", &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  // Linux grants O_NOATIME only to the file's owner or a privileged process. Root is never
  // refused, so the fallback can be reached only by giving up root for the open.
  if (geteuid() == 0) {
    // As another user than the file's owner.
    ASSERT_EQ(chown("f", 12346, 12346), 0);
    // The other user must be able to search the folder to reach the file.
    ASSERT_EQ(chmod(".", 0755), 0);
    // The group is changed first, because without root's user ID the process could no longer
    // change it. The way back goes in the opposite order for the same reason.
    ASSERT_EQ(setegid(12345), 0);
    ASSERT_EQ(seteuid(12345), 0);
    int other = fileopen("f", kOpenRead | kOpenNoAtime);
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
    EXPECT_GE(other, 0) << "opened without the flag";
    fileclose(other);
  }
}

// The modes of the output writer: a scratch file made only where nothing
// is, and a device or FIFO written without being made or emptied.
TEST(FileOpen, ExclusiveMakesOnlyWhereNothingIsAndWriteNeitherMakesNorEmpties) {
  TempDir dir;
  writefile("target", "keep");
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  // An exclusive open does not follow a link in the last part of the name, so even a dangling link
  // counts as something being there.
  for (const char* taken : {"target", "link", "dangling", "fifo"}) {
    // Cleared so that EEXIST must come from this call and not from the round before.
    errno = 0;
    EXPECT_EQ(fileopen(taken, kOpenExclusive), -1) << taken;
    EXPECT_EQ(errno, EEXIST) << taken;
  }
  EXPECT_EQ(readfile("target"), "keep");
  EXPECT_FALSE(exists("nowhere")) << "not made through the link";
  // A fixed umask makes the expected modes independent of the environment: 022 takes writing from
  // group and others and leaves 0644, while the private file has 0600. The old umask is put back
  // before the first ASSERT, which could leave the test early.
  mode_t old = umask(022);
  int shared = fileopen("shared", kOpenExclusive);
  int own = fileopen("own", kOpenExclusive | kOpenPrivate);
  umask(old);
  ASSERT_GE(shared, 0);
  ASSERT_GE(own, 0);
  fileclose(shared);
  fileclose(own);
  struct stat st;
  ASSERT_EQ(stat("shared", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(stat("own", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  int fd = fileopen("target", kOpenWrite);
  ASSERT_GE(fd, 0);
  // Only the first byte is overwritten, so keep becomes Keep; an emptied file would hold just K.
  EXPECT_EQ(filewrite(fd, "K", 1), 1);
  char c;
  EXPECT_EQ(fileread(fd, &c, 1), -1) << "write only";
  fileclose(fd);
  EXPECT_EQ(readfile("target"), "Keep") << "not emptied";
  EXPECT_EQ(fileopen("missing", kOpenWrite), -1);
  EXPECT_FALSE(exists("missing"));
  EXPECT_EQ(fileopen(".", kOpenWrite), -1);
  int folder = fileopen(".", kOpenFolder);
  EXPECT_GE(folder, 0);
  fileclose(folder);
  EXPECT_EQ(fileopen("target", kOpenFolder), -1);
}

// The calls added for output files and scratch folders are asked of the
// fault hook as their kind, so that a test can fail each.
TEST(FileFaults, EveryCallIsAskedOfTheHookAsItsKind) {
  TempDir dir;
  HookReset reset;
  writefile("f", "x");
  ASSERT_EQ(symlink("f", "link"), 0);
  mkdir("d", 0755);
  int fd = fileopen("f", kOpenUpdate);
  int folder = fileopen(".", kOpenFolder);
  ASSERT_GE(fd, 0);
  ASSERT_GE(folder, 0);
  struct Case {
    const char* what;
    FileOp op;
    // Undoes its own effect with direct system calls, which the hook does not count, so that the
    // total stays 1 and the next case finds the folder unchanged. When the hook fails the call,
    // the && or the if skips the undoing, as there is nothing to undo.
    std::function<bool()> call;   // true when it was carried out
  };
  std::vector<std::string> names;
  const Case cases[] = {
      {"filetemp", FileOp::open,
       [] {
         int t = filetemp();
         if (t >= 0) ::close(t);
         return t >= 0;
       }},
      {"filechmod", FileOp::attributes, [fd] { return filechmod(fd, 0600) == 0; }},
      {"filechown", FileOp::attributes, [fd] { return filechown(fd, -1, -1) == 0; }},
      {"filerealpath", FileOp::resolve, [] { return !filerealpath("link").empty(); }},
      {"filemakefolder", FileOp::folder,
       [] {
         std::string made = filemakefolder("scratch");
         return !made.empty() && ::rmdir(made.c_str()) == 0;
       }},
      {"filechangefolder by name", FileOp::folder,
       [] { return filechangefolder("d") == 0 && ::chdir("..") == 0; }},
      {"filechangefolder by handle", FileOp::folder, [folder] { return filechangefolder(folder) == 0; }},
      {"filelistfolder", FileOp::folder, [&names] { return filelistfolder("d", names); }},
      {"fileremovefolder", FileOp::folder,
       [] { return fileremovefolder("d") == 0 && ::mkdir("d", 0755) == 0; }},
  };
  for (const Case& c : cases) {
    // Removes the fault set by the case before as well as its counts; the call must first succeed
    // without a fault, or its later failure would prove nothing.
    resetfilehooks();
    EXPECT_TRUE(c.call()) << c.what;
    EXPECT_EQ(filestats.ops[static_cast<int>(c.op)], 1) << c.what << ": counted as its kind";
    EXPECT_EQ(filestats.total(), 1) << c.what;
    filefault = [&c](FileOp op, long, const char*) { return op == c.op ? Fault::fail : Fault::none; };
    EXPECT_FALSE(c.call()) << c.what << ": failed by the hook";
  }
  resetfilehooks();
  ::close(fd);
  ::close(folder);
  // The folder was removed and made again by the successful call, and the failed one must not have
  // removed it. The listing also shows that neither the temporary file nor the scratch folder left
  // an entry.
  EXPECT_TRUE(exists("d"));
  std::vector<std::string> sorted = {"d", "f", "link"};
  EXPECT_EQ(listing(), sorted);
}

// Report output keeps the stored bytes for what is not a file on a disk.
TEST(FileKinds, CharacterDevicesAndFifosAreDevices) {
  TempDir dir;
  writefile("plain", "x");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  int pipefds[2];
  ASSERT_EQ(pipe(pipefds), 0);
  struct Case {
    const char* what;
    int handle;
    bool device;
  };
  // Update opens for reading and writing, and on Linux such an open of a FIFO does not wait for
  // another process at the other end. The folder is opened directly, since the update mode refuses
  // folders.
  const Case cases[] = {
      {"plain file", fileopen("plain", kOpenUpdate), false},
      {"FIFO", fileopen("fifo", kOpenUpdate), true},
      {"character device", fileopen("/dev/null", kOpenUpdate), true},
      {"pipe", pipefds[1], true},
      {"folder", ::open(".", O_RDONLY | O_DIRECTORY), false},
      {"no handle", -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileisdevice(c.handle), c.device) << c.what;
    // Closes the pipe's write end too, so only its read end is left for after the loop.
    if (c.handle >= 0) ::close(c.handle);
  }
  ::close(pipefds[0]);
}

}  // namespace
}  // namespace kimo
