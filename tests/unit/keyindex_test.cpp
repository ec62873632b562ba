// Key order, collisions, search, and loading, rebuilding and flushing the index.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/opendatabase.h"
#include "terminal/memtext.h"
#include "terminal/osfiles.h"
#include "ui/palette.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// A key as the index holds it: the text continued by filler, lower-cased.
std::string key(const std::string& text) {
  std::string k = text;
  k.resize(29, '-');
  lowerkey(k.data());
  return k;
}

TEST(KeyOrder, ComparesFieldByFieldUpToTheShorterText) {
  struct Case {
    int fields;
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {2, "smith\nx\n", "smithers\nx\n", -1},  // the line feed sorts first
      {1, "smith\n", "smithers\n", 0},         // one only continues the other
      {1, "Smith\n", "SMITH\n", 0},
      {2, "smith\njohn\n", "smith\njane\n", +1},
      {1, "\xC8\n", " \n", +1},                // bytes from 128 up after all of ASCII
      {1, "\xE1\n", "a\n", +1},                // also from 0xE1 up
      {1, "\x82\n", "\xE1\n", -1},              // in code page order among themselves
      {2, "a\n\x01\n", "a\x01\n\n", -1},        // the line feed before every other byte
      {1, "abcdefghijklmnopqrstuvwxyz0123\n", "abcdefghijklmnopqrstuvwxyz0124\n", 0},
      {3, "a\n\n\n", "a\n\nb\n", 0},      // an empty last field ends the comparison
  };
  for (const Case& c : cases) {
    dbstate.fieldcount = c.fields;
    int r = dbkeycmp(key(c.a).data(), key(c.b).data());
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

// The rule as written: k is the first offset at which either key has its
// fieldcount-th line feed (29 when neither has that many), then the first k
// bytes in order, each as an unsigned value with the line feed below all.
int rulekeycmp(const char* first, const char* second, int fields) {
  int k = 29;
  int a = 0, b = 0;
  for (int i = 0; i < 29; ++i) {
    if (first[i] == '\n') ++a;
    if (second[i] == '\n') ++b;
    if (a == fields || b == fields) {
      k = i;
      break;
    }
  }
  auto rank = [](char c) { return c == '\n' ? -1 : static_cast<int>(static_cast<unsigned char>(c)); };
  for (int i = 0; i < k; ++i)
    if (rank(first[i]) != rank(second[i])) return rank(first[i]) - rank(second[i]);
  return 0;
}

// Random keys from a fixed seed, mostly pairs that share a beginning (so
// that the comparison gets past the first byte), with line feeds in every
// density, high bytes, zero bytes and the filler; for 1 to 16 fields the
// result must be the rule's, value for value.
TEST(KeyOrder, OnePassGivesTheResultsOfTheRule) {
  std::mt19937 random(20240611u);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const unsigned char kBytes[] = {'a', 'b', 'z', '0', ' ', '-', ',', 'A', 0x82, 0x90, 0xC8, 0xFF, 0x00};
  auto byte = [&](int lfchance) {
    if (below(100) < lfchance) return '\n';
    return static_cast<char>(kBytes[below(sizeof kBytes)]);
  };
  long equal = 0, less = 0, greater = 0;
  for (int pair = 0; pair < 20000; ++pair) {
    int lfchance = std::array<int, 4>{5, 20, 45, 80}[static_cast<size_t>(below(4))];
    char first[29], second[29];
    for (char& c : first) c = byte(lfchance);
    std::memcpy(second, first, 29);
    switch (below(4)) {
      case 0:   // one byte differs
        second[below(29)] = byte(lfchance);
        break;
      case 1:   // a common beginning, then other bytes
        for (int i = below(30); i < 29; ++i) second[i] = byte(lfchance);
        break;
      case 2:   // the same text, then filler in one of them
        for (int i = below(30); i < 29; ++i) second[i] = '-';
        break;
      default:  // unrelated keys
        for (char& c : second) c = byte(lfchance);
        break;
    }
    for (int fields = 1; fields <= 16; ++fields) {
      dbstate.fieldcount = fields;
      int want = rulekeycmp(first, second, fields);
      int got = dbkeycmp(first, second);
      ASSERT_EQ((got > 0) - (got < 0), (want > 0) - (want < 0))
          << "pair " << pair << ", " << fields << " fields: " << std::string(first, 29) << " | "
          << std::string(second, 29);
      int back = dbkeycmp(second, first);
      int wantback = rulekeycmp(second, first, fields);
      ASSERT_EQ((back > 0) - (back < 0), (wantback > 0) - (wantback < 0));
      (want == 0 ? equal : want < 0 ? less : greater)++;
    }
  }
  // Every outcome is well represented.
  EXPECT_GT(equal, 20000);
  EXPECT_GT(less, 20000);
  EXPECT_GT(greater, 20000);
}

// The quick test of a key against a text gives what making the key and
// comparing gives, for bytes of every value in every place.
TEST(KeyOrder, TheKeyOfATextIsRecognised) {
  std::mt19937 random(7u);
  for (int round = 0; round < 50000; ++round) {
    char text[32];
    for (char& c : text) c = static_cast<char>(random() % 4 ? random() % 256 : 'A' + random() % 26);
    char key[32];
    dbmakekey(key, text);
    ASSERT_TRUE(dbiskeyof(key, text)) << round;
    int at = static_cast<int>(random() % kKeyLength);
    char other[32];
    std::memcpy(other, key, sizeof other);
    other[at] = static_cast<char>(other[at] ^ (1 << (random() % 8)));
    char made[32];
    std::memcpy(made, key, sizeof made);
    ASSERT_EQ(dbiskeyof(other, text), std::memcmp(other, made, kKeyLength) == 0) << round;
  }
}

// Antisymmetric and transitive over keys of every byte range, line feeds in
// every place and shared beginnings, for several field counts.
TEST(KeyOrder, IsAnOrder) {
  const char* const texts[] = {
      "a\n", "A\n", "ab\n", "a\nb\n", "a\x01\n", "a\t\n", "a \n", "a\x7F\n", "a\x80\n",
      "a\x82\n", "a\xE0\n", "a\xE1\n", "a\xFF\n", "\xE1\n", "\xE1" "b\n", "\x9A\n", "z\n",
      "smith\n", "smithers\n", "smithy\n", "smith\njohn\n", "smith\njane\n", "smith\n\n",
      "\n", "\n\n", "\x01\n", "\x00\n", "-\n", "0\n", "\xC8\xC8\n", "\xC8 \n",
  };
  std::vector<std::string> keys;
  for (const char* t : texts) keys.push_back(key(t));
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (int fields : {1, 2, 3}) {
    dbstate.fieldcount = fields;
    for (const std::string& a : keys)
      for (const std::string& b : keys) {
        ASSERT_EQ(sign(dbkeycmp(a.data(), b.data())), -sign(dbkeycmp(b.data(), a.data())))
            << fields << " fields: " << a << " | " << b;
        if (dbkeycmp(a.data(), b.data()) >= 0) continue;
        for (const std::string& c : keys) {
          if (dbkeycmp(b.data(), c.data()) < 0) {
            ASSERT_LT(dbkeycmp(a.data(), c.data()), 0)
                << fields << " fields: " << a << " < " << b << " < " << c;
          }
        }
      }
  }
}

class IndexTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Inserts texts one after another as records at blocks 1, 2, ...
  void insert(std::initializer_list<const char*> texts) {
    for (const char* t : texts) {
      std::string block = t;
      block.resize(1024, '-');
      dbinsndx(block.data(), db.reccount + 1, db.reccount + 1);
      ++dbstate.reccount;
    }
  }
  std::string keyat(int i) { return std::string(db.ndx[i].key, 29); }
};

TEST_F(IndexTest, InsertKeepsKeyOrderAndEqualKeysInInsertionOrder) {
  dbstate.fieldcount = 1;
  dbstate.reccount = 0;
  dbstate.blockcount = 10;
  insert({"smithers\n", "adams\n", "smith\n", "Zed\n"});
  EXPECT_EQ(keyat(0), key("adams\n"));
  EXPECT_EQ(keyat(1), key("smithers\n"));
  EXPECT_EQ(keyat(2), key("smith\n"));  // equal to smithers, inserted later
  EXPECT_EQ(keyat(3), key("zed\n"));
  EXPECT_EQ(db.ndx[0].blocknumber(), 2);
  EXPECT_EQ(db.ndx[0].zero, 0);
  EXPECT_EQ(ndxcheck(), nullptr);
}

TEST_F(IndexTest, TagsMoveWithTheirRecordsOnInsert) {
  dbstate.fieldcount = 1;
  dbstate.reccount = 0;
  dbstate.blockcount = 10;
  insert({"b\n", "d\n"});
  dbstate.tags[2] = kTagged;  // d
  insert({"a\n"});
  EXPECT_EQ(db.tags[1], 0);
  EXPECT_EQ(db.tags[2], 0);
  EXPECT_EQ(db.tags[3], kTagged);
}

TEST_F(IndexTest, TheFiveHundredTwelfthEntryMovesOnlyTheEntriesInUse) {
  dbstate.fieldcount = 1;
  dbstate.reccount = 0;
  dbstate.blockcount = 513;
  for (int i = 0; i < 511; ++i) {
    std::string text = "k" + std::to_string(1000 + i) + "\n";
    text.resize(1024, '-');
    dbinsndx(text.data(), i + 1, i + 1);
    ++dbstate.reccount;
  }
  dbstate.tags[511] = kTagged;   // the last entry in use
  std::string first = "a\n";
  first.resize(1024, '-');
  EXPECT_EQ(dbinsndx(first.data(), 512, 512), 0);
  dbstate.reccount = 512;
  EXPECT_EQ(db.ndx[0].blocknumber(), 512);
  EXPECT_EQ(db.ndx[511].blocknumber(), 511);
  EXPECT_EQ(keyat(511), key("k1510\n"));
  EXPECT_EQ(db.tags[511], 0);
  EXPECT_EQ(db.tags[512], kTagged) << "the tag moved with its record to the last position";
  EXPECT_EQ(ndxcheck(), nullptr);
  resetdatabase();
}

TEST_F(IndexTest, FindMatchesTheBeginningOfTheKeyFieldOrTheWholeText) {
  dbstate.fieldcount = 2;
  dbstate.reccount = 0;
  dbstate.blockcount = 10;
  insert({"Adams\nx\n", "smith\njohn\n", "Smythe\ny\n"});
  auto find = [](const char* text, int mode) {
    std::memset(recordbuffer, '-', 1024);
    std::memcpy(recordbuffer, text, std::strlen(text));
    return dbfindkey(recordbuffer, mode == 0 ? KeyMatch::keyfield : KeyMatch::record);
  };
  EXPECT_EQ(find("sm\n\n", 0), 1);
  EXPECT_EQ(find("SMY\n\n", 0), 2);
  EXPECT_EQ(find("x\n\n", 0), -1);
  EXPECT_EQ(find("smith\njohn\n", 1), 1);
  EXPECT_EQ(find("smith\njo\n", 1), 1);   // the record begins with this text
  EXPECT_EQ(find("smith\njane\n", 1), -1);
}

// The text t (29 bytes) in recordbuffer as a record begins, for dbfindkey.
void putsearch(const std::string& t) {
  std::memset(recordbuffer, '-', 1024);
  std::memcpy(recordbuffer, t.data(), 29);
}

// The rule, by the scan: the first entry whose first k bytes equal the
// lower-cased text's, k being the offset of its first (mode 0) or
// fieldcount-th (mode 1) line feed, at most 29; -1 when none does.
int scanfirst(const std::string& t, int mode) {
  std::string lowered = key(t);
  int want = mode == 0 ? 1 : db.fieldcount;
  int k = 29;
  for (int i = 0, seen = 0; i < 29; ++i)
    if (lowered[static_cast<size_t>(i)] == '\n' && ++seen == want) {
      k = i;
      break;
    }
  for (int i = 0; i < db.reccount; ++i)
    if (comparemem(db.ndx[i].key, lowered.data(), k) == 0) return i;
  return -1;
}

// Against the rule on random entries and texts that share beginnings with
// them: the first entry whose first k bytes equal the lower-cased text's,
// k being the offset of its first (mode 0) or fieldcount-th (mode 1) line
// feed, at most 29.
TEST_F(IndexTest, FindGivesTheFirstEntryTheRuleMatches) {
  std::mt19937 random(77u);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const char kBytes[] = {'a', 'b', 'S', 's', '\n', '\n', '-', '\x82'};
  auto text = [&] {
    std::string t(29, '-');
    for (char& c : t) c = kBytes[below(sizeof kBytes)];
    return t;
  };
  int found = 0, missed = 0;
  for (int round = 0; round < 200; ++round) {
    dbstate.fieldcount = 1 + below(4);
    dbstate.reccount = 1 + below(40);
    std::vector<std::string> entries;
    for (int i = 0; i < db.reccount; ++i) {
      std::string e = i > 0 && below(2) ? entries[static_cast<size_t>(below(i))] : text();
      for (int j = below(30); j < 29; ++j) e[static_cast<size_t>(j)] = kBytes[below(sizeof kBytes)];
      e = key(e);
      entries.push_back(e);
      std::memcpy(dbstate.ndx[i].key, e.data(), 29);
    }
    for (int search = 0; search < 20; ++search) {
      std::string t = below(2) ? entries[static_cast<size_t>(below(db.reccount))] : text();
      for (int j = below(30); j < 29; ++j) t[static_cast<size_t>(j)] = kBytes[below(sizeof kBytes)];
      if (below(2)) t[static_cast<size_t>(below(29))] = 'A';
      putsearch(t);
      for (int mode = 0; mode <= 1; ++mode) {
        int first = scanfirst(t, mode);
        ASSERT_EQ(dbfindkey(recordbuffer, mode == 0 ? KeyMatch::keyfield : KeyMatch::record), first) << "round " << round << ", mode " << mode;
        (first < 0 ? missed : found)++;
      }
    }
  }
  EXPECT_GT(found, 2000);
  EXPECT_GT(missed, 2000);
  dbstate.reccount = 0;
}

// The engine finds a new entry's place and the first entry of a beginning
// by halving while it vouches for the plain order of the entries (no short
// key among them), and by the scan otherwise: on random keys, short ones
// (holding the line feed that ends the last field) among them or not, the
// index it builds one insertion at a time, the rebuild from the blocks and
// every search give what the scan from the first entry gives.
TEST_F(IndexTest, HalvingGivesWhatTheScanGives) {
  std::mt19937 random(4242u);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const char kBytes[] = {'a', 'b', 'S', 's', '\n', '-', '\x82', '\xe9', '\t'};
  int halved = 0, scanned = 0;
  for (int round = 0; round < 300; ++round) {
    dbstate.fieldcount = 1 + below(6);
    dbstate.reccount = 0;
    dbstate.blockcount = 200;
    bool shorts = below(3) == 0;   // a third of the rounds may have short keys
    int count = 1 + below(120);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
      std::string t = i > 0 && below(3) == 0 ? texts[static_cast<size_t>(below(i))] : std::string(29, '-');
      for (int j = below(30); j < 29; ++j) t[static_cast<size_t>(j)] = kBytes[below(sizeof kBytes)];
      if (!shorts) {
        // Fewer line feeds than fields: no short key.
        int seen = 0;
        for (char& c : t)
          if (c == '\n' && ++seen >= db.fieldcount) c = 'x';
      }
      if (below(4) == 0) t[static_cast<size_t>(below(29))] = 'A';
      t.resize(1024, '-');
      texts.push_back(t);
    }
    // The rule: each entry in front of the first that sorts after it.
    std::vector<std::string> rule;
    for (int i = 0; i < count; ++i) {
      std::string k = key(texts[static_cast<size_t>(i)].substr(0, 29));
      size_t place = 0;
      while (place < rule.size() && dbkeycmp(rule[place].data(), k.data()) <= 0) ++place;
      rule.insert(rule.begin() + static_cast<long>(place), k);
      int got = dbinsndx(texts[static_cast<size_t>(i)].data(), i + 1, i + 1);
      ++dbstate.reccount;
      ASSERT_EQ(got, static_cast<int>(place)) << "round " << round << ", entry " << i;
      (db.engine.ordered ? halved : scanned)++;
    }
    for (int i = 0; i < count; ++i) ASSERT_EQ(keyat(i), rule[static_cast<size_t>(i)]) << "round " << round;
    EXPECT_EQ(ndxcheck(), nullptr);
    // Every search as the scan does it.
    for (int search = 0; search < 30; ++search) {
      std::string t = texts[static_cast<size_t>(below(count))].substr(0, 29);
      for (int j = below(30); j < 29; ++j) t[static_cast<size_t>(j)] = kBytes[below(sizeof kBytes)];
      putsearch(t);
      for (int mode = 0; mode <= 1; ++mode)
        ASSERT_EQ(dbfindkey(recordbuffer, mode == 0 ? KeyMatch::keyfield : KeyMatch::record), scanfirst(t, mode))
            << "round " << round << ", mode " << mode;
    }
    // The rebuild from blocks 1.. in block order: the same entries.
    std::vector<std::string> built(static_cast<size_t>(count));
    std::string image(1024, 0);
    for (const std::string& t : texts) {
      std::string block = t;
      block[kStatusOffset] = kLiveMark;
      image += block;
    }
    std::memcpy(imagedata(), image.data(), image.size());
    std::vector<NdxEntry> inserted(db.ndx, db.ndx + count);
    dbindeximage(count + 1);
    ASSERT_EQ(db.reccount, count);
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(keyat(i), rule[static_cast<size_t>(i)]) << "round " << round;
      ASSERT_EQ(db.ndx[i].blocknumber(), inserted[static_cast<size_t>(i)].blocknumber()) << "round " << round;
    }
  }
  EXPECT_GT(halved, 3000);
  EXPECT_GT(scanned, 1000);
  dbstate.reccount = 0;
}

