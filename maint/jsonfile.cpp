// JSON writing and the strict reader.
#include "maint/jsonfile.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "terminal/charset.h"

namespace kimo {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";   // U+FFFD
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool sameletters(std::string_view a, std::string_view b) { return asciilower(a) == asciilower(b); }

// The object of a record after what out holds: each key (its JSON string
// and the colon, made once by the writer) and its value.
void jsonobject(std::string& out, const std::vector<std::string>& keys, const std::vector<std::string>& values) {
  out += '{';
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ", ";
    out += keys[i];
    appendjsonstring(out, valueat(values, i));
  }
  out += '}';
}

class JsonWriter : public RecordFormat {
 public:
  explicit JsonWriter(bool lines) : lines_(lines) {}

  std::string begin(const std::vector<std::string>& names, std::string_view) override {
    keys_ = jsonkeys(names);
    for (std::string& key : keys_) key = jsonstring(key) + ": ";
    written_ = 0;
    return lines_ ? "" : "[";
  }

  std::string record(const std::vector<std::string>& values) override {
    std::string out;
    size_t size = 8;
    bool plain = true;
    for (size_t i = 0; i < keys_.size(); ++i) {
      std::string_view v = valueat(values, i);
      size += keys_[i].size() + v.size() + 4;
      plain = plain && jsonplain(v);
    }
    // Values whose every byte stands for itself: the object's bytes put in
    // place at once.
    if (plain) {
      std::string_view lead = lines_ ? "" : written_++ > 0 ? ",\n  " : "\n  ";
      out.resize(size + lead.size());
      char* at = out.data();
      auto put = [&](std::string_view bytes) {
        if (bytes.empty()) return;   // a missing value's view may have no bytes at all
        std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
      };
      put(lead);
      *at++ = '{';
      for (size_t i = 0; i < keys_.size(); ++i) {
        if (i > 0) put(", ");
        put(keys_[i]);
        *at++ = '"';
        put(valueat(values, i));
        *at++ = '"';
      }
      *at++ = '}';
      if (lines_) *at++ = '\n';
      out.resize(static_cast<size_t>(at - out.data()));
      return out;
    }
    out.reserve(size);
    if (!lines_) out += written_++ > 0 ? ",\n  " : "\n  ";
    jsonobject(out, keys_, values);
    if (lines_) out += '\n';
    return out;
  }

  // The closing bracket on a line of its own, unless the array is empty.
  std::string end() override { return lines_ ? "" : written_ > 0 ? "\n]\n" : "]\n"; }

 private:
  bool lines_;
  std::vector<std::string> keys_;
  int written_ = 0;
};

int hexdigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decimal(char c) { return c >= '0' && c <= '9'; }

// A recursive descent over one JSON text (the whole input, or one line of
// JSON Lines) that stops at the first fault and words it.
class JsonParser {
 public:
  // unit: what the text is ("text", or "line" for a line of JSON Lines),
  // for the words of a refusal at its end.
  JsonParser(std::string_view text, int line, std::string_view unit)
      : text_(text), line_(line), unit_(unit) {}

  const std::string& refusal() const { return refusal_; }

  // The array of objects, the whole text; records are numbered on from
  // *objects.
  bool array(ReadResult& result, int* objects) {
    skipspace();
    if (!peek('[')) return fail("expected '[' to open the array of objects");
    ++at_;
    open_ += '[';
    skipspace();
    if (peek(']')) {
      ++at_;
    } else {
      for (;;) {
        skipspace();
        object_ = ++*objects;
        FoundRecord record;
        if (!object(record)) return false;
        result.records.push_back(std::move(record));
        skipspace();
        if (peek(',')) {
          ++at_;
          continue;
        }
        if (peek(']')) {
          ++at_;
          break;
        }
        return atend() ? ended() : fail("expected ',' or ']' after an object");
      }
    }
    open_.pop_back();
    object_ = 0;
    return finished("text after the end of the array");
  }

  // One object that must fill the text.
  bool line(ReadResult& result, int number) {
    skipspace();
    object_ = number;
    FoundRecord record;
    if (!object(record)) return false;
    result.records.push_back(std::move(record));
    return finished("text after the object");
  }

 private:
  // A record: the object at the current place, its members as values.
  bool object(FoundRecord& record) {
    if (!peek('{')) return atend() ? ended() : fail("expected an object");
    record.line = line_;
    record.number = object_;
    return members(&record, 1);
  }

