// The CSL reader's rules for files that other programs write: doubled
// quotes, values over two lines, stray quotes, the two forms of an import's
// header, UTF-8 files and what their characters become, the lines left
// unread at the record limit; the totals box with its further lines; and a
// file of the older form, which reads exactly as it always did.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/tags.h"
#include "maint/csl.h"
#include "maint/cslfile.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Puts the test in a locale and a KIMO_CHARSET (null: unset) for its life;
// afterwards the C locale that every other test sees.
class InLocale {
 public:
  explicit InLocale(const char* locale, const char* forced = nullptr) {
    EXPECT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    if (forced)
      setenv("KIMO_CHARSET", forced, 1);
    else
      unsetenv("KIMO_CHARSET");
    resetcharset();
  }
  ~InLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("KIMO_CHARSET");
    resetcharset();
  }
  InLocale(const InLocale&) = delete;
  InLocale& operator=(const InLocale&) = delete;
};

// File hooks set by a test end with it.
struct HookGuard {
  ~HookGuard() { resetfilehooks(); }
};

std::string counts(const CslTotals& t) {
  return "lines " + std::to_string(t.lines) + ", merged " + std::to_string(t.merged) +
         ", skipped " + std::to_string(t.skipped) + ", discarded " + std::to_string(t.discarded);
}

struct Outcome {
  CslEncoding encoding = CslEncoding::cp437;
  CslTotals run;
  std::vector<Fields> added;   // in file order
};

// Reads the bytes as a CSL file, the way a merge does but without a screen,
// into database "t" with the given fields, which holds existing first (the
// ones listed in deleted as deleted blocks).
Outcome readbytes(const std::string& bytes, const Fields& names,
                  const std::vector<Fields>& existing = {}, const std::vector<int>& deleted = {}) {
  writedatabase("t", names, existing, deleted);
  writefile("in.csl", bytes);
  Outcome o;
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    FileHandle csl(fileopen("in.csl", kOpenRead));
    ASSERT_TRUE(csl.valid());
    ASSERT_TRUE(cslencoding(csl.get(), &o.encoding));
    o.run = cslread(csl.get(), false, o.encoding);
    dbclose();
  });
  std::vector<Fields> all = liverecords("t.db", static_cast<int>(names.size()));
  o.added.assign(all.begin() + static_cast<long>(existing.size() - deleted.size()), all.end());
  return o;
}

const Fields kTwo = {"A", "B"};

std::string counter(int n) {
  std::string s = std::to_string(n);
  while (s.size() < 3) s = "_" + s;
  return s;
}

// ---- quotes ---------------------------------------------------------------

