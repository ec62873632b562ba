// The data file: creation, every open check, block I/O and the fatal screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/files.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Prepares recordbuffer the way database creation does and writes the header.
void createfile(const char* title, const Fields& names) {
  std::memset(recordbuffer, '-', 1023);
  recordbuffer[1023] = '\n';
  int at = 0;
  for (const std::string& n : names) {
    std::memcpy(recordbuffer + at, n.data(), n.size());
    at += static_cast<int>(n.size());
    recordbuffer[at++] = '\n';
  }
  fieldcount = static_cast<int>(names.size());
  std::strcpy(dbtitle, title);
  int fd = fileopen((std::string(title) + ".db").c_str(), kOpenCreate);
  ASSERT_GE(fd, 0);
  dbinitfile(fd);
  fileclose(fd);
}

TEST(DataFile, FreshHeaderIsByteExact) {
  TempDir dir;
  runwith("", [] {
    createfile("phone", {"Name", "Phone"});
    EXPECT_EQ(reccount, 0);
    EXPECT_EQ(blockcount, 1);
  });
  EXPECT_EQ(readfile("phone.db"), headerblock("phone", {"Name", "Phone"}, 0, 1));
  std::string bytes = readfile("phone.db");
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(0, 15), "KIM00\n02000001\n");
  EXPECT_EQ(bytes.substr(15, 17), "phone\nName\nPhone\n");
  EXPECT_EQ(bytes[1022], '-');
  EXPECT_EQ(bytes[1023], '\n');
}

TEST(DataFile, OpenAndCloseRoundTrip) {
  TempDir dir;
  writedatabase("t", {"Name", "City"}, {{"b", "x"}, {"a", "y"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(fieldcount, 2);
    EXPECT_EQ(reccount, 2);
    EXPECT_EQ(blockcount, 3);
    EXPECT_STREQ(headertitle, "t");
    EXPECT_STREQ(fieldnames[0], "Name");
    EXPECT_STREQ(fieldnames[1], "City");
    EXPECT_EQ(fieldnames[2], nullptr);
    EXPECT_FALSE(exists("t.x"));
    EXPECT_EQ(dbclose(), 0);
    EXPECT_EQ(dbfile, -1);
  });
  EXPECT_TRUE(exists("t.x"));
  EXPECT_EQ(readfile("t.x").size(), 64u);
}

struct DamagedHeader {
  const char* name;
  std::string bytes;
  int code;
};

std::string patched(std::string bytes, size_t at, const std::string& with) {
  bytes.replace(at, with.size(), with);
  return bytes;
}

TEST(DataFile, EveryOpenCheckGivesItsCode) {
  const std::string good = headerblock("t", {"A", "B", "C"}, 0, 1);
  std::string twonames = headerblock("t", {"A"}, 0, 1);
  twonames = patched(twonames, 6, "03");  // "A\n" and the LF at 1023 only
  std::string notitle(1024, 'x');
  notitle.replace(0, 15, "KIM00\n01000001\n");
  const DamagedHeader cases[] = {
      {"empty file", "", kErrHeader},
      {"short header", good.substr(0, 1023), kErrHeader},
      {"bad magic", patched(good, 0, "KIM01"), kErrMagic},
      {"byte 5 not examined", patched(good, 5, "x"), 3},
      {"field count 00", patched(good, 6, "00"), kErrHeader},
      {"field count 17", patched(good, 6, "17"), kErrHeader},
      {"record count 513", patched(good, 8, "513"), kErrHeader},
      {"block count 514", patched(good, 11, "514"), kErrHeader},
      {"block count 000", patched(good, 11, "000"), kErrHeader},
      {"letters for digits", patched(good, 8, "0a0"), kErrHeader},
      {"byte 14 not a line feed", patched(good, 14, "-"), kErrHeader},
      {"zero byte in the title", patched(good, 15, std::string(1, '\0')), kErrHeader},
      {"title without line feed", notitle.substr(0, 1023) + "x", kErrHeader},
      {"one name fewer than the count", twonames, kErrHeader},
      {"the filler as the last name", patched(good, 6, "04"), 3},
      {"more blocks than the file", patched(good, 11, "002"), kErrHeader},
      {"binary garbage", std::string(1024, '\xF3'), kErrMagic},
  };
  for (const DamagedHeader& c : cases) {
    TempDir dir;
    writefile("t.db", c.bytes);
    runwith("", [&] {
      int r = dbopen("t");
      if (c.code > 0) {
        EXPECT_GE(r, 0) << c.name;
      } else {
        EXPECT_EQ(r, c.code) << c.name;
        EXPECT_EQ(dbfile, -1) << c.name;
      }
    });
    if (c.code < 0) {
      EXPECT_EQ(readfile("t.db"), c.bytes) << c.name << ": nothing written";
    }
  }
}

TEST(DataFile, MissingFileOrDirectoryCannotBeOpened) {
  TempDir dir;
  mkdir("d.db", 0755);
  runwith("", [] {
    EXPECT_EQ(dbopen("none"), kErrOpen);
    EXPECT_EQ(dbopen("d"), kErrOpen);
  });
}

TEST(DataFile, DamagedIndexFilesAreCorrupt) {
  auto entry = [](const std::string& key, int block) {
    std::string e = key;
    e.resize(29, '-');
    e += '\0';
    e += static_cast<char>(block & 0xFF);
    e += static_cast<char>(block >> 8);
    return e;
  };
  struct Case {
    const char* name;
    std::string index;
    int code;
  };
  const Case cases[] = {
      {"good", entry("a\nx\n", 2) + entry("b\ny\n", 1), 3},
      {"extra bytes ignored", entry("a\nx\n", 2) + entry("b\ny\n", 1) + "junk", 3},
      {"short", entry("a\nx\n", 2) + "abc", kErrIndex},
      {"empty", "", kErrIndex},
      {"names the header", entry("a\nx\n", 0) + entry("b\ny\n", 1), kErrIndex},
      {"beyond the file", entry("a\nx\n", 3) + entry("b\ny\n", 1), kErrIndex},
      {"block named twice", entry("a\nx\n", 1) + entry("b\ny\n", 1), kErrIndex},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writedatabase("t", {"Name", "City"}, {{"b", "y"}, {"a", "x"}});
    writefile("t.x", c.index);
    runwith("", [&] {
      int r = dbopen("t");
      if (c.code > 0)
        EXPECT_GE(r, 0) << c.name;
      else
        EXPECT_EQ(r, c.code) << c.name;
    });
  }
}

TEST(BlockIo, ReadingAtTheEndOfTheFile) {
  TempDir dir;
  std::vector<Fields> six(6, Fields{"r"});
  for (int i = 0; i < 6; ++i) six[i][0] += std::to_string(i);
  writedatabase("t", {"Name"}, six);
  RunResult r = runwith("Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(dbreadraw(6, recordbuffer, 0), 0);
    EXPECT_EQ(dbreadraw(7, recordbuffer, 0), -1);
    dbreadraw(7, recordbuffer, 1);
    ADD_FAILURE() << "strict read past the end returned";
  });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 0);
}

