// The random-key soak: the whole program on the test screen, driven by a
// seeded stream of keys weighted toward the meaningful ones, with the
// engine's invariants checked before every key is answered. The stream
// also carries whole sequences that fill the database with new records and
// that tag and delete everything, so it fills, empties and refills.
//
// KIMO_SOAK_KEYS sets the number of keys (default 20000), KIMO_SOAK_SEED
// the seed; a failure prints the seed, the run and the keys before it, and
// the same seed and number of keys replay it exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <sstream>

#include "app/startup.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/tags.h"
#include "support/dbbytes.h"
#include "support/driver.h"
#include "support/invariants.h"
#include "terminal/keys.h"
#include "terminal/testbackend.h"

namespace kimo::testing {
namespace {

struct SoakFailure {
  std::string what;
};

class RandomBackend : public Backend {
 public:
  // Each run starts by opening the database from the hot list and adding
  // records (a database emptied by the last run would otherwise close
  // again at the first Esc).
  RandomBackend(uint32_t seed, long budget) : rng_(seed), budget_(budget) {
    push("Enter h Enter");
    addrecords();
  }
  void start() override {}
  void stop() override {}
  void present(const Screen&) override {}

  bool keywaiting() override {
    if (pending_.empty() && chance(1, 400)) pending_.push_back(kEsc);
    return !pending_.empty();
  }

  Key readkey() override {
    if (read_ >= budget_) throw ScriptEnd{};
    if (db.dbfile >= 0) {
      ++openkeys_;
      if (db.savedcount == 0 && db.reccount > mostrecords_) mostrecords_ = db.reccount;
    }
    std::string broken = checkopendatabase();
    if (!broken.empty()) throw SoakFailure{broken + "\nthe index before the last key:\n" + previous_ +
                                           "\nnow:\n" + indextext()};
    if (std::getenv("KIMO_SOAK_TRACE")) previous_ = indextext();
    if (pending_.empty()) refill();
    Key k = pending_.front();
    pending_.pop_front();
    ++read_;
    recent_.push_back(k);
    if (recent_.size() > 60 && !std::getenv("KIMO_SOAK_TRACE")) recent_.pop_front();
    return k;
  }

  static std::string indextext() {
    std::string out;
    if (db.dbfile < 0) return out;
    for (int i = 0; i < db.reccount; ++i) {
      out += std::to_string(db.ndx[i].blocknumber()) + (db.tags[i + 1] ? " * " : "   ");
      for (int j = 0; j < kKeyLength; ++j) out += db.ndx[i].key[j] == '\n' ? '|' : db.ndx[i].key[j];
      out += "\n";
    }
    return out;
  }

  long keysread() const { return read_; }
  long openkeys() const { return openkeys_; }
  int mostrecords() const { return mostrecords_; }
  std::string recent() const {
    std::ostringstream out;
    for (Key k : recent_) out << "#" << k << " ";
    return out.str();
  }

 private:
  bool chance(int n, int outof) { return std::uniform_int_distribution<int>(1, outof)(rng_) <= n; }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void push(std::string_view script) {
    for (const ScriptKey& k : keys(script)) pending_.push_back(k.code);
  }

  std::string word(int len) {
    std::string w;
    for (int i = 0; i < len; ++i) w += static_cast<char>('a' + pick(26));
    return w;
  }

  // A run of new records.
  void addrecords() {
    std::string script = "Ins";
    int n = 1 + pick(250);
    for (int i = 0; i < n; ++i) script += " \"" + word(3 + pick(8)) + "\" Down \"" + word(pick(5)) + "\" PgDn";
    push(script + " Esc");
  }