TEST(IndexFile, RebuildSkipsDeletedBlocksAndCountsBlocks) {
  TempDir dir;
  writedatabase("t", {"Name", "City"},
                {{"zed", "1"}, {"Adams", "2"}, {"gone", "3"}, {"miller", "4"}}, {2});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(db.reccount, 3);
    EXPECT_EQ(db.blockcount, 5);
    EXPECT_EQ(db.ndx[0].blocknumber(), 2);
    EXPECT_EQ(db.ndx[1].blocknumber(), 4);
    EXPECT_EQ(db.ndx[2].blocknumber(), 1);
    EXPECT_EQ(ndxcheck(), nullptr);
    // The progress box: the last block number read and the record count.
    EXPECT_EQ(text(18, 10, 43), "Re-indexing the database: __4  of __3  done");
    EXPECT_EQ(attr(18, 10), msgtextattr);
  });
}

TEST(IndexFile, RebuildTrustsTheLiveBlocksOverTheHeader) {
  TempDir dir;
  // The header says one record and two blocks, the file holds three live
  // records: what an end between writing a block and the header leaves.
  std::string bytes = headerblock("t", {"Name"}, 1, 2) + recordblock({"b"}) +
                      recordblock({"a"}) + recordblock({"c"}) + std::string(500, 'x');
  writefile("t.db", bytes);
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(db.reccount, 3);
    EXPECT_EQ(db.blockcount, 4);  // the torn tail is not a block
    EXPECT_EQ(ndxcheck(), nullptr);
  });
  EXPECT_EQ(readfile("t.db"), bytes.substr(0, 4096)) << "the torn tail is cut off";
  writefile("t.db", headerblock("t", {"Name"}, 5, 3) + recordblock({"b"}) +
                        recordblock({"a"}, true));
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(db.reccount, 1);  // no entry is left naming the header block
    EXPECT_EQ(db.ndx[0].blocknumber(), 1);
  });
}

