// The hot list: file rules, the two messages, the menu and the name buffer.
#include "report/hotlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "support/driver.h"
#include "support/hostlocale.h"
#include "support/layout.h"
#include "support/scripts.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {
namespace {

using testing::attr;
using testing::dump;
using testing::errorline;
using testing::pressed;
using testing::runcleared;
using testing::smalllayout;
using testing::TempDir;
using testing::text;
using testing::writefile;

constexpr const char* kNoEntries = "No entries found in the hotlist";
constexpr const char* kTooMany = "The hotlist contains too many entries";

struct Pick {
  bool chosen = false;
  std::string title;
  testing::RunResult run;
};

// Runs hotlist on the file "HOTLIST" in the current folder with the keys.
Pick pick(const std::string& keys, uint8_t* erase = nullptr) {
  Pick p;
  p.run = runcleared(keys, [&] {
    scopy(namebuffer, kDatabaseHotlist);
    p.chosen = hotlist(namebuffer, erase ? *erase : screenattr);
    if (p.chosen) p.title = namebuffer;
  });
  return p;
}

// The entries of a hot list as the menu offers them: entry i is reached
// with i times Down, and n times Down wraps to the first again.
void expectentries(const std::string& file, const std::vector<std::string>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    TempDir dir;
    writefile("HOTLIST", file);
    Pick p = pick(pressed("Down", static_cast<int>(i)) + " Enter");
    EXPECT_TRUE(p.chosen) << "entry " << i;
    EXPECT_EQ(p.title, expected[i]) << "entry " << i;
  }
  TempDir dir;
  writefile("HOTLIST", file);
  Pick p = pick(pressed("Down", static_cast<int>(expected.size())) + " Enter");
  EXPECT_EQ(p.title, expected[0]) << "wrap";
  Pick last = pick("Up Enter");
  EXPECT_EQ(last.title, expected.back()) << "last";
}

void expectmessage(const std::string* file, const char* message) {
  TempDir dir;
  if (file) writefile("HOTLIST", *file);
  Pick p = pick("x");
  EXPECT_FALSE(p.chosen);
  EXPECT_EQ(p.run.keysleft, 0u);
  EXPECT_EQ(errorline(message), message) << dump();
  EXPECT_EQ(attr(testing::boxcolumn(message), 12), msgtextattr);
}

struct EntriesCase {
  const char* what;
  std::string file;
  std::vector<std::string> entries;
};

TEST(Hotlist, LinesBecomeEntries) {
  const EntriesCase cases[] = {
      {"line feeds", "PHONE.db\nADDR.db\n", {"PHONE", "ADDR"}},
      {"CR LF", "LETTERS.TP\r\nLABELS.TP\r\n", {"LETTERS", "LABELS"}},
      {"LF only", "LETTERS.TP\nLABELS.TP\n", {"LETTERS", "LABELS"}},
      {"mixed ends", "A.db\r\nB.db\nC.db\r\n", {"A", "B", "C"}},
      {"last line without LF", "A.db\nB.db\nC.db", {"A", "B"}},
      {"short lines skipped", "ab\n\nX.db\r\n\r\nxy\r\n\n", {"X"}},
      {"three characters: empty title", ".db\nabc\r\nZ.db\n", {"", "", "Z"}},
      {"CR inside a line", "A.db\rB.db\nC.db\n", {"A.db\rB", "C"}},
      {"blanks and code page 437", "  .db\n\x82t\xe9.db\n", {"  ", "\x82t\xe9"}},
      {"extension need not be a dot", "PHONEXYZ\n", {"PHONE"}},
  };
  for (const EntriesCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectentries(c.file, c.entries);
  }
}

