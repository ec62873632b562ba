// The table between database fields and vCard properties.
#include "maint/cardfields.h"

#include <algorithm>

namespace kimo {

namespace {

constexpr std::string_view kKimoPrefix = "X-KIMO-";

// One line of the table (the header's).
struct CardRule {
  std::string_view name;      // the field name the property is read under
  int order;                  // its place among the fields made from cards
  std::string_view property;
  std::string_view type;      // TEL and EMAIL: the TYPE written and read
  int component;              // ADR: the component, else -1
  std::string_view holds;     // words a field's name holds one of, "^": at a word's start
  std::string_view also;      // and this one too, when given
};

constexpr std::string_view kPhoneWords = "phone ^tel";

constexpr CardRule kCardRules[] = {
    {"Name", 0, "FN", "", -1, "name", ""},
    {"Fax", 3, "TEL", "fax", -1, "fax", ""},
    {"Mobile", 2, "TEL", "cell", -1, "mobile ^cell", ""},
    {"Work phone", 4, "TEL", "work", -1, kPhoneWords, "work"},
    {"Home phone", 5, "TEL", "home", -1, kPhoneWords, "home"},
    {"Phone", 1, "TEL", "voice", -1, kPhoneWords, ""},
    {"E-Mail", 6, "EMAIL", "work", -1, "mail", "work"},
    {"E-Mail", 6, "EMAIL", "home", -1, "mail", "home"},
    {"E-Mail", 6, "EMAIL", "", -1, "mail", ""},
    {"URL", 13, "URL", "", -1, "^url ^web homepage", ""},
    {"Address", 7, "ADR", "", kAdrStreet, "address street", ""},
    {"City", 8, "ADR", "", kAdrLocality, "^city ^town", ""},
    {"State", 9, "ADR", "", kAdrRegion, "^state region province", ""},
    {"Zip", 10, "ADR", "", kAdrPostal, "^zip postal postcode", ""},
    {"Country", 11, "ADR", "", kAdrCountry, "country", ""},
    {"Birthday", 12, "BDAY", "", -1, "birth ^dob", ""},
    {"Note", 14, "NOTE", "", -1, "^note comment", ""},
    {"Organization", 15, "ORG", "", -1, "^org company", ""},
    {"Title", 16, "TITLE", "", -1, "title ^job", ""},
};
constexpr int kCardOrders = 17;

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Whether the lower-cased name holds the word: anywhere, or with "^" only
// where no letter stands before it.
bool holdsword(std::string_view name, std::string_view word) {
  bool start = word.starts_with('^');
  if (start) word.remove_prefix(1);
  for (size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1))
    if (!start || at == 0 || !letter(name[at - 1])) return true;
  return false;
}

bool holdsany(std::string_view name, std::string_view words) {
  while (!words.empty()) {
    size_t gap = words.find(' ');
    if (holdsword(name, words.substr(0, gap))) return true;
    if (gap == std::string_view::npos) break;
    words.remove_prefix(gap + 1);
  }
  return false;
}

// The first rule that a field of this name follows; the Name rule only
// when the field may be the name field.
const CardRule* rulefor(std::string_view fieldname, bool maybename) {
  std::string name = asciilower(fieldname);
  for (const CardRule& r : kCardRules) {
    if (r.property == "FN" && !maybename) continue;
    if (holdsany(name, r.holds) && (r.also.empty() || holdsword(name, r.also))) return &r;
  }
  return nullptr;
}

const CardRule* rulenamed(std::string_view name) {
  for (const CardRule& r : kCardRules)
    if (r.name == name) return &r;
  return nullptr;
}

// X-KIMO-<NAME> of a field's name (number: the field's, from 1, for a
// name that leaves nothing).
std::string kimoproperty(std::string_view fieldname, size_t number) {
  std::string reduced;
  bool gap = false;
  for (char c : fieldname) {
    if (!letter(c) && !digit(c)) {
      gap = true;
      continue;
    }
    if (gap && !reduced.empty()) reduced += '-';
    gap = false;
    reduced += c;
  }
  if (reduced.empty()) reduced = "FIELD-" + std::to_string(number);
  return std::string(kKimoPrefix) + asciiupper(reduced);
}

// The field name of the part after X-KIMO-: "SHOE-SIZE" as "Shoe size".
std::string kimoname(std::string_view reduced) {
  std::string name = asciilower(reduced);
  std::replace(name.begin(), name.end(), '-', ' ');
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

}  // namespace

std::vector<CardField> cardfields(const std::vector<std::string>& names) {
  std::vector<CardField> fields;
  bool named = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (const CardRule* r = rulefor(names[i], !named)) {
      named = named || r->property == "FN";
      fields.push_back({std::string(r->property), std::string(r->type), r->component, std::string(r->name)});
    } else {
      std::string property = kimoproperty(names[i], i + 1);
      std::string name = kimoname(std::string_view(property).substr(kKimoPrefix.size()));
      fields.push_back({std::move(property), "", -1, std::move(name)});
    }
  }
  return fields;
}