// A read that fails inside the file is not its end: taking it for one
// would leave blockcount short, and the next new record would be written
// over a live block.
TEST(IndexFile, ARebuildReadFailingInsideTheFileIsFatal) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}, {"c"}});
  std::string before = readfile("t.db");
  RunResult r = runwith("Esc", [] {
    int reads = 0;
    filefault = [&](FileOp op, long, const char*) {
      // The header read of opening; the rebuild's read of the whole file
      // gives half of its four blocks, and the read that goes on from
      // block 2 fails.
      if (op != FileOp::read) return Fault::none;
      ++reads;
      return reads == 2 ? Fault::shortio : reads == 3 ? Fault::fail : Fault::none;
    };
    dbopen("t");
    ADD_FAILURE() << "opening returned";
  });
  resetfilehooks();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(text(33, 16, 12), "dbreadraw(2)") << dump();
  EXPECT_EQ(readfile("t.db"), before);
}

TEST(IndexFile, RebuildWithoutTheFileSizeReadsToTheEnd) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}, {"a"}, {"c"}}, {2});
  runwith("", [] {
    filefault = [](FileOp op, long, const char*) {
      return op == FileOp::size ? Fault::fail : Fault::none;
    };
    int opened = dbopen("t");
    resetfilehooks();
    ASSERT_GE(opened, 0);
    EXPECT_EQ(db.reccount, 2);
    EXPECT_EQ(db.blockcount, 4);
    EXPECT_EQ(db.ndx[0].blocknumber(), 2);
    EXPECT_EQ(db.ndx[1].blocknumber(), 1);
    EXPECT_EQ(ndxcheck(), nullptr);
  });
  resetfilehooks();
}

