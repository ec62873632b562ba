// The files around a batch command: the scratch folder of an import goes
// with its object however the command ends, standard input is kept whole in
// a file that has no name, and a failed output says why.
#include "cli/batchfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/driver.h"
#include "support/powercut.h"

namespace kimo {
namespace {

using namespace kimo::testing;

using Names = std::vector<std::string>;

Names listing(const std::string& folder = ".") {
  Names names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string currentfolder() { return std::filesystem::current_path().string(); }

TEST(ScratchFolder, GoesWithWhatItHoldsHoweverTheCommandEnds) {
  enum class End { left, destroyedinside, thrown, enterfails };
  struct Case {
    const char* what;
    End end;
  };
  const Case cases[] = {
      {"left, then destroyed", End::left},
      {"destroyed while inside", End::destroyedinside},
      {"an exception while inside", End::thrown},
      {"changing into it fails", End::enterfails},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string start = currentfolder();
    HookReset reset;
    // A folder of the user's that a link inside the scratch folder leads to:
    // what is behind the link stays.
    mkdir("mine", 0755);
    writefile("mine/keep", "the user's\n");
    try {
      ScratchFolder scratch;
      if (c.end == End::enterfails) {
        int seen = 0;
        // The making is the first folder operation, changing into it the second.
        filefault = [&seen](FileOp op, long, const char*) {
          return op == FileOp::folder && ++seen == 2 ? Fault::fail : Fault::none;
        };
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(scratch.enter()) << c.what;
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("kimo: kimo-import.", 0), 0u) << c.what << ": " << said;
        resetfilehooks();
        EXPECT_EQ(currentfolder(), start) << c.what;
        EXPECT_EQ(listing().size(), 2u) << c.what << ": made, not entered";
      } else {
        ASSERT_TRUE(scratch.enter()) << c.what;
        EXPECT_NE(currentfolder(), start) << c.what;
        writefile("T.db", "data");
        writefile("T.x", "index");
        ASSERT_EQ(symlink((start + "/mine").c_str(), "link"), 0);
        EXPECT_EQ(readfile(start + "/" + scratch.inside("T.db")), "data") << c.what;
        if (c.end == End::thrown) throw std::runtime_error("the command failed");
        if (c.end == End::left) {
          scratch.leave();
          EXPECT_EQ(currentfolder(), start) << c.what;
          EXPECT_EQ(readfile(scratch.inside("T.x")), "index") << c.what;
        }
      }
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(currentfolder(), start) << c.what;
    EXPECT_EQ(listing(), Names{"mine"}) << c.what << ": the scratch folder is gone";
    EXPECT_EQ(readfile("mine/keep"), "the user's\n") << c.what;
  }
}

// A subfolder is not its own: it is not entered, and the folder that holds
// it stays, without the files beside it.
TEST(ScratchFolder, NeverRemovesWhatIsInASubfolder) {
  TempDir dir;
  std::string name;
  {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.enter());
    name = std::filesystem::path(currentfolder()).filename();
    writefile("T.db", "data");
    mkdir("sub", 0755);
    writefile("sub/keep", "kept");
    scratch.leave();
  }
  EXPECT_EQ(listing(), Names{name});
  EXPECT_EQ(listing(name), Names{"sub"});
  EXPECT_EQ(readfile(name + "/sub/keep"), "kept");
}

// Standard input on fd 0 for the object's life: a pipe that a thread fills
// with bytes and then closes.
class StandardInput {
 public:
  explicit StandardInput(const std::string& bytes) : saved_(dup(STDIN_FILENO)) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    writer_ = std::thread([fd = fds[1], &bytes] {
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
    });
  }
  ~StandardInput() {
    writer_.join();
    dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
  std::thread writer_;
};

// TMPDIR set for the object's life.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(const std::string& folder) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_;
  std::string old_;
};

TEST(BatchInput, StandardInputIsKeptWholeInAFileWithoutAName) {
  TempDir dir;
  mkdir("tmp", 0700);
  TemporaryFolder tmp(dir.path() + "/tmp");
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * 1024 * 1024 + 17; ++i)
    bytes += "\"name " + std::to_string(i) + "\",\"x\"\r\n";
  {
    StandardInput input(bytes);
    BatchInput kept("-", "-");
    ASSERT_GE(kept.handle(), 0);
    EXPECT_EQ(listing("tmp"), Names{}) << "no name in the temporary folder";
    std::string back(bytes.size() + 1, '\0');
    int size = static_cast<int>(bytes.size());
    EXPECT_EQ(fileread(kept.handle(), back.data(), size + 1), size);
    back.resize(bytes.size());
    EXPECT_TRUE(back == bytes) << "byte for byte, from its start";
  }
  EXPECT_EQ(listing("tmp"), Names{});
  EXPECT_EQ(listing(), Names{"tmp"});
}

// Each failure of the output is said with its reason, and the old file
// stays.
TEST(BatchOutput, AFailureSaysWhyAndKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::string name;
    Fault fault;     // for the first write
    const char* said;
  };
  const Case cases[] = {
      {"a short write", "out.csl", Fault::shortio, "kimo: shown: short write\n"},
      {"a folder that is not there", "missing/out.csl", Fault::none,
       "kimo: shown: No such file or directory\n"},
      {"a folder", "sub", Fault::none, "kimo: shown: Is a directory\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    HookReset reset;
    writefile("out.csl", "old\n");
    mkdir("sub", 0755);
    filefault = [&c](FileOp op, long, const char*) { return op == FileOp::write ? c.fault : Fault::none; };
    ::testing::internal::CaptureStderr();
    {
      BatchOutput out;
      bool done = out.open(dir.path() + "/" + c.name, "shown") && out.write("new\n") && out.commit();
      EXPECT_FALSE(done) << c.what;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.what;
    EXPECT_EQ(readfile("out.csl"), "old\n") << c.what;
    EXPECT_EQ(listing(), (Names{"out.csl", "sub"})) << c.what;
  }
}

}  // namespace
}  // namespace kimo