// A hot list is made by hand or from a directory listing, so it is text of
// the host's encoding; its entries are titles, code page 437.
TEST(Hotlist, LinesAreReadInTheHostEncoding) {
  struct Case {
    const char* what;
    const char* locale;
    const char* forced;
    EntriesCase entries;
  };
  const Case cases[] = {
      {"UTF-8", "C.UTF-8", nullptr, {"", "Müller.db\nCafé.tp\r\n", {"M\x81ller", "Caf\x82"}}},
      {"stored bytes, not UTF-8", "C.UTF-8", nullptr,
       {"", "M\x81ller.db\nM\xC3\xBCller.db\n", {"M\x81ller", "M\x81ller"}}},
      {"the extension is three characters", "C.UTF-8", nullptr,
       {"", "Zoë.tü\néab\nab\n", {"Zo\x89", ""}}},
      {"a transliteration longer than its bytes", "C.UTF-8", nullptr,
       {"", "a㏂b.db\nØ.db\n", {"aa.m.b", "O"}}},
      {"the C locale is UTF-8 too", "C", nullptr,
       {"", "Müller.db\nM\x81ller.db\n", {"M\x81ller", "M\x81ller"}}},
      {"KIMO_CHARSET=cp437", "C.UTF-8", "cp437", {"", "Müller.db\n", {"M\xC3\xBCller"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::HostLocale host(c.locale, c.forced);
    expectentries(c.entries.file, c.entries.entries);
  }
  // The labels are the titles in code page 437, cut as before.
  testing::HostLocale host("C.UTF-8");
  TempDir dir;
  writefile("HOTLIST", "Müller.db\nCafé.db\n");
  pick("");
  EXPECT_EQ(text(36, 11, 6), "M\x81ller") << dump();
  EXPECT_EQ(text(36, 12, 5), "Caf\x82 ");
}

TEST(Hotlist, FilesWithoutACompleteLineSayNoEntries) {
  const std::string files[] = {
      "", "ONLY.db", "A.db\r", "\n\n\r\n", "ab\nxy\r\n", std::string(1024, '\n'),
      std::string(1024, 'x'), std::string("\0\0\0", 3),
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    SCOPED_TRACE(i);
    expectmessage(&files[i], kNoEntries);
  }
  expectmessage(nullptr, kNoEntries);   // no file at all
}

TEST(Hotlist, ZeroBytesStayWithinTheEntry) {
  // Three zero bytes and an LF: an empty title; a zero inside a title ends
  // the text handed on.
  expectentries(std::string("\0\0\0\nAB\0CD.db\n", 13), {"", "AB"});
}

// A file of exactly n bytes of lines "Tnnn.db" (8 bytes with the LF), the
// rest one line of "Z" filler.
std::string sizedfile(int n) {
  std::string s;
  int i = 0;
  while (static_cast<int>(s.size()) + 8 + 5 <= n) {
    std::string number = std::to_string(1000 + i++).substr(1);
    s += "T" + number + ".db\n";
  }
  s += std::string(static_cast<size_t>(n) - s.size() - 1, 'Z') + "\n";
  return s;
}

TEST(Hotlist, ExactlyTheLimitIsAcceptedOneByteMoreIsRefused) {
  std::string limit = sizedfile(1024);
  ASSERT_EQ(limit.size(), 1024u);
  {
    TempDir dir;
    writefile("HOTLIST", limit);
    Pick first = pick("Enter");
    EXPECT_EQ(first.title, "T000");
    Pick last = pick("Up Enter");
    EXPECT_TRUE(last.chosen);
    size_t filler = limit.size() - limit.rfind('\n', limit.size() - 2) - 2;
    EXPECT_EQ(last.title, std::string(filler - 3, 'Z')) << dump();
    EXPECT_GE(filler, 4u);
  }
  std::string over = sizedfile(1025);
  ASSERT_EQ(over.size(), 1025u);
  expectmessage(&over, kTooMany);
  std::string big(5000, 'a');
  expectmessage(&big, kTooMany);
  std::string overlines = limit + "\n";
  expectmessage(&overlines, kTooMany);
}

TEST(Hotlist, MostEntriesFitTheMenuAndPage) {
  // 256 lines of three characters: the most entries a file can hold.
  std::string empties;
  for (int i = 0; i < 256; ++i) empties += "abc\n";
  {
    TempDir dir;
    writefile("HOTLIST", empties);
    Pick p = pick("Up Enter");
    EXPECT_TRUE(p.chosen);
    EXPECT_EQ(p.title, "");
  }
  // 204 one-letter titles, the most with a title each.
  std::string titles;
  std::vector<std::string> names;
  for (int i = 0; i < 204; ++i) {
    std::string t(1, static_cast<char>(i < 26 ? 'A' + i : 0x80 + i - 26));
    names.push_back(t);
    titles += t + ".db\n";
  }
  ASSERT_EQ(titles.size(), 1020u);
  TempDir dir;
  writefile("HOTLIST", titles);
  Pick p = pick("Up Enter");
  EXPECT_EQ(p.title, names.back());
  Pick q = pick("Down*20 Enter");
  EXPECT_EQ(q.title, names[20]);
  // 16 entries a page on the 80 by 25 layout, "--more--" below the first.
  pick("");
  EXPECT_EQ(text(35, 20, 8), "--more--") << dump();
}

TEST(Hotlist, BinaryFilesNeverReachOutsideTheirBytes) {
  std::string all;
  for (int round = 0; round < 4; ++round)
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_EQ(all.size(), 1024u);
  for (const char* keys : {"Enter", "Up Enter", "Down*3 Enter", "Esc"}) {
    TempDir dir;
    writefile("HOTLIST", all);
    Pick p = pick(keys);
    if (p.chosen) {
      EXPECT_NE(all.find(p.title), std::string::npos) << keys;
    }
  }
  // Every prefix of the bytes, so that each possible last line is seen.
  for (size_t n = 0; n <= 300; n += 7) {
    TempDir dir;
    writefile("HOTLIST", all.substr(0, n));
    Pick p = pick("Enter");
    if (p.chosen) {
      EXPECT_NE(all.find(p.title), std::string::npos) << n;
    }
  }
}

TEST(Hotlist, MenuIsCentredWithItsHintAndErasedInTheGivenAttribute) {
  TempDir dir;
  writefile("HOTLIST", "PHONE.db\nADDR.db\n");
  pick("");
  // w = 5, v = 2: frame columns 35 to 43, rows 10 to 13.
  EXPECT_EQ(attr(35, 10), menuframeattr);
  EXPECT_EQ(attr(43, 13), menuframeattr);
  EXPECT_EQ(attr(44, 11), screenattr);
  EXPECT_EQ(text(37, 11, 5), "PHONE");
  EXPECT_EQ(text(37, 12, 4), "ADDR");
  EXPECT_EQ(attr(37, 11), menubarattr);
  EXPECT_EQ(attr(37, 12), menuitemattr);
  EXPECT_EQ(text(11, 23, 56), " Use the arrow keys to select. [ENTER]=open, [ESC]=back ");
  EXPECT_EQ(attr(12, 23), msgtextattr);

  uint8_t erase = listattr;
  Pick p = pick("Esc", &erase);
  EXPECT_FALSE(p.chosen);
  EXPECT_EQ(attr(35, 10), listattr);
  EXPECT_EQ(attr(43, 13), listattr);
  EXPECT_EQ(text(37, 11, 5), "     ");
  EXPECT_EQ(text(12, 23, 18), "Use the arrow keys");   // the hint stays
}

TEST(Hotlist, GivingUpTheMenuChoosesNothing) {
  for (const char* keys : {"Esc", "Left", ":", "Down Esc"}) {
    TempDir dir;
    writefile("HOTLIST", "PHONE.db\nADDR.db\n");
    Pick p = pick(keys);
    EXPECT_FALSE(p.chosen) << keys;
    EXPECT_EQ(p.run.keysleft, 0u);
  }
}

TEST(Hotlist, ReadsTheFileItIsGiven) {
  TempDir dir;
  writefile("HOTLIST", "PHONE.db\n");
  writefile("HOTLIST.tps", "LETTERS.TP\r\nLABELS.TP\r\n");
  std::string title;
  runcleared("Down Enter", [&] {
    scopy(namebuffer, kTemplateHotlist);
    if (hotlist(namebuffer, listattr)) title = namebuffer;
  });
  EXPECT_EQ(title, "LABELS");
  // A file the program cannot read as a file (a folder) has no entries.
  std::filesystem::create_directory("FOLDER");
  runcleared("x", [&] {
    scopy(namebuffer, "FOLDER");
    EXPECT_FALSE(hotlist(namebuffer, screenattr));
  });
  EXPECT_EQ(errorline(kNoEntries), kNoEntries);
}

TEST(Hotlist, LongEntriesAreShownCutButHandedOnWhole) {
  TempDir dir;
  std::string longtitle;
  for (int i = 0; i < 300; ++i) longtitle += static_cast<char>('a' + i % 26);
  writefile("HOTLIST", longtitle + ".db\nB.db\n");
  Pick p = pick("");
  // The label is cut to 74 characters so that the frame fits the screen.
  EXPECT_EQ(attr(0, 10), menuframeattr) << dump();
  EXPECT_EQ(attr(77, 10), menuframeattr);
  EXPECT_EQ(attr(78, 10), screenattr);
  EXPECT_EQ(text(2, 11, 74), longtitle.substr(0, 74));
  Pick chosen = pick("Enter");
  EXPECT_EQ(chosen.title, longtitle.substr(0, 256));
}

TEST(Hotlist, SmallLayoutCentresTheMenu) {
  TempDir dir;
  writefile("HOTLIST", "PHONE.db\nADDR.db\n");
  runcleared("", [] {
    smalllayout();
    scopy(namebuffer, kDatabaseHotlist);
    hotlist(namebuffer, screenattr);
  });
  // x = 31 - 4, y = 9 - 2; hint on row 16.
  EXPECT_EQ(attr(27, 7), menuframeattr);
  EXPECT_EQ(text(29, 8, 5), "PHONE");
  EXPECT_EQ(text(4, 16, 54), "Use the arrow keys to select. [ENTER]=open, [ESC]=back");
}

}  // namespace
}  // namespace kimo
