// The table between fields and card properties: which property a field's
// name maps to, which name a property is read under, the fields of a
// database made from cards, and a card's values placed in fields of other
// names.
#include "maint/cardfields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kimo {
namespace {

using Names = std::vector<std::string>;

// Checks the mapping between field names and card properties in both directions with tables of
// literal cases. cardfields() turns a database's field names into properties, cardname() and
// adrname() turn a card's properties back into names, cardcolumns() orders such names into the
// fields of a new database, and cardreceiver() and cardrecord() place a card's values in the
// fields of an existing one. The tests share no state and can run in any order.
TEST(CardFields, AFieldsNameDecidesItsProperty) {
  struct Case {
    const char* name;
    CardField field;
  };
  // Whole words count: Hotel, Excellent, Ethnicity and Estate contain tel, cell, city and state
  // but stay properties of their own. Fax (work) shows that fax outranks work, and Web address
  // that address gives way to web. In an unknown name each run of other characters becomes one
  // hyphen, with none at the ends, so (Size)! gives SIZE. The literal before the final e is split
  // because the hex escape would take the e in.
  const Case cases[] = {
      {"Name", {"FN", "", -1, "Name"}},
      {"Phone", {"TEL", "voice", -1, "Phone"}},
      {"Telephone", {"TEL", "voice", -1, "Phone"}},
      {"Tel.", {"TEL", "voice", -1, "Phone"}},
      {"Hotel", {"X-KIMO-HOTEL", "", -1, "Hotel"}},
      {"Mobile phone", {"TEL", "cell", -1, "Mobile"}},
      {"CELL", {"TEL", "cell", -1, "Mobile"}},
      {"Excellent", {"X-KIMO-EXCELLENT", "", -1, "Excellent"}},
      {"Fax (work)", {"TEL", "fax", -1, "Fax"}},
      {"Telefax", {"TEL", "fax", -1, "Fax"}},
      {"Work phone", {"TEL", "work", -1, "Work phone"}},
      {"Phone, home", {"TEL", "home", -1, "Home phone"}},
      {"E-mail", {"EMAIL", "", -1, "E-Mail"}},
      {"Email", {"EMAIL", "", -1, "E-Mail"}},
      {"Work e-mail", {"EMAIL", "work", -1, "E-Mail"}},
      {"Home mail", {"EMAIL", "home", -1, "E-Mail"}},
      {"E-mail address", {"EMAIL", "", -1, "E-Mail"}},
      {"Web address", {"URL", "", -1, "URL"}},
      {"Homepage", {"URL", "", -1, "URL"}},
      {"url", {"URL", "", -1, "URL"}},
      {"Address", {"ADR", "", kAdrStreet, "Address"}},
      {"Street", {"ADR", "", kAdrStreet, "Address"}},
      {"City", {"ADR", "", kAdrLocality, "City"}},
      {"Town", {"ADR", "", kAdrLocality, "City"}},
      {"Ethnicity", {"X-KIMO-ETHNICITY", "", -1, "Ethnicity"}},
      {"State", {"ADR", "", kAdrRegion, "State"}},
      {"Province", {"ADR", "", kAdrRegion, "State"}},
      {"Estate", {"X-KIMO-ESTATE", "", -1, "Estate"}},
      {"Zip code", {"ADR", "", kAdrPostal, "Zip"}},
      {"Postcode", {"ADR", "", kAdrPostal, "Zip"}},
      {"Postal code", {"ADR", "", kAdrPostal, "Zip"}},
      {"Country", {"ADR", "", kAdrCountry, "Country"}},
      {"Date of birth", {"BDAY", "", -1, "Birthday"}},
      {"DOB", {"BDAY", "", -1, "Birthday"}},
      {"Notes", {"NOTE", "", -1, "Note"}},
      {"Comment", {"NOTE", "", -1, "Note"}},
      {"Footnote", {"X-KIMO-FOOTNOTE", "", -1, "Footnote"}},
      {"Company", {"ORG", "", -1, "Organization"}},
      {"Organisation", {"ORG", "", -1, "Organization"}},
      {"George", {"X-KIMO-GEORGE", "", -1, "George"}},
      {"Job title", {"TITLE", "", -1, "Title"}},
      {"Shoe size", {"X-KIMO-SHOE-SIZE", "", -1, "Shoe size"}},
      {"(Size)!", {"X-KIMO-SIZE", "", -1, "Size"}},
      {"a--b  c9", {"X-KIMO-A-B-C9", "", -1, "A b c9"}},
      {"Schuhgr\xC3\xB6\xC3\x9F" "e", {"X-KIMO-SCHUHGR-E", "", -1, "Schuhgr e"}},
      {"", {"X-KIMO-FIELD-1", "", -1, "Field 1"}},
      {"!!!", {"X-KIMO-FIELD-1", "", -1, "Field 1"}},
  };
  // Each name goes in as the sole field, so it is at place 1; that is why an empty name and !!!
  // both give FIELD-1.
  for (const Case& c : cases) EXPECT_EQ(cardfields({c.name}), std::vector<CardField>{c.field}) << c.name;
}

TEST(CardFields, OnlyTheFirstFieldThatHoldsNameIsTheName) {
  // Last name comes first and takes FN, so the later plain Name falls back to a property of its
  // own. In Company name the word company decides.
  std::vector<CardField> fields = cardfields({"Key", "Last name", "Name", "Company name", ""});
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0].property, "X-KIMO-KEY");
  EXPECT_EQ(fields[1].property, "FN");
  EXPECT_EQ(fields[2].property, "X-KIMO-NAME");
  EXPECT_EQ(fields[3].property, "ORG");
  EXPECT_EQ(fields[4].property, "X-KIMO-FIELD-5") << "numbered by its place";
}