// A header that counts no records has no index file to go by. When the
// file holds blocks behind the ones the header counts, an end came between
// writing a block and rewriting the header: the blocks are indexed. A file
// that matches its header is not read.
TEST(IndexFile, NoRecordsInTheHeaderRebuildsOnlyWhenTheFileHoldsMore) {
  struct Case {
    const char* what;
    std::string bytes;
    int reccount, blockcount;
    bool rebuilt;
    size_t size;
  };
  const Case cases[] = {
      {"matching header", headerblock("t", {"Name"}, 0, 3) + recordblock({"a"}, true) +
                              recordblock({"b"}, true), 0, 3, false, 3072},
      {"a block behind the header", headerblock("t", {"Name"}, 0, 1) + recordblock({"a"}), 1, 2,
       true, 2048},
      {"a torn block behind it", headerblock("t", {"Name"}, 0, 1) + std::string(512, 'x'), 0, 1,
       true, 1024},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writefile("t.db", c.bytes);
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0) << c.what;
      EXPECT_EQ(db.reccount, c.reccount) << c.what;
      EXPECT_EQ(db.blockcount, c.blockcount) << c.what;
      EXPECT_EQ(ndxcheck(), nullptr) << c.what;
      EXPECT_EQ(text(18, 10, 11) == "Re-indexing", c.rebuilt) << c.what << "\n" << dump();
      dbclose();
    });
    EXPECT_EQ(readfile("t.db").size(), c.size) << c.what;
    EXPECT_EQ(readfile("t.db").substr(0, 1024), headerblock("t", {"Name"}, c.reccount, c.blockcount))
        << c.what;
  }
}

