// File services: the three open modes, absolute positioning, short reads at
// the end, rename and remove, and the fault hook that the engine's failure
// tests rely on.
#include "terminal/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/driver.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Takes the fault hook away at the end of the test, also when a failed ASSERT returns early, so
// that it can't disturb the tests that follow.
struct HookReset {
  ~HookReset() { resetfilehooks(); }
};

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
    // Each case starts without the file, whatever the one before it left behind.
    std::remove("f");
    if (c.present) writefile("f", "abcdef");
    int fd = fileopen("f", c.mode);
    EXPECT_EQ(fd >= 0, c.opens) << c.what;
    // A refused open gives exactly -1 and must not leave an empty file; there is no descriptor to
    // close, so the case ends here.
    if (fd < 0) {
      EXPECT_EQ(fd, -1) << c.what;
      EXPECT_FALSE(exists("f")) << c.what << ": nothing created";
      continue;
    }
    EXPECT_EQ(fileclose(fd), 0) << c.what;
    // Opening to create empties a file that is already there; the other two modes keep its six
    // bytes.
    EXPECT_EQ(readfile("f"), c.mode == kOpenCreate ? "" : "abcdef") << c.what;
  }
  std::remove("f");
}

TEST(FileOpen, ReadOnlyRefusesWritesAndDirectoriesAreRefused) {
  TempDir dir;
  writefile("f", "abc");
  int fd = fileopen("f", kOpenRead);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(filewrite(fd, "x", 1), -1);
  fileclose(fd);
  EXPECT_EQ(readfile("f"), "abc");
  mkdir("d", 0755);
  // A plain POSIX open accepts a directory for reading, so this refusal is a rule of fileopen
  // itself.
  EXPECT_EQ(fileopen("d", kOpenRead), -1);
  EXPECT_EQ(fileopen("d", kOpenUpdate), -1);
  EXPECT_EQ(fileopen("", kOpenCreate), -1);
}

TEST(FileIo, PositionsAbsolutelyAndReadsShortAtTheEnd) {
  TempDir dir;
  int fd = fileopen("f", kOpenCreate);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(filewrite(fd, "0123456789", 10), 10);
  EXPECT_EQ(fileseek(fd, 4), 4);
  EXPECT_EQ(filewrite(fd, "ab", 2), 2);
  EXPECT_EQ(fileseek(fd, 2), 2);
  char buf[16] = {};
  // Sixteen bytes are asked for from position 2 of a ten-byte file: 8 come back, and that is not
  // an error.
  EXPECT_EQ(fileread(fd, buf, 16), 8) << "the bytes up to the end";
  EXPECT_EQ(std::string(buf, 8), "23ab6789");
  EXPECT_EQ(fileread(fd, buf, 16), 0) << "0 at the end of the file";
  EXPECT_EQ(filesize(fd), 10);
  // Past the end a write leaves a gap of zero bytes.
  EXPECT_EQ(fileseek(fd, 12), 12);
  EXPECT_EQ(filewrite(fd, "z", 1), 1);
  EXPECT_EQ(filesync(fd), 0);
  EXPECT_EQ(fileclose(fd), 0);
  // Ten bytes, two zeros at positions 10 and 11, then "z" make 13. The length is given because a
  // plain literal would stop at the first zero.
  EXPECT_EQ(readfile("f"), std::string("0123ab6789\0\0z", 13));
}

TEST(FileNames, RenameReplacesAndRemoveReports) {
  TempDir dir;
  writefile("a", "new");
  writefile("b", "old");
  // The target already exists and is replaced without being removed first.
  EXPECT_NE(filerename("a", "b"), -1);
  EXPECT_FALSE(exists("a"));
  EXPECT_EQ(readfile("b"), "new");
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
  // Starts the counts again after the file has been opened, so the first write below has sequence
  // number 1.
  resetfilehooks();
  filefault = [](FileOp op, long seq, const char*) {
    if (op == FileOp::write && seq == 1) return Fault::shortio;
    if (op == FileOp::write && seq == 2) return Fault::fail;
    return Fault::none;
  };
  EXPECT_EQ(filewrite(fd, "abcdefgh", 8), 4) << "half the bytes";
  EXPECT_EQ(filewrite(fd, "ijkl", 4), -1);
  EXPECT_EQ(filewrite(fd, "mn", 2), 2);
  // The failed write counts as an operation too, but adds no bytes: 4 + 0 + 2 = 6.
  EXPECT_EQ(filestats.ops[static_cast<int>(FileOp::write)], 3);
  EXPECT_EQ(filestats.byteswritten, 6);
  fileclose(fd);
  EXPECT_EQ(readfile("f"), "abcdmn");
  filefault = [](FileOp op, long, const char* name) {
    return op == FileOp::open && name && std::string(name) == "f" ? Fault::fail : Fault::none;
  };
  EXPECT_EQ(fileopen("f", kOpenRead), -1);
  // The hook is still set, yet the helper reads the file: it does not go through the hooked open.
  EXPECT_EQ(readfile("f"), "abcdmn");
}

TEST(FileOpen, NoFollowRefusesASymbolicLink) {
  TempDir dir;
  writefile("target", "keep");
  ASSERT_EQ(symlink("target", "link"), 0);
  // Following the link would have emptied the target, since creating truncates an existing file.
  EXPECT_EQ(fileopen("link", kOpenCreate | kOpenNoFollow), -1);
  EXPECT_EQ(readfile("target"), "keep") << "the file behind the link is not emptied";
  int fd = fileopen("link", kOpenRead);
  EXPECT_GE(fd, 0) << "without the flag a link is followed";
  fileclose(fd);
  // Removes the link itself and not the file it points to.
  std::remove("link");
}

}  // namespace
}  // namespace kimo
