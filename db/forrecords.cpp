// The one pass over the records, and the orders it takes them in.
#include "db/forrecords.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/database.h"
#include "db/keyindex.h"
#include "db/match.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/vieworder.h"

namespace kimo {

namespace {

unsigned char fold(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The bytes of field k of a block up to its line feed.
std::string_view fieldof(const char* block, int k) {
  int o = fieldoffset(block, k);
  if (o >= kBlockSize) return {};
  const void* lf = std::memchr(block + o, '\n', static_cast<size_t>(kBlockSize - o));
  int end = lf ? static_cast<int>(static_cast<const char*>(lf) - block) : kBlockSize;
  return std::string_view(block + o, static_cast<size_t>(end - o));
}

// Whether a record block holds the text (already folded, length > 0) in
// the field (-1: any of its fields). The rule lowers a copy of the block
// up to its fieldcount-th line feed, or to a zero byte in front of it, and
// looks in that. Where no zero byte stands in front of that line feed, the
// fields are all the rule looks at and all of them are lowered: only those
// bytes are copied, lowered eight at a time, and looked in.
bool blockholds(const char* block, const std::string& text, int field) {
  int end = kBlockSize;
  const char* at = block;
  for (int seen = 0; seen < db.fieldcount;) {
    const void* lf = std::memchr(at, '\n', static_cast<size_t>(block + kBlockSize - at));
    if (!lf) break;
    at = static_cast<const char*>(lf) + 1;
    if (++seen == db.fieldcount) end = static_cast<int>(static_cast<const char*>(lf) - block);
  }
  if (field < db.fieldcount && !std::memchr(block, 0, static_cast<size_t>(end))) {
    char fields[kBlockSize + 8];
    int span = end < kBlockSize ? end + 1 : kBlockSize;   // with the last field's line feed
    lowercopy(fields, block, span);
    if (field >= 0) return fieldof(fields, field).find(std::string_view(text)) != std::string_view::npos;
    // In any field: the fields are the bytes in front of end but its line
    // feeds, so a text without one is in a field wherever it is in them (a
    // text with one is in none).
    if (std::memchr(text.data(), '\n', text.size())) return false;
    return std::string_view(fields, static_cast<size_t>(end)).find(std::string_view(text)) != std::string_view::npos;
  }
  char lowered[kBlockSize + 1];
  std::memcpy(lowered, block, kBlockSize);
  lowered[kBlockSize] = 0;
  lowerrecord(lowered);
  int length = static_cast<int>(text.size());
  if (field < 0) return recordholds(lowered, text.data(), length);
  std::string_view value = fieldof(lowered, field);
  return value.find(std::string_view(text)) != std::string_view::npos;
}

// Whether field k of a block is the text (already folded), A to Z folded.
bool fieldequal(const char* block, int k, const std::string& text) {
  std::string_view value = fieldof(block, k);
  if (value.size() != text.size()) return false;
  for (size_t i = 0; i < value.size(); ++i)
    if (fold(value[i]) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

}  // namespace

int fieldordercmp(const char* a, int alength, const char* b, int blength) {
  int i = 0;
  int j = 0;
  while (i < alength && j < blength) {
    if (isdigit(a[i]) && isdigit(b[j])) {
      // Runs of digits by their value: leading zeros aside, the longer run
      // is the greater number; runs of one length compare digit by digit.
      int ai = i, bj = j;
      while (ai < alength && a[ai] == '0') ++ai;
      while (bj < blength && b[bj] == '0') ++bj;
      int aend = ai, bend = bj;
      while (aend < alength && isdigit(a[aend])) ++aend;
      while (bend < blength && isdigit(b[bend])) ++bend;
      if (aend - ai != bend - bj) return (aend - ai) - (bend - bj);
      for (; ai < aend; ++ai, ++bj)
        if (a[ai] != b[bj]) return a[ai] - b[bj];
      i = aend;
      j = bend;
      continue;
    }
    unsigned char ca = fold(a[i]);
    unsigned char cb = fold(b[j]);
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    ++i;
    ++j;
  }
  return (alength - i) - (blength - j);
}

void applyorder(std::vector<int>& items, const Order& order,
                const std::function<const char*(int item)>& block) {
  if (order.field >= 0 && order.field < db.fieldcount && items.size() > 1) {
    // The texts once, beside their items, so the sort compares without looking.
    std::vector<std::pair<std::string_view, int>> keyed;
    keyed.reserve(items.size());
    for (int item : items) keyed.emplace_back(fieldof(block(item), order.field), item);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) {
      return fieldordercmp(x.first.data(), static_cast<int>(x.first.size()), y.first.data(),
                           static_cast<int>(y.first.size())) < 0;
    });
    for (size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].second;
  }
  if (order.reverse) std::reverse(items.begin(), items.end());
}

std::vector<int> orderpositions(const Order& order) {
  std::vector<int> positions(static_cast<size_t>(db.reccount));
  for (int p = 1; p <= db.reccount; ++p) positions[static_cast<size_t>(p - 1)] = p;
  int blocks = -1;
  applyorder(positions, order, [&](int p) {
    if (blocks < 0) blocks = dbreadrecords();
    return dbimageblock(p, blocks);
  });
  return positions;
}

bool selectsblock(const Selection& selection, const char* block) {
  std::string text = selection.text;
  lowerkey(text.data());
  switch (selection.kind) {
    case Selection::Kind::all: return true;
    case Selection::Kind::tagged: return false;
    case Selection::Kind::text: return text.empty() || blockholds(block, text, selection.field);
    case Selection::Kind::criteria: return matchprepared(block, preparecriteria(selection.criteria));
    case Selection::Kind::equal: return fieldequal(block, selection.field, text);
  }
  return false;
}

bool forrecords(const Selection& selection, const Order& order,
                const std::function<bool(int position, const char* block)>& fn,
                const PassHooks& hooks) {
  std::string text = selection.text;
  lowerkey(text.data());
  Criteria criteria;
  if (selection.kind == Selection::Kind::criteria) criteria = preparecriteria(selection.criteria);
  int blocks = dbreadrecords();
  auto take = [&](int p) {
    const char* block = dbimageblock(p, blocks);
    switch (selection.kind) {
      case Selection::Kind::all: return true;
      case Selection::Kind::tagged: return istagged(p);
      case Selection::Kind::text: return text.empty() || blockholds(block, text, selection.field);
      case Selection::Kind::criteria: return matchprepared(block, criteria);
      case Selection::Kind::equal: return fieldequal(block, selection.field, text);
    }
    return false;
  };
  int seen = 0;
  auto visit = [&](int p) {
    ++seen;
    if (hooks.before && !hooks.before(seen)) return false;
    if (take(p) && !fn(p, dbimageblock(p, blocks))) return false;
    return !hooks.after || hooks.after(seen);
  };
  if (order.keyorder()) {
    for (int p = 1; p <= db.reccount; ++p)
      if (!visit(p)) return false;
    return true;
  }
  // The view's own order has its permutation made already; a copy, since
  // fn may change what it was made from.
  std::vector<int> positions = order == db.vieworder ? viewpositions() : orderpositions(order);
  for (int p : positions)
    if (!visit(p)) return false;
  return true;
}

}  // namespace kimo