// An index file next to a data file that holds more blocks than its header
// counts (an older index kept, or copied back with a newer data file) does
// not know the later blocks; taking it would let the next record overwrite
// one of them. The blocks are read instead.
TEST(IndexFile, AnIndexFileIsNotTakenWhenTheFileHoldsMoreBlocksThanTheHeader) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}, {"a"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbclose();
  });
  const std::string index = readfile("t.x");
  ASSERT_EQ(index.size(), 64u);
  // A third record behind the two the header counts, and a torn tail.
  writefile("t.db", readfile("t.db") + recordblock({"c"}) + std::string(100, 'x'));
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(text(18, 10, 11), "Re-indexing") << dump();
    EXPECT_EQ(db.reccount, 3);
    EXPECT_EQ(db.blockcount, 4);
    EXPECT_EQ(ndxcheck(), nullptr);
    dbclose();
  });
  EXPECT_EQ(readfile("t.db").size(), 4096u);
  std::vector<Fields> stored = liverecords("t.db", 1);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2], Fields{"c"});
}

TEST(IndexFile, RebuildInTheSmallLayoutPutsTheCountersAtItsColumns) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"a"}, {"b"}});
  runwith("", [] {
    settings.zoommode = kOn;
    applysettings();
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(text(36, 7, 3), "__2");
    EXPECT_EQ(text(44, 7, 3), "__2");
  });
}

