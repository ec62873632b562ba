// Database fields and vCard properties: which property a field's name maps
// to when records become cards, which field name a card's property is read
// under, where a card's values go in a database of other field names, and
// the fields of a database made from cards. One table (kCardRules,
// cardfields.cpp) serves all of it; it is tried in this order on a field's
// name with A-Z folded, "x" matching anywhere in the name and "^x" only at
// the start of a word (where no letter stands before it, so that "Hotel"
// is no phone and "George" no organization):
//
//   field name     property            a field whose name holds
//   Name           FN and N            name: only the name field, the first
//                                      field that holds it
//   Fax            TEL;TYPE=fax        fax
//   Mobile         TEL;TYPE=cell       mobile, ^cell
//   Work phone     TEL;TYPE=work       phone or ^tel, and work
//   Home phone     TEL;TYPE=home       phone or ^tel, and home
//   Phone          TEL;TYPE=voice      phone, ^tel
//   E-Mail         EMAIL;TYPE=work     mail, and work
//   E-Mail         EMAIL;TYPE=home     mail, and home
//   E-Mail         EMAIL               mail
//   URL            URL                 ^url, ^web, homepage
//   Address        ADR street          address, street
//   City           ADR locality        ^city, ^town
//   State          ADR region          ^state, region, province
//   Zip            ADR postal code     ^zip, postal, postcode
//   Country        ADR country         country
//   Birthday       BDAY                birth, ^dob
//   Note           NOTE                ^note, comment
//   Organization   ORG                 ^org, company
//   Title          TITLE               title, ^job
//   (its own)      X-KIMO-<NAME>       any other field
//
// The first column is the name a card's property is read under. A TEL is
// read by its TYPE values: fax before cell (or Apple's iphone) before work
// before home; any other TEL is Phone. Every EMAIL is E-Mail.
//
// X-KIMO-<NAME>: the field's name with every ASCII letter upper-cased,
// digits kept, any other run of bytes one "-", none at either end ("Shoe
// size" is X-KIMO-SHOE-SIZE); a name that leaves nothing is X-KIMO-FIELD-N,
// N the field's number from 1. It is read as "Shoe size" (the first letter
// upper-cased, the others lower, "-" as a blank), a name that maps to the
// same property again, so that cards read back and written again are the
// same bytes; one whose name would map to a property of the table is not
// read at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "maint/formats.h"

namespace kimo {

// The components of ADR, in their order.
enum AdrComponent {
  kAdrPoBox,
  kAdrExtended,
  kAdrStreet,
  kAdrLocality,
  kAdrRegion,
  kAdrPostal,
  kAdrCountry,
  kAdrComponents
};

// At most this many fields for a database made from cards (a database
// holds 16, and an import keeps the last one free, as for CSL).
constexpr int kCardMaxFields = 15;

// What a database field stands for on a card.
struct CardField {
  std::string property;    // "FN", "TEL", "EMAIL", "ADR", ... or "X-KIMO-SHOE-SIZE"
  std::string type;        // the TYPE written with TEL or EMAIL, else ""
  int component = -1;      // ADR: its AdrComponent, else -1
  std::string name;        // the field name it is read under: "Work phone", "Shoe size"
  bool operator==(const CardField&) const = default;
};

// The properties a database's fields give, in field order; the name rule
// (only the first field that holds "name" is FN) applied.
std::vector<CardField> cardfields(const std::vector<std::string>& names);

// The field name a card's property is read under, for a property that
// gives one value whole (TEL, EMAIL, URL, BDAY, NOTE, ORG, TITLE and
// X-KIMO-*; not FN, N or ADR); types: its TYPE values in lower case. ""
// for a property the table lacks.
std::string cardname(std::string_view property, const std::vector<std::string>& types);
// The field name an ADR component is read under, "" for PO box and
// extended.
std::string adrname(int component);

// The field of a database that receives a value read under that name: the
// first whose CardField has that name; -1 for none.
int cardreceiver(std::string_view name, const std::vector<std::string>& names);

// A card's values placed in a record of a database with these fields, in
// field order: each in its receiver; then a Fax, Mobile, Work phone or Home
// phone that has none in the Phone field while that is still empty. The
// names of values that found no field, or only a field already filled, go
// to *unplaced when it is given.
std::vector<std::string> cardrecord(const FoundRecord& card, const std::vector<std::string>& names,
                                    std::vector<std::string>* unplaced = nullptr);

// The fields of a database made from cards.
struct CardColumns {
  std::vector<std::string> names;     // at most kCardMaxFields
  std::vector<std::string> dropped;   // the names found past them
};

// The names cards were read under (in the order found, repeats allowed) as
// the fields of a new database: the table's names in the fixed order Name,
// Phone, Mobile, Fax, Work phone, Home phone, E-Mail, Address, City, State,
// Zip, Country, Birthday, URL, Note, Organization, Title, then the others
// in the order found.
CardColumns cardcolumns(const std::vector<std::string>& found);

}  // namespace kimo