TEST(CslQuotes, ADoubledQuoteInsideQuotesIsOneQuote) {
  struct Case {
    const char* name;
    std::string csl;
    Fields values;
  };
  const Case cases[] = {
      {"the export's own form", "\"Baker, Thomas \"\"Tom\"\"\",1\n",
       {"Baker, Thomas \"Tom\"", "1"}},
      {"a value that is one quote", "\"\"\"\",x\n", {"\"", "x"}},
      {"a quote at the end", "\"a\"\"\",x\n", {"a\"", "x"}},
      {"a quote at the start", "\"\"\"a\",x\n", {"\"a", "x"}},
      {"three quotes inside", "\"a\"\"\"b,x\n", {"a\"b", "x"}},
      {"empty quotes stay empty", "\"\",\"\"\n", {"", ""}},
      {"Python's quoting", "\"O\"\"Brien\",\"say \"\"hi\"\", twice\"\r\n",
       {"O\"Brien", "say \"hi\", twice"}},
      // Outside quotes two quotes open and close nothing, as they always did.
      {"two quotes in a bare value", "a\"\"b,x\n", {"ab", "x"}},
      {"quotes in the middle of bare values", "x\"y,z\"w,v\n", {"xy,zw", "v"}},
      {"text after the closing quote", "\"a\" b,x\n", {"a b", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome o = readbytes(c.csl, kTwo);
    EXPECT_EQ(counts(o.run), "lines 1, merged 1, skipped 0, discarded 0");
    EXPECT_EQ(o.added, (std::vector<Fields>{c.values}));
  }
}

// ---- a value over two lines ------------------------------------------------

struct JoinCase {
  const char* name;
  std::string csl;
  std::vector<Fields> added;
  const char* counts;
};

TEST(CslJoin, AQuotedValueOverALineEndIsOneValueWhenTheLineComesOutRight) {
  const std::string a600(600, 'a');
  const JoinCase cases[] = {
      {"an address over two lines", "\"12 High St\nLeeds\",York\n", {{"12 High St Leeds", "York"}},
       "lines 1, merged 1, skipped 0, discarded 0"},
      {"CR LF inside and after", "\"12 High St\r\nLeeds\",York\r\n", {{"12 High St Leeds", "York"}},
       "lines 1, merged 1, skipped 0, discarded 0"},
      {"the line end first in the value", "x,\"\nb\"\n", {{"x", " b"}},
       "lines 1, merged 1, skipped 0, discarded 0"},
      {"the lines before and after stay lines of their own",
       "p,q\n\"12 High St\nLeeds\",York\nr,s\n",
       {{"p", "q"}, {"12 High St Leeds", "York"}, {"r", "s"}},
       "lines 3, merged 3, skipped 0, discarded 0"},
      // x, LF, 600 + blank + 418 bytes: 1021.
      {"the joined line at the record limit", "x,\"" + a600 + "\n" + std::string(418, 'b') + "\"\n",
       {{"x", a600 + " " + std::string(418, 'b')}}, "lines 1, merged 1, skipped 0, discarded 0"},
      // The end of the file ends the next line as an LF would.
      {"the next line has no LF", "x,\"a\nb\"", {{"x", "a b"}}, "lines 1, merged 1, skipped 0, discarded 0"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome o = readbytes(c.csl, kTwo);
    EXPECT_EQ(counts(o.run), c.counts);
    EXPECT_EQ(o.added, c.added);
  }
}

TEST(CslJoin, ARefusedJoinDiscardsTheFirstLineAndReadsTheSecondAfresh) {
  const std::string a600(600, 'a');
  const JoinCase cases[] = {
      // x, "a b", c: three values. The second line alone opens quotes again
      // and is joined to the third in its turn.
      {"too many values", "x,\"a\nb\",c\nd\",e\n", {{"b,c d", "e"}},
       "lines 2, merged 1, skipped 0, discarded 1"},
      // "a b" alone; then b" opens quotes that the third line does not
      // close; the third line alone is a record.
      {"too few values", "\"a\nb\"\nc,d\n", {{"c", "d"}},
       "lines 3, merged 1, skipped 0, discarded 2"},
      {"one byte past the record limit",
       "x,\"" + a600 + "\n" + std::string(419, 'b') + "\"\n\",z\n",
       {{std::string(419, 'b') + " ", "z"}},
       "lines 2, merged 1, skipped 0, discarded 1"},
      // Still inside quotes after the second line: the second is read alone
      // (one value: discarded), and so is the third.
      {"at most one line end", "\"a\nb\nc\",d\n", {}, "lines 3, merged 0, skipped 0, discarded 3"},
      {"the file ends while a line waits", "x,\"a\n", {},
       "lines 1, merged 0, skipped 0, discarded 1"},
      {"the next line, the last, has no LF and its quotes stay open", "x,\"a\nb", {},
       "lines 2, merged 0, skipped 0, discarded 2"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome o = readbytes(c.csl, kTwo);
    EXPECT_EQ(counts(o.run), c.counts);
    EXPECT_EQ(o.added, c.added);
  }
}

TEST(CslJoin, TheProgressCountsAJoinedLineOnce) {
  HookGuard hooks;
  TempDir dir;
  writedatabase("t", kTwo, {});
  writefile("in.csl", "a,b\n\"c\nd\",e\nf,g\n");
  std::string seen;
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    int f = fileopen("in.csl", kOpenRead);
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::write) seen += text(33, 6, 12) + "|";
      return Fault::none;
    };
    readcsl(f, 0);
    fileclose(f);
  });
  // The three records go out together, then the counts: the count is that
  // of three lines, the joined one counted once.
  EXPECT_EQ(seen, "Merging: __3|Merging: __3|");
  EXPECT_EQ(liverecords("t.db", 2), (std::vector<Fields>{{"a", "b"}, {"c d", "e"}, {"f", "g"}}));
}

// ---- stray quotes ----------------------------------------------------------