  void refill() {
    static const Key kMoves[] = {kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kLeft, kRight};
    static const Key kControls[] = {kTab, kBackspace, kDelChar, 24, 18, 22, 15, 4, 28, 11, 21, 25, 14, 16,
                                    6, 2, 5, 1, 20, 23, 19, 3, kIns, kDel, kF1};
    static const char kLetters[] = "ochnidqsrlpetmawuy/?:+-%0123456789 ";
    int roll = pick(1000);
    if (roll < 8) {
      addrecords();
    } else if (roll < 10) {
      // Tag everything and delete it.
      push("Esc s u Esc s w Del Enter");
    } else if (roll < 12) {
      // Pack the deleted records out.
      push("Esc d p Left Enter Space");
    } else if (roll < 250) {
      pending_.push_back(kMoves[pick(std::size(kMoves))]);
    } else if (roll < 350) {
      pending_.push_back(kEnter);
    } else if (roll < 450) {
      pending_.push_back(kEsc);
    } else if (roll < 520) {
      pending_.push_back(' ');
    } else if (roll < 700) {
      pending_.push_back(static_cast<uint8_t>(kLetters[pick(sizeof kLetters - 1)]));
    } else if (roll < 850) {
      pending_.push_back(static_cast<Key>('A' + pick(26)));
    } else if (roll < 995) {
      pending_.push_back(kControls[pick(std::size(kControls))]);
    } else {
      pending_.push_back(static_cast<Key>(128 + pick(128)));
    }
  }

  std::mt19937 rng_;
  long budget_;
  std::string previous_;
  long read_ = 0;
  long openkeys_ = 0;
  int mostrecords_ = 0;
  std::deque<Key> pending_;
  std::deque<Key> recent_;
};

long envnumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtol(v, nullptr, 10) : fallback;
}

TEST(Soak, RandomKeysKeepTheDatabaseWhole) {
  long total = envnumber("KIMO_SOAK_KEYS", 20000);
  uint32_t seed = static_cast<uint32_t>(envnumber("KIMO_SOAK_SEED", 1));
  // Nothing the stream types may reach a real printer.
  struct PathGuard {
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    PathGuard() { setenv("PATH", "/nonexistent", 1); }
    ~PathGuard() { setenv("PATH", saved.c_str(), 1); }
  } noprinter;
  TempDir dir;
  writedatabase("Soak", {"Name", "Phone", "City"},
                {{"Baker", "555-0101", "Riverton"}, {"Adams", "555-0102", "Lakeside"}});
  writefile("HOTLIST", "Soak.db\n");
  long done = 0, open = 0;
  int runs = 0, most = 0;
  while (done < total) {
    // Each run of the program gets its own stream, distinct for every seed.
    std::seed_seq runseed{seed, static_cast<uint32_t>(runs)};
    uint32_t streamseed;
    runseed.generate(&streamseed, &streamseed + 1);
    RandomBackend backend(streamseed, total - done);
    setbackend(&backend);
    std::string failure;
    try {
      kimo::runprogram();
    } catch (const ScriptEnd&) {
    } catch (const SoakFailure& f) {
      failure = f.what;
    }
    setbackend(nullptr);
    if (std::getenv("KIMO_SOAK_RUNS"))
      std::printf("run %d: %ld keys, the last: %s\n", runs, backend.keysread(), backend.recent().c_str());
    done += backend.keysread();
    open += backend.openkeys();
    most = std::max(most, backend.mostrecords());
    ASSERT_TRUE(failure.empty()) << failure << "\nKIMO_SOAK_SEED=" << seed << " KIMO_SOAK_KEYS=" << total
                                 << ", run " << runs << " after " << backend.keysread()
                                 << " keys; the last keys: " << backend.recent() << "\n" << dump();
    std::string disk = checkdatafile("Soak");
    ASSERT_TRUE(disk.empty()) << disk << " after run " << runs << " with KIMO_SOAK_SEED=" << seed;
    ++runs;
    if (backend.keysread() == 0) break;
  }
  EXPECT_GE(done, total);
  std::printf("soak: %ld keys in %d runs, %ld with a database open, at most %d records\n", done, runs,
              open, most);
}

}  // namespace
}  // namespace kimo::testing
