// The key stream: browsing the table and editing records in the form.
#include "keystrokes.h"

#include <algorithm>

#include "folder.h"
#include "rows.h"
#include "terminal/keys.h"
#include "timedbackend.h"

namespace bench {

namespace {

using namespace kimo;

// klass holds a Klass value, the index of the class that the key's cost is added to.
struct StreamKey {
  Key code;
  int klass;
};

// The order must match kClassNames, and kClasses must stay last: it is the number of classes and
// sizes both the name table and the result.
enum Klass { kMove, kPage, kEnds, kTag, kOpenForm, kChar, kErase, kField, kStore, kClasses };

constexpr const char* kClassNames[kClasses] = {
    "Down/Up in the table",   "PgDn/PgUp",       "Home/End",
    "Space (tag)",            "Enter (form)",    "typing a character",
    "Backspace",              "Down/Up (field)", "Esc (store, sync)",
};

// One round of 40 keys; the stream repeats it. The edits are undone before
// the form is left, so the records stay as they were (and never collide).
constexpr StreamKey kRound[] = {
    {kDown, kMove}, {kDown, kMove}, {kDown, kMove}, {kDown, kMove},
    {kDown, kMove}, {kDown, kMove}, {kDown, kMove}, {kDown, kMove},
    {' ', kTag},    {kDown, kMove}, {kDown, kMove}, {kDown, kMove},
    {kPgDn, kPage}, {kUp, kMove},   {kUp, kMove},   {kUp, kMove},
    {kUp, kMove},   {kPgUp, kPage}, {' ', kTag},    {kEnd, kEnds},
    {kUp, kMove},   {kUp, kMove},   {kUp, kMove},   {kHome, kEnds},
    {kPgDn, kPage}, {kPgDn, kPage}, {kDown, kMove}, {kDown, kMove},
    {kDown, kMove}, {kUp, kMove},
    {kEnter, kOpenForm}, {'x', kChar}, {kBackspace, kErase}, {kDown, kField},
    {'y', kChar},        {'z', kChar}, {kBackspace, kErase}, {kBackspace, kErase},
    {kUp, kField},       {kEsc, kStore},
};
constexpr int kRoundKeys = sizeof kRound / sizeof kRound[0];
static_assert(kRoundKeys == 40);

}  // namespace

KeystrokeResult runkeystrokes(int keys) {
  KeystrokeResult out;
  // Only whole rounds are run, and at least one: 100 keys asked for give 2 rounds or 80 keys, and
  // 10 give 40.
  int rounds = std::max(1, keys / kRoundKeys);
  // Must come before the files are made: relative names resolve in this folder from here on, and
  // it is removed on return.
  Folder folder;
  writedatafiles();
  kimoimport("phone.csl", "phone");
  Script script = Script().key(kEnter).type("o").type("phone").key(kEnter);
  // The keys so far only lead up to the rounds. Their number is the offset that pairs costs[first
  // + i] with klass[i] below.
  size_t first = script.size();
  std::vector<int> klass;
  for (int r = 0; r < rounds; ++r)
    for (const StreamKey& k : kRound) {
      script.key(k.code);
      klass.push_back(k.klass);
    }
  // These closing keys get no klass entry, so their cost stays out of the result.
  script.key(kEsc).type("c").type("q");
  TimedBackend backend(script.keys(), true);
  int status = runprogram(backend);
  const std::vector<KeyCost>& costs = backend.keycosts();
  // A run that ended early would leave too few costs, and the loop below would read past their
  // end. out.ok is still false here.
  if (status != 0 || costs.size() < first + klass.size()) {
    out.problem = "the key stream did not run to its end";
    return out;
  }
  out.classes.resize(kClasses);
  for (int c = 0; c < kClasses; ++c) out.classes[static_cast<size_t>(c)].name = kClassNames[c];
  double cpu = 0, wall = 0;
  for (size_t i = 0; i < klass.size(); ++i) {
    const KeyCost& k = costs[first + i];
    KeyClass& c = out.classes[static_cast<size_t>(klass[i])];
    // Nanoseconds to microseconds.
    double us = k.cpuns / 1e3;
    ++c.count;
    c.cpuus += us;
    c.wallus += k.wallns / 1e3;
    c.maxcpuus = std::max(c.maxcpuus, us);
    c.calls += static_cast<double>(k.calls);
    c.syncs += static_cast<double>(k.syncs);
    cpu += us;
    wall += k.wallns / 1e3;
  }
  // Until here the class fields hold sums; now they become means per key, except maxcpuus. A class
  // without keys is skipped to avoid dividing by zero.
  for (KeyClass& c : out.classes) {
    if (c.count == 0) continue;
    c.cpuus /= static_cast<double>(c.count);
    c.wallus /= static_cast<double>(c.count);
    c.calls /= static_cast<double>(c.count);
    c.syncs /= static_cast<double>(c.count);
  }
  out.keys = static_cast<long>(klass.size());
  // Taken from the sums over all keys, so frequent classes weigh more than in a mean of the class
  // means. At least one round ran, so out.keys isn't zero.
  out.cpuusperkey = cpu / static_cast<double>(out.keys);
  out.wallusperkey = wall / static_cast<double>(out.keys);
  out.totalcpums = cpu / 1e3;
  out.ok = true;
  return out;
}

}  // namespace bench