TEST(CardName, APropertyIsReadUnderTheNameItsFieldWouldHave) {
  struct Case {
    const char* property;
    Names types;
    const char* name;
  };
  // An empty name means that cardname() has none to give. X-KIMO-PHONE gets none because a field
  // called Phone would map to TEL, not back to it; ADR because its parts are named by adrname().
  // With several types, fax wins over work and cell over voice.
  const Case cases[] = {
      {"TEL", {"fax", "work"}, "Fax"},
      {"TEL", {"voice", "cell"}, "Mobile"},
      {"TEL", {"iphone"}, "Mobile"},
      {"TEL", {"work", "voice"}, "Work phone"},
      {"TEL", {"home"}, "Home phone"},
      {"TEL", {"pref"}, "Phone"},
      {"TEL", {}, "Phone"},
      {"EMAIL", {"work"}, "E-Mail"},
      {"URL", {}, "URL"},
      {"BDAY", {}, "Birthday"},
      {"NOTE", {}, "Note"},
      {"ORG", {}, "Organization"},
      {"TITLE", {}, "Title"},
      {"X-KIMO-SHOE-SIZE", {}, "Shoe size"},
      {"X-KIMO-LAST-NAME", {}, "Last name"},
      {"X-KIMO-FIELD-3", {}, "Field 3"},
      {"X-KIMO-PHONE", {}, ""},
      {"X-KIMO-HOME-TEL", {}, ""},
      {"X-KIMO-NAME", {}, ""},
      {"X-KIMO-", {}, ""},
      {"PHOTO", {}, ""},
      {"FN", {}, ""},
      {"N", {}, ""},
      {"ADR", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cardname(c.property, c.types), c.name) << c.property;
  // The index is the component, so the list needs an entry for each of kAdrComponents; the first
  // two have no field.
  const Names components = {"", "", "Address", "City", "State", "Zip", "Country"};
  for (int c = 0; c < kAdrComponents; ++c) EXPECT_EQ(adrname(c), components[static_cast<size_t>(c)]);
}

// The name a field's property is read under maps to that property again.
TEST(CardName, TheNameOfAFieldsPropertyMapsToTheSameProperty) {
  const Names fields = {"Phone",  "Mobile", "Fax",     "Work phone", "Home phone", "E-Mail",
                        "URL",    "Street", "Town",    "Province",   "Postcode",   "Country",
                        "Birthday", "Note", "Company", "Title",      "Shoe size",  "2nd try"};
  for (const std::string& f : fields) {
    // Name goes first to take FN, which leaves f at index 1 to be mapped by its own words.
    CardField field = cardfields({"Name", f})[1];
    // cardname() gives an empty name for ADR, hence the branch. A field without a type passes an
    // empty list, not a list holding an empty type.
    std::string read = field.property == "ADR"
                           ? adrname(field.component)
                           : cardname(field.property, field.type.empty() ? Names{} : Names{field.type});
    EXPECT_EQ(read, field.name) << f;
    EXPECT_EQ(cardfields({"Name", field.name})[1], field) << f;
  }
}

TEST(CardColumnsOf, TheTablesNamesInTheirOrderThenTheOthersAsFound) {
  CardColumns c = cardcolumns({"Shoe size", "Note", "Name", "Mobile", "Name", "Phone", "Zip", "Last name",
                               "Shoe size"});
  EXPECT_EQ(c.names, (Names{"Name", "Phone", "Mobile", "Zip", "Note", "Shoe size", "Last name"}));
  EXPECT_EQ(c.dropped, Names{});

  // Nineteen names for fifteen places: the table's names are served before the extras, so Extra 1
  // is dropped although it comes first. Organization and Title are last in the table's order and
  // go as well.
  Names all = {"Extra 1", "Title", "Organization", "Note", "URL", "Birthday", "Country", "Zip",
               "State", "City", "Address", "E-Mail", "Home phone", "Work phone", "Fax", "Mobile",
               "Phone", "Name", "Extra 2"};
  c = cardcolumns(all);
  EXPECT_EQ(c.names, (Names{"Name", "Phone", "Mobile", "Fax", "Work phone", "Home phone", "E-Mail",
                            "Address", "City", "State", "Zip", "Country", "Birthday", "URL", "Note"}));
  EXPECT_EQ(c.dropped, (Names{"Organization", "Title", "Extra 1", "Extra 2"}));
}

TEST(CardMerging, AValueGoesToTheFieldOfItsPropertyWhateverItsName) {
  const Names fields = {"Name", "Street", "City", "Phone", "E-mail"};
  struct Case {
    const char* name;
    int receiver;
  };
  const Case cases[] = {
      {"Name", 0}, {"Address", 1}, {"City", 2}, {"Phone", 3}, {"E-Mail", 4},
      {"Mobile", -1}, {"Zip", -1}, {"Shoe size", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(cardreceiver(c.name, fields), c.receiver) << c.name;
  // Shoe size and Shoe-Size both become X-KIMO-SHOE-SIZE, and the match is made on that.
  EXPECT_EQ(cardreceiver("Shoe size", {"Name", "Shoe-Size"}), 1);

  // The card has both a Phone and a Mobile, so the one phone field takes Phone and Mobile is
  // reported as unplaced. City has no value and stays empty.
  FoundRecord both{1, 1, {{"Name", "Ann"}, {"Mobile", "0770"}, {"Phone", "0113"}, {"Zip", "LS1"},
                          {"E-Mail", "a@x"}, {"Address", "1 Road\nFlat 2"}, {"Shoe size", "44"}}, {}};
  Names unplaced;
  EXPECT_EQ(cardrecord(both, fields, &unplaced), (Names{"Ann", "1 Road\nFlat 2", "", "0113", "a@x"}));
  EXPECT_EQ(unplaced, (Names{"Mobile", "Zip", "Shoe size"}));

  // Without a Phone value the Mobile number fills the phone field instead, while Fax is left
  // unplaced.
  FoundRecord mobile{1, 1, {{"Name", "Bob"}, {"Mobile", "0770"}, {"Fax", "0771"}}, {}};
  unplaced.clear();
  EXPECT_EQ(cardrecord(mobile, fields, &unplaced), (Names{"Bob", "", "", "0770", ""}));
  EXPECT_EQ(unplaced, Names{"Fax"});
}

}  // namespace
}  // namespace kimo