TEST(CslStrayQuote, ALineWithAStrayQuoteLosesOnlyItself) {
  const JoinCase cases[] = {
      {"in the middle of the file", "a,b\nc,\"d\ne,f\ng,h\n", {{"a", "b"}, {"e", "f"}, {"g", "h"}},
       "lines 4, merged 3, skipped 0, discarded 1"},
      {"first", "\"c,d\ne,f\n", {{"e", "f"}}, "lines 2, merged 1, skipped 0, discarded 1"},
      {"at the end of a line", "c,d\"\ne,f\n", {{"e", "f"}},
       "lines 2, merged 1, skipped 0, discarded 1"},
      {"in the last line", "a,b\nc,\"d\n", {{"a", "b"}},
       "lines 2, merged 1, skipped 0, discarded 1"},
      {"inside quoted values", "\"a\"b\",c\n\"e\",\"f\"\n", {{"e", "f"}},
       "lines 2, merged 1, skipped 0, discarded 1"},
      // Joined, they give three values; each is then lost alone.
      {"two lines in a row", "a,\"b\nc\",d\ne,f\n", {{"e", "f"}},
       "lines 3, merged 1, skipped 0, discarded 2"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Outcome o = readbytes(c.csl, kTwo);
    EXPECT_EQ(counts(o.run), c.counts);
    EXPECT_EQ(o.added, c.added);
  }
}

// ---- lines not read at the record limit ------------------------------------

TEST(CslLimit, TheLinesAfterTheRefusedOneAreCountedNotRead) {
  struct Case {
    const char* name;
    int live;
    std::vector<int> deleted;
  };
  // Two more records fill the database: 512 records, or 513 blocks.
  const Case cases[] = {{"512 records", 510, {}}, {"513 blocks", 509, {3}}};
  // new3 is refused; after it a joined line, a line with a stray quote
  // (with its join refused, the line after it is a line of its own) and a
  // last line without LF, which the end of the file ends.
  const std::string csl = "new1\nr1001\nnew2\nnew3\n\"joined\nline\"\nstray\"\nlast\ntail";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<Fields> records;
    for (int i = 0; i < c.live + static_cast<int>(c.deleted.size()); ++i)
      records.push_back({"r" + std::to_string(1000 + i)});
    Outcome o = readbytes(csl, {"Name"}, records, c.deleted);
    EXPECT_EQ(counts(o.run), "lines 4, merged 2, skipped 1, discarded 0");
    EXPECT_EQ(o.run.stopped.text, "Implementation limit: too many records");
    EXPECT_EQ(o.run.notread, 5);
    EXPECT_EQ(o.added, (std::vector<Fields>{{"new1"}, {"new2"}}));

    // On the screen: the refusal, then the totals with the lines not read;
    // each run from the same database, without the index file of the last.
    auto merge = [&] {
      writedatabase("t", {"Name"}, records, c.deleted);
      fileremove("t.x");
      ASSERT_GE(dbopen("t"), 0);
      int f = fileopen("in.csl", kOpenRead);
      readcsl(f, 0);
    };
    runwith("", merge);
    EXPECT_NE(dump().find("Implementation limit: too many records"), std::string::npos) << dump();
    EXPECT_EQ(text(33, 6, 12), "Merging: __4") << "the count stops at the refused line";
    runwith("Enter", merge);
    EXPECT_EQ(text(29, 6, 18), "__2 records merged") << dump();
    EXPECT_EQ(text(29, 8, 21), "__0 records discarded");
    EXPECT_EQ(text(29, 9, 18), "__5 lines not read");
    EXPECT_EQ(attr(29, 9), msgtextattr);
  }
}

TEST(CslLimit, NothingIsLeftUnreadWhenTheRunIsNotStopped) {
  TempDir dir;
  Outcome o = readbytes("a,b\n\"c\nd\"\n", kTwo);
  EXPECT_FALSE(o.run.stopped);
  EXPECT_EQ(o.run.notread, 0);
}

// ---- characters -------------------------------------------------------------

struct EncodingCase {
  const char* name;
  const char* forced;   // KIMO_CHARSET, or null
  std::string csl;
  CslEncoding encoding;
  std::vector<Fields> added;
};

