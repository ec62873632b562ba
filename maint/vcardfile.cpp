// vCard writing and reading.
#include "maint/vcardfile.h"

#include <algorithm>
#include <array>
#include <optional>

#include "terminal/charset.h"

namespace kimo {

namespace {

constexpr std::string_view kCRLF = "\r\n";
// Octets of a line before its CR LF; a folded line's blank counts.
constexpr size_t kFoldAt = 75;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A value as vCard text, after what out holds.
void appendcardtext(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    // A run of bytes that stand for themselves goes over whole.
    static const auto kItself = [] {
      std::array<bool, 256> itself{};
      for (int b = 0; b < 256; ++b)
        itself[static_cast<size_t>(b)] = !(b == '\\' || b == ',' || b == ';' || (b < 0x20 && b != '\t') || b == 0x7F);
      return itself;
    }();
    size_t run = i;
    while (run < value.size() && kItself[static_cast<unsigned char>(value[run])]) ++run;
    if (run > i) {
      out.append(value.data() + i, run - i);
      i = run - 1;
      continue;
    }
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\r':
        if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += "\\n";
        break;
      case '\n': out += "\\n"; break;
      default: {
        unsigned char b = static_cast<unsigned char>(c);
        out += (b < 0x20 && c != '\t') || b == 0x7F ? ' ' : c;
      }
    }
  }
}

std::string cardtext(std::string_view value) {
  std::string out;
  appendcardtext(out, value);
  return out;
}

// The content line folded onto lines of at most kFoldAt octets, each
// ended by CR LF.
void putline(std::string& out, std::string_view line) {
  if (line.size() <= kFoldAt) {
    out += line;
    out += kCRLF;
    return;
  }
  size_t room = kFoldAt;
  while (line.size() > room) {
    size_t cut = 0;
    for (;;) {
      size_t n = utf8sequence(line, cut);
      if (n == 0) n = 1;
      if (cut + n > room) break;
      cut += n;
    }
    out += line.substr(0, cut);
    out += kCRLF;
    out += ' ';
    line.remove_prefix(cut);
    room = kFoldAt - 1;
  }
  out += line;
  out += kCRLF;
}

// N's components from a name; empty when the name has no word.
std::string cardn(std::string_view name) {
  std::string family, given;
  size_t comma = name.find(',');
  if (comma != std::string_view::npos) {
    family = trimmed(name.substr(0, comma));
    given = trimmed(name.substr(comma + 1));
  } else {
    std::vector<std::string_view> words;
    for (size_t at = 0; at < name.size();) {
      while (at < name.size() && blank(name[at])) ++at;
      size_t end = at;
      while (end < name.size() && !blank(name[end])) ++end;
      if (end > at) words.push_back(name.substr(at, end - at));
      at = end;
    }
    if (words.empty()) return "";
    family = words.back();
    for (size_t i = 0; i + 1 < words.size(); ++i) given += (i ? " " : "") + std::string(words[i]);
  }
  if (family.empty() && given.empty()) return "";
  return cardtext(family) + ";" + cardtext(given) + ";;;";
}

// The shapes of a vCard 4.0 date: 19700512, 1970, 1970-05, --0512, --05, ---12.
bool carddate(std::string_view v) {
  auto digits = [](std::string_view s) {
    for (char c : s)
      if (!digit(c)) return false;
    return !s.empty();
  };
  if (v.starts_with("---")) return v.size() == 5 && digits(v.substr(3));
  if (v.starts_with("--")) return (v.size() == 4 || v.size() == 6) && digits(v.substr(2));
  if (v.size() == 7 && v[4] == '-') return digits(v.substr(0, 4)) && digits(v.substr(5));
  return (v.size() == 8 || v.size() == 4) && digits(v);
}

class VcardWriter : public RecordFormat {
 public:
  std::string begin(const std::vector<std::string>& names, std::string_view) override {
    fields_ = cardfields(names);
    // The properties of a card stand in one fixed order, the order in which
    // a database made from cards takes its fields (cardcolumns), whatever
    // the order of the fields they come from: so a card written from such a
    // database is the card it was made from.
    std::vector<std::string> found;
    for (const CardField& f : fields_) found.push_back(f.name);
    std::vector<std::string> order = cardcolumns(found).names;
    ranks_.clear();
    for (const CardField& f : fields_) {
      auto at = std::find(order.begin(), order.end(), f.name);
      ranks_.push_back(at == order.end() ? order.size() : static_cast<size_t>(at - order.begin()));
    }
    // What every card takes from the fields alone, once: the name's field,
    // each field's kind and the head of its line.
    namefield_ = fields_.size();
    for (size_t f = 0; f < fields_.size() && namefield_ == fields_.size(); ++f)
      if (fields_[f].property == "FN") namefield_ = f;
    heads_.clear();
    kinds_.clear();
    for (const CardField& field : fields_) {
      std::string head = field.property;
      if (!field.type.empty()) head += ";TYPE=" + field.type;
      heads_.push_back(head);
      kinds_.push_back(field.property == "ADR" ? Kind::adr : field.property == "BDAY" ? Kind::bday : Kind::plain);
    }
    texts_.assign(fields_.size() + 1, std::string());
    return "";
  }