TEST(IndexFile, LoadedIndexIsUsedAndAnEmptyDatabaseHasNone) {
  TempDir dir;
  writedatabase("t", {"Name"}, {{"b"}, {"a"}});
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    dbclose();
  });
  EXPECT_EQ(readfile("t.x").size(), 64u);
  EXPECT_EQ(readfile("t.x").substr(0, 2), "a\n");
  runwith("", [] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(text(18, 10, 11), "           ");  // no rebuild box
    EXPECT_EQ(db.ndx[0].blocknumber(), 2);
    dbstate.reccount = 0;
    dbclose();
  });
  EXPECT_FALSE(exists("t.x"));
}

// A data file longer than 513 blocks (never one the program made) keeps
// what it holds behind them: it opens for reading only, with a notice, so
// that no rebuild, pack or structure change cuts the blocks it does not
// show, and nothing is cut or put aside.
TEST(IndexFile, BlocksBeyondTheLimitAreNotCutOff) {
  TempDir dir;
  std::vector<Fields> records;
  for (int i = 0; i < 512; ++i) records.push_back({"r" + std::to_string(1000 + i)});
  writedatabase("t", {"Name"}, records);
  std::string data = readfile("t.db") + recordblock({"extra"}) + recordblock({"more"}) +
                     std::string(300, 'x');
  writefile("t.db", data);
  runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_TRUE(db.dbreading);
    EXPECT_EQ(db.blockcount, 513);
    EXPECT_EQ(db.reccount, 512);
    EXPECT_EQ(db.opennotices, (std::vector<std::string>{
                                  "The data file holds 515 blocks; blocks past 513 are not shown",
                                  kReadOnly}));
    dbclose();
    ASSERT_GE(dbopenreading("t"), 0);
    EXPECT_EQ(db.opennotices, (std::vector<std::string>{
                                  "The data file holds 515 blocks; blocks past 513 are not shown"}));
    dbclose();
  });
  EXPECT_EQ(readfile("t.db"), data);
  EXPECT_FALSE(exists("t.db-torn"));
  EXPECT_FALSE(exists("t.x"));
}