TEST(CslCharacters, AFileIsUtf8OnlyWhenItIsValidThroughoutWithAMultiByteSequence) {
  const std::string discardedline = std::string(5000, 'x') + "\n";   // into a third piece
  const EncodingCase cases[] = {
      {"UTF-8", nullptr, "Zo\xC3\xAB,K\xC3\xB6ln\n", CslEncoding::utf8, {{"Zo\x89", "K\x94ln"}}},
      {"UTF-8 with a byte order mark", nullptr, "\xEF\xBB\xBFZo\xC3\xAB,K\xC3\xB6ln\n",
       CslEncoding::utf8, {{"Zo\x89", "K\x94ln"}}},
      {"a byte order mark before ASCII", nullptr, "\xEF\xBB\xBFName,x\n", CslEncoding::utf8,
       {{"Name", "x"}}},
      {"a byte order mark before a quote", nullptr, "\xEF\xBB\xBF\"Name\",\"x\"\n",
       CslEncoding::utf8, {{"Name", "x"}}},
      {"ASCII", nullptr, "Zoe,Koln\n", CslEncoding::cp437, {{"Zoe", "Koln"}}},
      {"code page 437 bytes", nullptr, "Zo\x89,K\x94ln\n", CslEncoding::cp437,
       {{"Zo\x89", "K\x94ln"}}},
      {"UTF-8 up to a code page 437 byte in the third piece", nullptr,
       "Zo\xC3\xAB,a\n" + discardedline + "K\x94ln,b\n", CslEncoding::cp437,
       {{"Zo\xC3\xAB", "a"}, {"K\x94ln", "b"}}},
      {"a sequence cut short by the end of the file", nullptr, "Zo\xC3\xAB,a\nb,c\xC3",
       CslEncoding::cp437, {{"Zo\xC3\xAB", "a"}, {"b", "c\xC3"}}},
      {"an overlong form", nullptr, "Zo\xC3\xAB,\xC0\xAF\n", CslEncoding::cp437,
       {{"Zo\xC3\xAB", "\xC0\xAF"}}},
      {"KIMO_CHARSET=cp437", "cp437", "Zo\xC3\xAB,K\xC3\xB6ln\n", CslEncoding::cp437,
       {{"Zo\xC3\xAB", "K\xC3\xB6ln"}}},
      {"KIMO_CHARSET=cp437 with a byte order mark", "cp437", "\xEF\xBB\xBFName,x\n",
       CslEncoding::cp437, {{"\xEF\xBB\xBFName", "x"}}},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    InLocale locale("C.UTF-8", c.forced);
    TempDir dir;
    Outcome o = readbytes(c.csl, kTwo);
    EXPECT_EQ(o.encoding, c.encoding);
    EXPECT_EQ(o.added, c.added);
    EXPECT_EQ(o.run.changed, 0);
  }
}

TEST(CslCharacters, TheScanPutsTheFileBackAtItsStartAndIsSkippedWhenCp437IsForced) {
  HookGuard hooks;
  for (const char* forced : {static_cast<const char*>(nullptr), "cp437"}) {
    SCOPED_TRACE(forced ? forced : "unset");
    InLocale locale("C.UTF-8", forced);
    TempDir dir;
    writefile("in.csl", std::string(3000, 'a') + "\xC3\xA9\n");
    int reads = 0;
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::read) ++reads;
      return Fault::none;
    };
    FileHandle csl(fileopen("in.csl", kOpenRead));
    CslEncoding encoding;
    ASSERT_TRUE(cslencoding(csl.get(), &encoding));
    EXPECT_EQ(reads, forced ? 0 : 3) << "two pieces and the end";
    EXPECT_EQ(encoding, forced ? CslEncoding::cp437 : CslEncoding::utf8);
    filefault = nullptr;
    char first[4] = {};
    EXPECT_EQ(fileread(csl.get(), first, 3), 3);
    EXPECT_STREQ(first, "aaa");
  }
}