TEST(FatalScreen, ShowsTheRoutineAndCodeAtBothLayouts) {
  struct Case {
    bool zoom;
    int x, y;
  };
  for (Case c : {Case{false, 33, 16}, Case{true, 25, 13}}) {
    TempDir dir;
    RunResult r = runwith("Enter x Esc", [&] {
      if (c.zoom) {
        settings.zoommode = kOn;
        applysettings();
      }
      dbfatal("dbreadraw", 7);
    });
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.keysleft, 0u) << "only Esc ends the screen";
    EXPECT_EQ(text(c.x, c.y, 12), "dbreadraw(7)");
    EXPECT_EQ(attr(c.x, c.y), alarmattr);
    EXPECT_EQ(text(c.x - 14, c.y, 11), "ERROR CODE:");
  }
}

TEST(FatalScreen, AShortBlockWriteEndsTheProgram) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}});
  RunResult r = runwith("Esc", [] {
    ASSERT_GE(dbopen("t"), 0);
    filefault = [](FileOp op, long, const char*) {
      return op == FileOp::write ? Fault::shortio : Fault::none;
    };
    dbwriteraw(1, recordbuffer);
  });
  resetfilehooks();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(text(33, 16, 13), "dbwriteraw(1)");
}

TEST(Header, FlushRewritesOnlyTheCounts) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    reccount = 17;
    blockcount = 123;
    dbflushhdr();
    fileclose(dbfile);
    dbfile = -1;
  });
  std::string bytes = readfile("t.db");
  EXPECT_EQ(bytes.substr(0, 1024), headerblock("t", {"Name"}, 17, 123));
}

}  // namespace
}  // namespace kimo
