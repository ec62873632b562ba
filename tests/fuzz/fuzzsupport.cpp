/*
 * Gives the fuzz targets a repeatable run: the parts of an input are written as files into an
 * emptied scratch folder, and fn runs there against a scripted screen after the startup state has
 * been reset and the settings loaded. A broken invariant ends in an abort, and the checks on a
 * database work on the global db, so they need one to be open. One folder serves the whole process
 * and becomes its current directory, so runs cannot overlap.
 */
#include "fuzz/fuzzsupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <cstring>

#include "app/settings.h"
#include "app/startup.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "terminal/testbackend.h"
#include "ui/palette.h"

namespace kimo::fuzzing {

namespace {

// Kept for the whole process (never destroyed), so the exit handler that
// removes the folder can still name it.
const std::string& scratch() {
  static const std::string& path = *new std::string([] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kimo-fuzz-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable copy that ends in a
    // zero byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) std::abort();
    std::string made = buf.data();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch(), ec);
    });
    return made;
  }());
  return path;
}

}  // namespace

std::string part(std::string_view input, int n) {
  constexpr std::string_view sep("\xFF\xFE\xFD", 3);
  for (int i = 0; i < n; ++i) {
    size_t at = input.find(sep);
    if (at == std::string_view::npos) return {};
    input.remove_prefix(at + sep.size());
  }
  size_t at = input.find(sep);
  return std::string(at == std::string_view::npos ? input : input.substr(0, at));
}

void run(const std::function<void()>& fn,
         std::initializer_list<std::pair<const char*, std::string_view>> files) {
  run(fn, files, {});
}

void run(const std::function<void()>& fn,
         std::initializer_list<std::pair<const char*, std::string_view>> files,
         std::initializer_list<uint16_t> keys) {
  const std::string& dir = scratch();
  if (chdir(dir.c_str()) != 0) std::abort();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    std::filesystem::remove_all(entry.path(), ec);
  for (const auto& [name, bytes] : files) {
    // The names are relative and land in the scratch folder only because of the chdir above.
    std::ofstream out(name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<ScriptKey> script;
  for (uint16_t k : keys) script.push_back({k, false});
  script.insert(script.end(), 8, ScriptKey{kEsc, false});
  TestBackend backend(std::move(script));
  setbackend(&backend);
  try {
    resetstartupstate();
    loadsettings();
    terminit();
    applysettings();
    fn();
  } catch (const ScriptEnd&) {
  } catch (const ProgramExit&) {
  }
  // Reached after either exception too: backend is a local, so the global pointer to it has to be
  // cleared before it goes out of scope.
  termfinish();
  setbackend(nullptr);
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void checkopendatabase(bool ownrecords) {
  // Strictly fewer records than blocks, since block 0 never belongs to a record: below, b must be
  // at least 1.
  check(db.reccount >= 0 && db.reccount <= kMaxRecords && db.reccount < db.blockcount, "record count");
  check(filesize(db.dbfile) == static_cast<long>(db.blockcount) * kBlockSize, "whole blocks");
  bool seen[kMaxBlocks + 1] = {};
  for (int i = 0; i < db.reccount; ++i) {
    int b = db.ndx[i].blocknumber();
    check(b >= 1 && b < db.blockcount && !seen[b], "index block numbers");
    seen[b] = true;
    check(i == 0 || dbkeycmp(db.ndx[i - 1].key, db.ndx[i].key) <= 0, "index in key order");
    // ndx counts from 0, dbreadrec from 1.
    dbreadrec(i + 1, recordbuffer);
    check(recordbuffer[kBlockSize] == 0, "record buffer guard");
    if (!ownrecords) continue;
    int lf = 0;
    for (int j = 0; j < kStatusOffset; ++j) lf += recordbuffer[j] == '\n';
    check(lf >= db.fieldcount, "a record holds its fields");
    check(std::memchr(recordbuffer, 0, kBlockSize) == nullptr, "no zero byte in a record");
  }
  check(db.tagcount == counttags(), "tag count");
}

}  // namespace kimo::fuzzing