std::string cardname(std::string_view property, const std::vector<std::string>& types) {
  if (property.starts_with(kKimoPrefix)) {
    std::string name = kimoname(property.substr(kKimoPrefix.size()));
    bool mapped = rulenamed(name) || rulefor(name, false);
    return mapped ? "" : name;
  }
  if (property == "TEL") {
    auto typed = [&](std::string_view type) {
      for (const std::string& t : types)
        if (t == type || (type == "cell" && t == "iphone")) return true;
      return false;
    };
    for (const CardRule& r : kCardRules)
      if (r.property == "TEL" && typed(r.type)) return std::string(r.name);
    return "Phone";
  }
  if (property == "FN" || property == "ADR") return "";
  for (const CardRule& r : kCardRules)
    if (r.property == property) return std::string(r.name);
  return "";
}

std::string adrname(int component) {
  for (const CardRule& r : kCardRules)
    if (r.property == "ADR" && r.component == component) return std::string(r.name);
  return "";
}

int cardreceiver(std::string_view name, const std::vector<std::string>& names) {
  std::vector<CardField> fields = cardfields(names);
  for (size_t f = 0; f < fields.size(); ++f)
    if (fields[f].name == name) return static_cast<int>(f);
  return -1;
}

std::vector<std::string> cardrecord(const FoundRecord& card, const std::vector<std::string>& names,
                                    std::vector<std::string>* unplaced) {
  std::vector<CardField> fields = cardfields(names);
  std::vector<std::string> values(names.size());
  auto empty = [&](std::string_view name) {
    for (size_t f = 0; f < fields.size(); ++f)
      if (fields[f].name == name && values[f].empty()) return static_cast<int>(f);
    return -1;
  };
  // The values with a field of their own first, so that a phone of another
  // kind cannot take the Phone field from the card's own Phone.
  std::vector<const NamedValue*> left;
  for (const NamedValue& v : card.values) {
    if (v.value.empty()) continue;
    int f = empty(v.name);
    if (f >= 0)
      values[static_cast<size_t>(f)] = v.value;
    else
      left.push_back(&v);
  }
  for (const NamedValue* v : left) {
    const CardRule* r = rulenamed(v->name);
    int f = r && r->property == "TEL" ? empty("Phone") : -1;
    if (f >= 0)
      values[static_cast<size_t>(f)] = v->value;
    else if (unplaced)
      unplaced->push_back(v->name);
  }
  return values;
}

CardColumns cardcolumns(const std::vector<std::string>& found) {
  std::vector<std::string> all;
  auto add = [&](std::string_view name) {
    if (std::find(all.begin(), all.end(), name) == all.end()) all.emplace_back(name);
  };
  auto wasfound = [&](std::string_view name) {
    return std::find(found.begin(), found.end(), name) != found.end();
  };
  for (int order = 0; order < kCardOrders; ++order)
    for (const CardRule& r : kCardRules)
      if (r.order == order && wasfound(r.name)) add(r.name);
  for (const std::string& name : found)
    if (!rulenamed(name)) add(name);
  CardColumns columns;
  for (std::string& name : all)
    (columns.names.size() < kCardMaxFields ? columns.names : columns.dropped).push_back(std::move(name));
  return columns;
}

}  // namespace kimo
