// JSON and JSON Lines (RFC 8259): a table written as an array of objects
// keyed by field name, or as one object a line; and a strict reader of
// both that gives each object's values by name.
//
// Writing, one object a line:
//   [
//     {"Name": "Ann", "Phone": "555 1234"},
//     {"Name": "Bob", "Phone": ""}
//   ]
// An empty table is "[]" and a newline. JSON Lines is the same objects, an
// LF after each, without the array. Keys come from jsonkeys. In a string
// `"` and `\` are escaped, LF, CR, TAB, BS and FF as \n \r \t \b \f, the
// other control characters as \u00XX; the rest is written as it is
// (UTF-8), a byte that belongs to no UTF-8 sequence as U+FFFD, so the
// output is always valid JSON.
//
// Reading: the text must be JSON by the RFC's grammar, in UTF-8 (a leading
// byte order mark is allowed): strings with every escape, surrogate pairs
// joined; numbers; true, false and null; arrays and objects nested to a
// depth of kJsonMaxDepth, a record's own object the first. The top level
// is an array of objects (jsonread), or an object on every line that is
// not blank (jsonlread, which takes an array as jsonread does when the
// text starts with "["). A record is an object; its members, in the order
// found, give:
//   string          its text
//   number          its literal text ("1.50", "-2e3")
//   true, false     "true", "false"
//   null            an empty value
//   array, object   nothing: a skipped value of that key
// A key that comes twice gives two values. Refusals: "line L: object N:
// why", the object part missing where no object is being read:
//   expected '[' to open the array of objects   (jsonread)
//   expected an object
//   expected a key in double quotes
//   expected ':' after a key
//   expected a value
//   expected ',' or '}' after a value
//   expected ',' or ']' after an object          (in the array of objects)
//   expected ',' or ']' after a value            (in an array value)
//   the text ends inside an object / an array / a string
//                                               (JSON Lines: "the line ends")
//   a control character in a string
//   an unknown escape \x
//   a \u escape needs four hex digits
//   half a surrogate pair
//   a malformed number
//   a string that is not UTF-8
//   values nested too deeply
//   text after the end of the array / text after the object
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maint/formats.h"

namespace kimo {

// Arrays and objects inside one another, counted from a record's object.
constexpr int kJsonMaxDepth = 512;

// The keys of the fields, one for each name and all different: an empty
// name becomes "field N" (N its number from 1), a name that an earlier one
// already took gets "_2", "_3", ... appended (the second "Name" is
// "Name_2"). foldcase compares names with A-Z and a-z alike, for SQL's
// identifiers, which are blind to that case.
std::vector<std::string> jsonkeys(const std::vector<std::string>& names, bool foldcase = false);

// The text as a JSON string, in its quotes.
std::string jsonstring(std::string_view text);
// The same JSON string appended to out.
void appendjsonstring(std::string& out, std::string_view text);
// Whether every byte of the text stands for itself in a JSON string (its
// JSON string is the text in quotes).
bool jsonplain(std::string_view text);

// A JSON writer; lines: JSON Lines instead of one array.
std::unique_ptr<RecordFormat> jsonformat(bool lines);

// The objects of a JSON array of objects.
ReadResult jsonread(std::string_view text);
// The objects of JSON Lines, or of an array of objects.
ReadResult jsonlread(std::string_view text);

}  // namespace kimo