  // The lines of a card, built in strings kept from card to card.
  std::string record(const std::vector<std::string>& values) override {
    std::string out;
    out.reserve(512);
    out += "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    std::string_view name = namefield_ < fields_.size() ? valueat(values, namefield_) : "";
    line_.assign("FN:");
    appendcardtext(line_, name);
    putline(out, line_);
    std::string n = cardn(name);
    if (!n.empty()) {
      line_.assign("N:");
      line_ += n;
      putline(out, line_);
    }
    for (std::string& part : adr_) part.clear();
    std::optional<size_t> adrrank;   // the ADR line's place: its first component's
    // Each property's lines (texts_[f], the ADR line's last) with the place
    // its field's name has.
    placed_.clear();
    for (size_t f = 0; f < fields_.size(); ++f) {
      std::string_view value = valueat(values, f);
      if (f == namefield_ || value.empty()) continue;
      const CardField& field = fields_[f];
      if (kinds_[f] == Kind::adr) {
        std::string& part = adr_[static_cast<size_t>(field.component)];
        if (!part.empty()) part += '\n';
        part += value;
        adrrank = std::min(adrrank.value_or(ranks_[f]), ranks_[f]);
        continue;
      }
      line_ = heads_[f];
      if (kinds_[f] == Kind::bday && !carddate(value)) line_ += ";VALUE=text";
      line_ += ':';
      appendcardtext(line_, value);
      texts_[f].clear();
      putline(texts_[f], line_);
      placed_.emplace_back(ranks_[f], f);
    }
    if (adrrank) {
      line_.assign("ADR:");
      for (size_t c = 0; c < adr_.size(); ++c) {
        if (c) line_ += ';';
        appendcardtext(line_, adr_[c]);
      }
      std::string& folded = texts_[fields_.size()];
      folded.clear();
      putline(folded, line_);
      placed_.emplace_back(*adrrank, fields_.size());
    }
    std::stable_sort(placed_.begin(), placed_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [rank, at] : placed_) out += texts_[at];
    out += "END:VCARD\r\n";
    return out;
  }

  std::string end() override { return ""; }

 private:
  enum class Kind { plain, adr, bday };
  std::vector<CardField> fields_;
  std::vector<size_t> ranks_;   // each field's place among a card's properties
  size_t namefield_ = 0;        // the field of FN (fields_.size(): none)
  std::vector<std::string> heads_;   // each field's property and TYPE
  std::vector<Kind> kinds_;
  std::array<std::string, kAdrComponents> adr_;
  std::vector<std::string> texts_;   // each field's folded line, the ADR line's behind them
  std::vector<std::pair<size_t, size_t>> placed_;
  std::string line_;
};

struct Parameter {
  std::string name;                  // upper case
  std::vector<std::string> values;   // as written, quotes removed; none for a bare one
};

// A content line up to its value: [group "."] name *(";" parameter) ":".
struct Head {
  std::string name;   // upper case, without its group
  std::vector<Parameter> parameters;
  size_t value = 0;   // where the value starts

  std::string parameter(std::string_view which) const {
    for (const Parameter& p : parameters)
      if (p.name == which && !p.values.empty()) return asciiupper(p.values[0]);
    return "";
  }

  bool bare(std::string_view which) const {
    for (const Parameter& p : parameters)
      if (p.values.empty() && p.name == which) return true;
    return false;
  }

  bool quotedprintable() const {
    return parameter("ENCODING") == "QUOTED-PRINTABLE" || bare("QUOTED-PRINTABLE");
  }

  bool base64() const {
    std::string e = parameter("ENCODING");
    return e == "B" || e == "BASE64" || bare("BASE64");
  }

  // The TYPE values in lower case, 2.1's bare parameters among them.
  std::vector<std::string> types() const {
    std::vector<std::string> all;
    for (const Parameter& p : parameters) {
      if (p.values.empty()) all.push_back(asciilower(p.name));
      if (p.name != "TYPE") continue;
      for (const std::string& v : p.values) {
        // 4.0 allows the list inside one quoted value.
        std::string_view rest = v;
        while (!rest.empty()) {
          size_t comma = rest.find(',');
          all.push_back(asciilower(trimmed(rest.substr(0, comma))));
          if (comma == std::string_view::npos) break;
          rest.remove_prefix(comma + 1);
        }
      }
    }
    return all;
  }
};

