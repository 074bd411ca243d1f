#pragma once
// The records of an IOC list file: its lines, except that a field in double
// quotes may hold line breaks (RFC 4180), as spreadsheets write a cell of
// several lines, so that such a cell stays inside its row.
//
//   for (const ListRecord& record : list_records(text)) ... record.text ...

#include <cstddef>
#include <string_view>
#include <vector>

namespace zelvo::extract {

struct ListRecord {
  // The record without its final line break (a carriage return before it
  // dropped); line breaks inside quoted fields kept as written.
  std::string_view text;
  std::size_t first_line = 0;  // 1-based
  std::size_t last_line = 0;   // the line it ends on: first_line for a one-line record
};

// The records of `text`, in order. Fields are separated by commas; a field
// whose first character after spaces and tabs is a double quote runs to the
// next double quote that is not doubled, line breaks included, and what
// follows that quote up to the next comma or line break still belongs to the
// field. A quote never closed before the end of the text holds no line
// break: its record ends with the line it opened on. A final line break
// starts no record.
std::vector<ListRecord> list_records(std::string_view text);

}  // namespace zelvo::extract