  // The object at the current place; its scalar members go to record when
  // there is one (a nested object's do not).
  bool members(FoundRecord* record, int depth) {
    if (depth > kJsonMaxDepth) return fail("values nested too deeply");
    ++at_;
    open_ += '{';
    skipspace();
    if (peek('}')) {
      ++at_;
      open_.pop_back();
      return true;
    }
    for (;;) {
      skipspace();
      if (!peek('"')) return atend() ? ended() : fail("expected a key in double quotes");
      std::string key;
      if (!string(key)) return false;
      skipspace();
      if (!peek(':')) return atend() ? ended() : fail("expected ':' after a key");
      ++at_;
      skipspace();
      std::string text;
      bool scalar = false;
      if (!value(text, scalar, depth)) return false;
      if (record) {
        if (scalar)
          record->values.push_back({std::move(key), std::move(text)});
        else
          record->skipped.push_back(std::move(key));
      }
      skipspace();
      if (peek(',')) {
        ++at_;
        continue;
      }
      if (peek('}')) {
        ++at_;
        open_.pop_back();
        return true;
      }
      return atend() ? ended() : fail("expected ',' or '}' after a value");
    }
  }

  // The elements of an array value, read only to be passed over.
  bool elements(int depth) {
    if (depth > kJsonMaxDepth) return fail("values nested too deeply");
    ++at_;
    open_ += '[';
    skipspace();
    if (peek(']')) {
      ++at_;
      open_.pop_back();
      return true;
    }
    for (;;) {
      skipspace();
      std::string text;
      bool scalar = false;
      if (!value(text, scalar, depth)) return false;
      skipspace();
      if (peek(',')) {
        ++at_;
        continue;
      }
      if (peek(']')) {
        ++at_;
        open_.pop_back();
        return true;
      }
      return atend() ? ended() : fail("expected ',' or ']' after a value");
    }
  }

  // Any value; scalar: it was no array or object, and text is what it gives.
  bool value(std::string& text, bool& scalar, int depth) {
    scalar = true;
    if (atend()) return ended();
    char c = text_[at_];
    if (c == '"') return string(text);
    if (c == '-' || decimal(c)) return number(text);
    if (c == '{' || c == '[') {
      scalar = false;
      return c == '{' ? members(nullptr, depth + 1) : elements(depth + 1);
    }
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        text = word == "null" ? "" : word;
        return true;
      }
    }
    return fail("expected a value");
  }

  bool string(std::string& out) {
    ++at_;
    for (;;) {
      if (atend()) return fail("the " + std::string(unit_) + " ends inside a string");
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("a control character in a string");
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      size_t length = utf8sequence(text_, at_);
      if (length == 0) return fail("a string that is not UTF-8");
      out += text_.substr(at_, length);
      at_ += length;
    }
  }

  // The escape at the current backslash into out.
  bool escape(std::string& out) {
    ++at_;
    if (atend()) return fail("the " + std::string(unit_) + " ends inside a string");
    char c = text_[at_++];
    switch (c) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: {
        // The escape named as it stands, unless its byte would not print.
        unsigned char b = static_cast<unsigned char>(c);
        std::string shown = b > 0x20 && b < 0x7F ? std::string(1, c) : "";
        return fail("an unknown escape \\" + shown);
      }
    }
    char32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("half a surrogate pair");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = 0;
      if (text_.substr(at_, 2) != "\\u") return fail("half a surrogate pair");
      at_ += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("half a surrogate pair");
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendutf8(out, unit);
    return true;
  }

  bool hex4(char32_t& unit) {
    for (int i = 0; i < 4; ++i) {
      int d = atend() ? -1 : hexdigit(text_[at_]);
      if (d < 0) return fail("a \\u escape needs four hex digits");
      unit = unit * 16 + static_cast<char32_t>(d);
      ++at_;
    }
    return true;
  }

  // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, as its text.
  bool number(std::string& out) {
    size_t start = at_;
    auto digits = [&] {
      size_t from = at_;
      while (!atend() && decimal(text_[at_])) ++at_;
      return at_ > from;
    };
    if (peek('-')) ++at_;
    if (peek('0'))
      ++at_;
    else if (!digits())
      return fail("a malformed number");
    if (peek('.')) {
      ++at_;
      if (!digits()) return fail("a malformed number");
    }
    if (peek('e') || peek('E')) {
      ++at_;
      if (peek('+') || peek('-')) ++at_;
      if (!digits()) return fail("a malformed number");
    }
    // "012" and "1x" are not numbers either.
    if (!atend() && (decimal(text_[at_]) || text_[at_] == '.' ||
                     (text_[at_] >= 'a' && text_[at_] <= 'z') ||
                     (text_[at_] >= 'A' && text_[at_] <= 'Z')))
      return fail("a malformed number");
    out.assign(text_.substr(start, at_ - start));
    return true;
  }

  // Only blanks may follow the top level.
  bool finished(const char* why) {
    skipspace();
    return atend() || fail(why);
  }

  void skipspace() {
    if (at_ == 0 && text_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    while (!atend()) {
      char c = text_[at_];
      if (c == '\n')
        ++line_;
      else if (c != ' ' && c != '\t' && c != '\r')
        break;
      ++at_;
    }
  }

  bool atend() const { return at_ >= text_.size(); }
  bool peek(char c) const { return !atend() && text_[at_] == c; }

  // The text stopped while an object or an array was open.
  bool ended() {
    bool object = !open_.empty() && open_.back() == '{';
    return fail("the " + std::string(unit_) + " ends inside " + (object ? "an object" : "an array"));
  }

  bool fail(const std::string& why) {
    refusal_ = "line " + std::to_string(line_) + ": ";
    if (object_ > 0) refusal_ += "object " + std::to_string(object_) + ": ";
    refusal_ += why;
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
  int line_;
  std::string_view unit_;
  int object_ = 0;     // the record being read or just read, 0 outside any
  std::string open_;   // the brackets open, innermost last
  std::string refusal_;
};

}  // namespace