bool namechar(char c) { return letter(c) || digit(c) || c == '-'; }

// The head of a content line, or nothing when the line is none.
std::optional<Head> readhead(std::string_view line) {
  Head head;
  size_t at = 0;
  while (at < line.size() && (namechar(line[at]) || line[at] == '.')) ++at;
  std::string_view name = line.substr(0, at);
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  if (name.empty() || at == line.size() || (line[at] != ';' && line[at] != ':')) return std::nullopt;
  head.name = asciiupper(name);
  while (line[at] == ';') {
    ++at;
    size_t start = at;
    while (at < line.size() && line[at] != '=' && line[at] != ';' && line[at] != ':') ++at;
    if (at == line.size()) return std::nullopt;
    Parameter p{asciiupper(trimmed(line.substr(start, at - start))), {}};
    if (line[at] == '=') {
      do {
        ++at;
        std::string value;
        if (at < line.size() && line[at] == '"') {
          size_t close = line.find('"', at + 1);
          if (close == std::string_view::npos) return std::nullopt;
          value = line.substr(at + 1, close - at - 1);
          at = close + 1;
        } else {
          size_t from = at;
          while (at < line.size() && line[at] != ',' && line[at] != ';' && line[at] != ':') ++at;
          value = line.substr(from, at - from);
        }
        if (at == line.size()) return std::nullopt;
        p.values.push_back(std::move(value));
      } while (line[at] == ',');
      if (line[at] != ';' && line[at] != ':') return std::nullopt;
    }
    head.parameters.push_back(std::move(p));
  }
  head.value = at + 1;
  return head;
}

int hexdigit(char c) {
  if (digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Quoted-printable's =XX as their bytes (its soft line breaks are gone).
std::string unquoteprintable(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = i + 2 < text.size() && text[i] == '=' ? hexdigit(text[i + 1]) : -1;
    int low = high >= 0 ? hexdigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Windows-1252's characters for 0x80 to 0x9F (its five holes as the C1
// codes of the same numbers).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string fromcp1252(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out += c;
    else
      appendutf8(out, b < 0xA0 ? kCp1252High[b - 0x80] : b);
  }
  return out;
}

bool validutf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t n = utf8sequence(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// The value's bytes as UTF-8 text; nothing for a character set this reader
// does not know.
std::optional<std::string> unicodetext(std::string bytes, std::string_view charset) {
  static constexpr std::string_view kUtf8[] = {"", "UTF-8", "UTF8", "US-ASCII", "ASCII"};
  static constexpr std::string_view kCp1252[] = {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "LATIN1",
                                                 "LATIN-1",    "WINDOWS-1252", "CP1252"};
  bool utf8 = std::find(std::begin(kUtf8), std::end(kUtf8), charset) != std::end(kUtf8);
  if (!utf8 && std::find(std::begin(kCp1252), std::end(kCp1252), charset) == std::end(kCp1252))
    return std::nullopt;
  if (utf8 && validutf8(bytes)) return bytes;
  return fromcp1252(bytes);
}

// The escapes undone, line ends as LF.
std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char e = text[++i];
      if (e == 'n' || e == 'N')
        out += '\n';
      else if (e == ',' || e == ';' || e == ':' || e == '\\')
        out += e;
      else
        out += std::string{'\\', e};
    } else if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// A structured value's components, each unescaped.
std::vector<std::string> components(std::string_view text) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == '\\') {
      ++i;
    } else if (i == text.size() || text[i] == ';') {
      parts.push_back(unescaped(text.substr(from, i - from)));
      from = i + 1;
    }
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts)
    if (!p.empty()) out += (out.empty() ? "" : std::string(separator)) + p;
  return out;
}

// The card being read.
class Card {
 public:
  Card(int line, int number) {
    record_.line = line;
    record_.number = number;
  }

  // A content line's head and its decoded value.
  void take(const Head& head, const std::string& value) {
    const std::string& p = head.name;
    if (p == "FN") {
      if (fn_) return skip(p);
      fn_ = unescaped(value);
    } else if (p == "N") {
      if (n_) return skip(p);
      std::vector<std::string> c = components(value);
      c.resize(5);
      // Family; Given; Additional; Prefix; Suffix, in the order they are said.
      n_ = joined({c[3], c[1], c[2], c[0], c[4]}, " ");
    } else if (p == "ADR") {
      if (adr_) return skip(p);
      adr_ = true;
      std::vector<std::string> c = components(value);
      c.resize(kAdrComponents);
      c[kAdrStreet] = joined({c[kAdrPoBox], c[kAdrExtended], c[kAdrStreet]}, ", ");
      for (int i = kAdrStreet; i < kAdrComponents; ++i)
        if (!c[i].empty()) give(adrname(i), c[i], p);
    } else if (std::string name = cardname(p, head.types()); !name.empty()) {
      std::string text = p == "ORG" ? joined(components(value), ", ") : unescaped(value);
      if (p == "TEL" && asciilower(text.substr(0, 4)) == "tel:") text.erase(0, 4);
      give(name, text, p);
    } else {
      skip(p);
    }
  }