// An index file written in the older order (signed byte differences: 0xE1
// before "a", "\x82" after "z") loads in key order, silently; entries whose
// keys compare equal keep their order in the file.
TEST(IndexFile, AnIndexFileInTheOldOrderLoadsInOrder) {
  TempDir dir;
  // Blocks 1 to 6; "smith" equals both "smithers" and "smithaa".
  writedatabase("t", {"Name"},
                {{"zoe"}, {"\xE1tna"}, {"abel"}, {"\x82mile"}, {"smithers"}, {"smith"}});
  auto entry = [](const std::string& text, int block) {
    std::string e = key(text + "\n");
    e += '\0';
    e += static_cast<char>(block);
    e += '\0';
    return e;
  };
  writefile("t.x", entry("\xE1tna", 2) + entry("abel", 3) + entry("smithers", 5) +
                       entry("smith", 6) + entry("zoe", 1) + entry("\x82mile", 4));
  std::vector<int> blocks;
  RunResult r = runwith("", [&] {
    ASSERT_GE(dbopen("t"), 0);
    EXPECT_EQ(dump().find("Re-indexing"), std::string::npos) << "no box, no notice";
    EXPECT_EQ(ndxcheck(), nullptr);
    for (int i = 0; i < db.reccount; ++i) blocks.push_back(db.ndx[i].blocknumber());
    dbclose();
  });
  EXPECT_TRUE(r.scriptdone || r.keysleft == 0);
  EXPECT_EQ(blocks, (std::vector<int>{3, 5, 6, 1, 4, 2}));
  std::string written = readfile("t.x");
  ASSERT_EQ(written.size(), 6u * 32);
  EXPECT_EQ(written.substr(0, 5), "abel\n") << "closing writes the new order";
  EXPECT_EQ(written.substr(5 * 32, 5), "\xE1tna\n");
}

}  // namespace
}  // namespace kimo

namespace kimo::testing {
namespace {

// Closing writes the index file. Whatever moment the process dies at, or
// whichever write comes up short, the next opening finds either a whole
// index or none (and rebuilds): never a short one that it would refuse.
TEST(IndexFile, ClosingNeverLeavesAShortIndexFile) {
  const std::vector<Fields> records = {{"zed", "1"}, {"Adams", "2"}, {"miller", "3"}};
  auto opensafterwards = [&](const std::string& what) {
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0) << what;
      EXPECT_EQ(db.reccount, 3) << what;
      EXPECT_EQ(ndxcheck(), nullptr) << what;
      dbclose();
    });
    EXPECT_FALSE(exists("t.x$")) << what;
  };
  // Count the operations of one close.
  long ops = 0;
  {
    TempDir dir;
    writedatabase("t", {"Name", "City"}, records);
    runwith("", [&] {
      ASSERT_GE(dbopen("t"), 0);
      resetfilehooks();
      dbclose();
      ops = filestats.total();
    });
  }
  ASSERT_GT(ops, 3);
  for (long n = 1; n <= ops; ++n) {
    for (Fault fault : {Fault::shortio, Fault::crash}) {
      TempDir dir;
      writedatabase("t", {"Name", "City"}, records);
      std::string what = "operation " + std::to_string(n) + (fault == Fault::crash ? " crash" : " short");
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        runwith("Esc", [&] {
          if (dbopen("t") < 0) _exit(2);
          resetfilehooks();
          filefault = [&](FileOp, long seq, const char*) { return seq == n ? fault : Fault::none; };
          dbclose();
        });
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << what;
      ASSERT_NE(WEXITSTATUS(status), 2) << what;
      opensafterwards(what);
    }
  }
}

}  // namespace
}  // namespace kimo::testing