std::vector<std::string> jsonkeys(const std::vector<std::string>& names, bool foldcase) {
  std::vector<std::string> keys;
  auto taken = [&](const std::string& key) {
    for (const std::string& k : keys)
      if (foldcase ? sameletters(k, key) : k == key) return true;
    return false;
  };
  for (size_t i = 0; i < names.size(); ++i) {
    std::string base = names[i].empty() ? "field " + std::to_string(i + 1) : names[i];
    std::string key = base;
    for (int n = 2; taken(key); ++n) key = base + "_" + std::to_string(n);
    keys.push_back(std::move(key));
  }
  return keys;
}

std::string jsonstring(std::string_view text) {
  std::string out;
  appendjsonstring(out, text);
  return out;
}

namespace {

// The bytes that stand for themselves in a JSON string.
constexpr std::array<bool, 256> kItself = [] {
  std::array<bool, 256> itself{};
  for (int b = 0x20; b < 0x80; ++b) itself[static_cast<size_t>(b)] = b != '"' && b != '\\';
  return itself;
}();

}  // namespace

// Eight bytes at a time: none from 0x80 up, none below 0x20 (with every
// byte below 0x80, x - 0x20.. borrows into bit 7 exactly where one is), no
// quote and no backslash (a zero byte of x ^ the byte broadcast).
bool jsonplain(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  auto haszero = [](uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  auto plainword = [&](const char* at) {
    uint64_t x;
    std::memcpy(&x, at, sizeof x);
    return !((x & kHigh) || ((x - 0x20 * kOnes) & ~x & kHigh) || haszero(x ^ ('"' * kOnes)) ||
             haszero(x ^ ('\\' * kOnes)));
  };
  size_t n = text.size();
  if (n < 8) {
    for (char c : text)
      if (!kItself[static_cast<unsigned char>(c)]) return false;
    return true;
  }
  // Whole words, then the last eight bytes (which may overlap the last word).
  for (size_t i = 0; i + 8 <= n; i += 8)
    if (!plainword(text.data() + i)) return false;
  return n % 8 == 0 || plainword(text.data() + n - 8);
}

void appendjsonstring(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (size_t at = 0; at < text.size();) {
    // A run of bytes that stand for themselves goes over whole.
    size_t run = at;
    while (run < text.size() && kItself[static_cast<unsigned char>(text[run])]) ++run;
    if (run > at) {
      out.append(text.data() + at, run - at);
      at = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      size_t length = utf8sequence(text, at);
      out += length ? text.substr(at, length) : kReplacement;
      at += length ? length : 1;
      continue;
    }
    ++at;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

std::unique_ptr<RecordFormat> jsonformat(bool lines) { return std::make_unique<JsonWriter>(lines); }

ReadResult jsonread(std::string_view text) {
  ReadResult result;
  JsonParser parser(text, 1, "text");
  int objects = 0;
  if (!parser.array(result, &objects)) result.refusal = parser.refusal();
  return result;
}

ReadResult jsonlread(std::string_view text) {
  std::string_view body = text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
  size_t first = body.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && body[first] == '[') return jsonread(text);
  ReadResult result;
  int line = 0;
  int objects = 0;
  for (size_t at = 0; at < body.size();) {
    size_t end = body.find('\n', at);
    if (end == std::string_view::npos) end = body.size();
    std::string_view content = body.substr(at, end - at);
    at = end + 1;
    ++line;
    if (content.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    JsonParser parser(content, line, "line");
    if (!parser.line(result, ++objects)) {
      result.refusal = parser.refusal();
      break;
    }
  }
  return result;
}

}  // namespace kimo