  void skip(const std::string& property) { record_.skipped.push_back(property); }

  FoundRecord finish() {
    std::string name = fn_ && !fn_->empty() ? *fn_ : n_ ? *n_ : "";
    record_.values.insert(record_.values.begin(), NamedValue{"Name", name});
    return std::move(record_);
  }

 private:
  // The value under its name, unless the card gave that name already.
  void give(const std::string& name, const std::string& value, const std::string& property) {
    if (value.empty()) return;
    for (const NamedValue& v : record_.values)
      if (v.name == name) return skip(property);
    record_.values.push_back({name, value});
  }

  FoundRecord record_;
  std::optional<std::string> fn_, n_;
  bool adr_ = false;
};

// Properties about the card rather than its person: neither used nor
// skipped.
bool aboutcard(std::string_view property) {
  return property == "VERSION" || property == "PRODID" || property == "REV" || property == "UID";
}

struct ContentLine {
  std::string text;
  int line;   // where it starts
};

// The text's physical lines (a CR before LF dropped) joined into content
// lines: folding, quoted-printable's soft line breaks, and 2.1's base64
// lines that have no blank in front.
std::vector<ContentLine> contentlines(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(at, end - at));
    at = next;
  }
  std::vector<ContentLine> out;
  for (size_t i = 0; i < lines.size();) {
    ContentLine content{std::string(lines[i]), static_cast<int>(i) + 1};
    ++i;
    while (i < lines.size()) {
      std::optional<Head> head = readhead(content.text);
      std::string_view next = lines[i];
      if (head && head->quotedprintable() && content.text.ends_with('=')) {
        content.text.pop_back();
        content.text += next;
      } else if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
        content.text += next.substr(1);
      } else if (head && head->base64() && next.find(':') == std::string_view::npos) {
        // Its lines end at an empty one, which belongs to the value.
        content.text += next;
        if (next.empty()) {
          ++i;
          break;
        }
      } else {
        break;
      }
      ++i;
    }
    out.push_back(std::move(content));
  }
  return out;
}

std::string refusalat(int line, int card, std::string_view why) {
  std::string text = "line " + std::to_string(line) + ": ";
  if (card > 0) text += "card " + std::to_string(card) + ": ";
  return text + std::string(why);
}

}  // namespace

std::unique_ptr<RecordFormat> vcardformat() { return std::make_unique<VcardWriter>(); }

ReadResult vcardread(std::string_view text) {
  ReadResult result;
  std::optional<Card> card;
  int cards = 0;
  int begun = 0;   // the line of the open card's BEGIN
  for (const ContentLine& line : contentlines(text)) {
    if (trimmed(line.text).empty()) continue;
    std::optional<Head> head = readhead(line.text);
    std::string value = head ? line.text.substr(head->value) : "";
    bool begin = head && head->name == "BEGIN" && asciiupper(trimmed(value)) == "VCARD";
    if (!card) {
      if (!begin) {
        result.refusal = refusalat(line.line, 0, "expected BEGIN:VCARD");
        return result;
      }
      card.emplace(line.line, ++cards);
      begun = line.line;
      continue;
    }
    std::string_view why = !head    ? "not a property line"
                           : begin ? "BEGIN:VCARD inside a card"
                                   : "";
    if (head && head->name == "END" && asciiupper(trimmed(value)) != "VCARD") why = "expected END:VCARD";
    if (!why.empty()) {
      result.refusal = refusalat(line.line, cards, why);
      return result;
    }
    if (head->name == "END") {
      result.records.push_back(card->finish());
      card.reset();
      continue;
    }
    if (aboutcard(head->name)) continue;
    if (head->base64()) {
      card->skip(head->name);
      continue;
    }
    if (head->quotedprintable()) value = unquoteprintable(value);
    std::optional<std::string> unicode = unicodetext(std::move(value), head->parameter("CHARSET"));
    if (!unicode) {
      card->skip(head->name);
      continue;
    }
    card->take(*head, *unicode);
  }
  if (card) result.refusal = refusalat(begun, cards, "the card has no END:VCARD");
  return result;
}

}  // namespace kimo
