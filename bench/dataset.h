// The benchmark's data set: a phone book of 512 records with eight fields,
// made from a fixed seed so that every run measures the same bytes, and the
// files both sides read (CSL for Kimo, CSV for sqlite3, a report template).
#pragma once
#include <string>
#include <vector>

namespace bench {

constexpr int kRecords = 512;
constexpr int kFields = 8;

using Record = std::vector<std::string>;   // kFields values

// The field names, in field order.
const std::vector<std::string>& fieldnames();

// The 512 records, in the order they are generated (not in key order).
// Keys are distinct within their first 28 characters, case folded, so no
// two records collide in Kimo's index and key order equals the order of
// lower(Name) in SQL.
const std::vector<Record>& records();

// The record lines of [first, last) as CSL (every value quoted), with the
// header line of field names in front when header is true.
std::string csl(int first, int last, bool header);
// The same records as CSV the way a spreadsheet writes it: values quoted
// only when they hold a comma.
std::string csv(int first, int last, bool header);

// The report template "addr": three lines per record, name padded to 28
// characters and phone, street, ZIP and city. As a Kimo template block
// (1024 bytes) and as the SQL expression that yields the same text.
std::string templateblock();
const char* templatesql();

// The selection criterion: a substring of the key field.
constexpr const char* kCriterion = "son";

void writetextfile(const std::string& name, const std::string& bytes);

}  // namespace bench