TEST(CslCharacters, AFileThatCannotBeReadThroughIsRefusedBeforeAnythingIsRead) {
  HookGuard hooks;
  struct Case {
    const char* name;
    FileOp op;
  };
  const Case cases[] = {{"a failing read", FileOp::read}, {"a failing seek", FileOp::seek}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writedatabase("t", kTwo, {});
    writefile("in.csl", "a,b\n");
    int result = 0;
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0);
      int f = fileopen("in.csl", kOpenRead);
      filefault = [&](FileOp op, long, const char*) {
        return op == c.op ? Fault::fail : Fault::none;
      };
      result = readcsl(f, 0);
    });
    filefault = nullptr;
    EXPECT_NE(dump().find("Could not open file"), std::string::npos) << dump();
    EXPECT_EQ(dump().find("records merged"), std::string::npos);
    runwith("Esc", [&] {
      ASSERT_GE(dbopen("t"), 0);
      int f = fileopen("in.csl", kOpenRead);
      filefault = [&](FileOp op, long, const char*) {
        return op == c.op ? Fault::fail : Fault::none;
      };
      result = readcsl(f, 0);
    });
    filefault = nullptr;
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(liverecords("t.db", 2).empty());
  }
}

TEST(CslCharacters, WhatCodePage437LacksIsTransliteratedOrAQuestionMark) {
  struct Case {
    const char* name;
    std::string csl;
    Fields values;
    int changed;
  };
  const Case cases[] = {
      {"a letter code page 437 has", "caf\xC3\xA9,x\n", {"caf\x82", "x"}, 0},
      {"transliterated", "\xC5\x81\xC3\xB3" "d\xC5\xBA,\xE2\x82\xAC" "5\n",
       {"L\xA2" "dz", "EUR5"}, 3},
      {"no form at all", "\xE6\xBC\xA2,x\n", {"?", "x"}, 1},
      // The line's shape comes from its own bytes: what a character becomes
      // is never a quote or a separator.
      {"curly quotes become quotes of the value", "Thomas \xE2\x80\x9CTom\xE2\x80\x9D,1\n",
       {"Thomas \"Tom\"", "1"}, 2},
      {"a low quote becomes a comma of the value", "a\xE2\x80\x9A" "b,1\n", {"a,b", "1"}, 1},
      {"inside quotes", "\"\xE2\x80\x9Cx\xE2\x80\x9D\",1\n", {"\"x\"", "1"}, 2},
      {"right after a closing quote", "\"a\"\xE2\x80\x9D,1\n", {"a\"", "1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InLocale locale("C.UTF-8");
    TempDir dir;
    Outcome o = readbytes(c.csl, kTwo);
    EXPECT_EQ(o.encoding, CslEncoding::utf8);
    EXPECT_EQ(counts(o.run), "lines 1, merged 1, skipped 0, discarded 0");
    EXPECT_EQ(o.added, (std::vector<Fields>{c.values}));
    EXPECT_EQ(o.run.changed, c.changed);
  }
}

TEST(CslCharacters, OnlyTheCharactersOfWhatIsStoredCountAsChanged) {
  InLocale locale("C.UTF-8");
  TempDir dir;
  const std::string csl =
      "\xC5\x81\xC3\xB3" "d\xC5\xBA,\xE2\x82\xAC" "1\n"   // added: L, z and EUR
      "Dup,\xE6\xBC\xA2\n"                               // skipped: Dup,?
      "\xC3\x98 alone\n"                                  // discarded
      "\"tw\xC3\xB8\nlines\",\xE2\x82\xAC\n"              // one record: o and EUR
      "\"\xC3\x98\nx,y\n";                                // the first alone, then x,y
  Outcome o = readbytes(csl, kTwo, {{"Dup", "?"}});
  EXPECT_EQ(counts(o.run), "lines 6, merged 3, skipped 1, discarded 2");
  EXPECT_EQ(o.added,
            (std::vector<Fields>{{"L\xA2" "dz", "EUR1"}, {"two lines", "EUR"}, {"x", "y"}}));
  EXPECT_EQ(o.run.changed, 5);
}

// ---- the totals box --------------------------------------------------------

TEST(CslTotalsBox, FurtherLinesStandBelowTheTotalsInTheirColumn) {
  struct Case {
    const char* name;
    bool zoom;
    int changed, notread;
    std::vector<std::string> below;   // the lines from row 9 on
  };
  const Case cases[] = {
      {"nothing more", false, 0, 0, {}},
      {"characters changed", false, 12, 0, {"_12 characters changed"}},
      {"lines not read", false, 0, 7, {"__7 lines not read"}},
      {"both", false, 3, 480, {"__3 characters changed", "480 lines not read"}},
      {"both, small layout", true, 3, 480, {"__3 characters changed", "480 lines not read"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile("KIMO-OPTS", std::string("\xFF\x00", 2) + (c.zoom ? "\xFF" : std::string(1, '\0')) +
                               "\xFF\x3B");
    runwith("", [&] { mergetotals(1, 2, 3, c.changed, c.notread); });
    // The column of the three totals alone: their box is 27 wide, centred.
    int column = c.zoom ? 21 : 29;
    int frame = column - 3;
    int width = c.changed ? 28 : 27;   // "___ characters changed" is one wider
    EXPECT_EQ(text(column, 6, 18), "__1 records merged") << dump();
    EXPECT_EQ(text(column, 7, 19), "__2 records skipped");
    EXPECT_EQ(text(column, 8, 21), "__3 records discarded");
    for (size_t i = 0; i < c.below.size(); ++i) {
      int y = 9 + static_cast<int>(i);
      EXPECT_EQ(text(column, y, static_cast<int>(c.below[i].size())), c.below[i]);
      EXPECT_EQ(attr(column, y), msgtextattr);
      EXPECT_EQ(attr(column + 4, y), msgtextattr);
      EXPECT_EQ(attr(frame, y), msgframeattr);
    }
    int bottom = 9 + static_cast<int>(c.below.size());
    for (int x = frame; x < frame + width; ++x) EXPECT_EQ(attr(x, bottom), msgframeattr) << x;
    for (int y = 5; y <= bottom; ++y) EXPECT_EQ(attr(frame + width - 1, y), msgframeattr) << y;
    EXPECT_EQ(text(0, bottom + 1, c.zoom ? 64 : 80), std::string(c.zoom ? 64 : 80, ' '));
    EXPECT_EQ(dump().find("characters changed") != std::string::npos, c.changed != 0);
    EXPECT_EQ(dump().find("lines not read") != std::string::npos, c.notread != 0);
  }
}

TEST(CslTotalsBox, AnImportShowsTheCharactersItChanged) {
  InLocale locale("C.UTF-8");
  TempDir dir;
  // The header's euro sign and the record's L with a stroke.
  writefile("in.csl", "Name,Stra\xC3\x9F" "e \xE2\x82\xAC\na,\xC5\x81\n");
  int result = -1;
  runwith("\"in.csl\" Enter \"new\" Enter", [&] { result = importcsl(); });
  EXPECT_EQ(text(29, 6, 18), "__1 records merged") << dump();
  EXPECT_EQ(text(29, 7, 19), "__1 records skipped");
  EXPECT_EQ(text(29, 9, 22), "__2 characters changed");
  runwith("\"in.csl\" Enter \"new2\" Enter Enter", [&] { result = importcsl(); });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(readfile("new2.db"),
            headerblock("new2", {"Name", "Stra\xE1" "e EUR"}, 1, 2) + recordblock({"a", "L"}));
}

TEST(CslTotalsBox, CountsPastThreePlacesShowAs999) {
  TempDir dir;
  runwith("", [] { mergetotals(1000, 999, 65535, 1234, 5000); });
  EXPECT_EQ(text(29, 6, 18), "999 records merged") << dump();
  EXPECT_EQ(text(29, 7, 19), "999 records skipped");
  EXPECT_EQ(text(29, 8, 21), "999 records discarded");
  EXPECT_EQ(text(29, 9, 22), "999 characters changed");
  EXPECT_EQ(text(29, 10, 18), "999 lines not read");
}

TEST(CslTotalsBox, TheMergingCounterStopsAt999) {
  HookGuard hooks;
  TempDir dir;
  writedatabase("t", kTwo, {});
  std::string csl;
  for (int i = 0; i < 1200; ++i) csl += "x\n";   // every line discarded
  writefile("in.csl", csl);
  std::string last;
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    int f = fileopen("in.csl", kOpenRead);
    filefault = [&](FileOp op, long, const char*) {
      if (op == FileOp::read) last = text(33, 6, 12);
      return Fault::none;
    };
    readcsl(f, 0);
  });
  filefault = nullptr;
  // Seen before the last read, the one that finds the end.
  EXPECT_EQ(last, "Merging: 999");
  EXPECT_EQ(text(29, 8, 21), "999 records discarded");
}

// ---- an import's header ----------------------------------------------------

// Runs importcsl with the bytes as "in.csl" and the title "phone".
int importwith(const std::string& bytes, const std::string& script) {
  writefile("in.csl", bytes);
  int result = -99;
  runwith(script, [&] { result = importcsl(); });
  return result;
}

TEST(CslImportHeader, TheFirstLineGivesItsNamesByItsForm) {
  struct Case {
    const char* name;
    std::string csl;
    Fields names;
    int merged, skipped, discarded;
  };
  const Case cases[] = {
      {"bare names", "Name,Phone,City\na,b,c\n", {"Name", "Phone", "City"}, 1, 1, 0},
      {"Python's quoting", "Name,\"Phone, home\",City\r\na,b,c\r\n",
       {"Name", "Phone, home", "City"}, 1, 1, 0},
      {"quoted names, a doubled quote", "\"Name\",\"Phone \"\"home\"\"\"\n",
       {"Name", "Phone \"home\""}, 0, 1, 0},
      // Nothing but blanks and commas outside quotes: the older form, in
      // which that line is no record; it gave the names all the same.
      {"quoted names apart by a blank", "\"Name\" \"Phone\"\na,b\n", {"Name", "Phone"}, 1, 1, 0},
      {"blanks and empty places", " \"Name\" , ,\"Phone\" \r\n", {"Name", "Phone"}, 0, 1, 0},
      {"text outside quotes", "x\"Name\" junk ;\"Phone\"y\n", {"xName junk ;Phoney"}, 0, 1, 0},
      {"an empty value is a name", "Name,,City\n", {"Name", "", "City"}, 0, 1, 0},
      {"an open value does not count", "Name,\"Pho\n", {"Name"}, 0, 1, 0},
      {"a binary line", "\x01\x02\x03\x04\x05\n", {"\x01\x02\x03\x04\x05"}, 0, 1, 0},
      {"fifteen bare names", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o\n",
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o"}, 0, 1, 0},
      {"UTF-8 with a byte order mark", "\xEF\xBB\xBFName,Stra\xC3\x9F" "e\n",
       {"Name", "Stra\xE1" "e"}, 0, 1, 0},
      // Names A and B; joined to the next line the header would give two
      // values, but it stays alone, and so the first record is not lost.
      {"the header is never joined", "\"A\" \"B\",\"C\nx\"\na,b\n", {"A", "B"}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(importwith(c.csl, "\"in.csl\" Enter \"phone\" Enter"), -99);
    EXPECT_EQ(text(29, 6, 18), counter(c.merged) + " records merged") << dump();
    EXPECT_EQ(text(29, 7, 19), counter(c.skipped) + " records skipped");
    EXPECT_EQ(text(29, 8, 21), counter(c.discarded) + " records discarded");
    TempDir again;
    EXPECT_EQ(importwith(c.csl, "\"in.csl\" Enter \"phone\" Enter Enter"), 1);
    EXPECT_EQ(readfile("phone.db").substr(0, 1024),
              headerblock("phone", c.names, c.merged, c.merged + 1));
  }
}

TEST(CslImportHeader, RefusedFirstLines) {
  struct Case {
    const char* name;
    std::string csl;
    const char* refusal;
  };
  std::string values512;
  for (int i = 0; i < 511; ++i) values512 += "a,";
  const Case cases[] = {
      {"sixteen bare names", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\n", kTooManyNames},
      {"more values than a record holds", values512 + "a\n", kTooManyNames},
      {"a name past the record limit", std::string(1022, 'n') + "\n", kHeaderTooLong},
      {"only commas and blanks", " , ,\r\nx\n", kNotCsl},
      {"a quote that never closes", "\"Name\nx\n", kNotCsl},
      {"a bare value that opens quotes", "Na\"me\nx\n", kNotCsl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writefile("h.csl", c.csl);
    std::strcpy(dbstate.dbtitle, "phone");
    FileHandle csl(fileopen("h.csl", kOpenRead));
    Refusal refusal;
    EXPECT_EQ(readcslheader(csl.get(), CslEncoding::cp437, db.dbtitle, &refusal), 0);
    EXPECT_STREQ(refusal.text.c_str(), c.refusal);
  }
}

// ---- files of the older form -----------------------------------------------

TEST(CslOlderFiles, AFileOfEveryValueQuotedReadsAsItAlwaysDid) {
  struct Case {
    const char* name;
    std::string csl;   // after its header line
    std::vector<Fields> records;
  };
  const Case cases[] = {
      {"ASCII", "\"Smith, J.\",\"555-1234\",\"Oslo\"\n\"Adams\",\"\",\"Rome\"\n\"too\",\"few\"\n",
       {{"Smith, J.", "555-1234", "Oslo"}, {"Adams", "", "Rome"}}},
      {"code page 437 bytes, CR LF",
       "\"M\x81ller\",\"\xC9\xCD\xBB\",\"K\x94ln\"\r\n\"\x8E\x99\x9A\",\"\xE1\",\"\x9C 5\"\r\n",
       {{"M\x81ller", "\xC9\xCD\xBB", "K\x94ln"}, {"\x8E\x99\x9A", "\xE1", "\x9C 5"}}},
  };
  const Fields names = {"Name", "Phone", "City"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's encoding has no say in how a file is read.
    InLocale locale("C.UTF-8");
    TempDir dir;
    std::string expected;
    for (const Fields& r : c.records) expected += recordblock(r);
    int n = static_cast<int>(c.records.size());
    EXPECT_EQ(importwith("\"Name\",\"Phone\",\"City\"\n" + c.csl,
                         "\"in.csl\" Enter \"phone\" Enter Enter"),
              1);
    EXPECT_EQ(readfile("phone.db"), headerblock("phone", names, n, n + 1) + expected);
    writedatabase("t", names, {{"Zed", "9", "x"}});
    writefile("in.csl", c.csl);
    runwith("Enter \"in.csl\" Enter Enter", [] {
      ASSERT_GE(dbopen("t"), 0);
      mergecsl();
      dbclose();
    });
    EXPECT_EQ(readfile("t.db"),
              headerblock("t", names, n + 1, n + 2) + recordblock({"Zed", "9", "x"}) + expected);
  }
}

// ---- export -----------------------------------------------------------------

TEST(CslExportEncoding, LinesAreWrittenInTheHostsEncoding) {
  struct Case {
    const char* name;
    const char* locale;
    const char* forced;
    std::string bytes;
  };
  const std::string stored =
      "\"Name\",\"Stra\xE1" "e\"\n\"M\x81ller \"\"Jo\"\"\",\"\xC9\xCD\xBB\"\n";
  const std::string utf8 =
      "\"Name\",\"Stra\xC3\x9F" "e\"\n"
      "\"M\xC3\xBCller \"\"Jo\"\"\",\"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\"\n";
  const Case cases[] = {
      {"UTF-8 locale", "C.UTF-8", nullptr, utf8},
      {"the C locale is UTF-8 too", "C", nullptr, utf8},
      {"KIMO_CHARSET=cp437", "C.UTF-8", "cp437", stored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InLocale locale(c.locale, c.forced);
    TempDir dir;
    writedatabase("t", {"Name", "Stra\xE1" "e"}, {{"M\x81ller \"Jo\"", "\xC9\xCD\xBB"}});
    runwith("\"out.csl\" Enter I", [] {
      ASSERT_GE(dbopen("t"), 0);
      settag(1, true);
      exportcsl();
      dbclose();
    });
    EXPECT_EQ(readfile("out.csl"), c.bytes);
  }
}

TEST(CslExportEncoding, TheLongestLineIsWrittenWhole) {
  // Sixteen fields: 991 box characters (three bytes each in UTF-8) and
  // fifteen quotes (two each): well past 2048 bytes.
  InLocale locale("C.UTF-8");
  TempDir dir;
  Fields names, values;
  for (int i = 0; i < 16; ++i) {
    names.push_back("f" + std::to_string(i));
    values.push_back(i == 0 ? std::string(991, '\xCD') : "\"");
  }
  writedatabase("t", names, {values});
  runwith("\"out.csl\" Enter Enter", [] {
    ASSERT_GE(dbopen("t"), 0);
    settag(1, true);
    exportcsl();
    dbclose();
  });
  std::string expected = "\"";
  for (int i = 0; i < 991; ++i) expected += "\xE2\x95\x90";
  expected += "\"";
  for (int i = 1; i < 16; ++i) expected += ",\"\"\"\"";
  expected += "\n";
  EXPECT_EQ(readfile("out.csl"), expected);
  EXPECT_GT(expected.size(), 2048u);
}

}  // namespace
}  // namespace kimo
