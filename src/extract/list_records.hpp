#pragma once
// The records of an IOC list file: its lines, except that a field in double
// quotes may hold line breaks (RFC 4180), as spreadsheets write a cell of
// several lines, so that such a cell stays inside its row. A line ends at a
// line feed, a carriage return and line feed, or a carriage return alone (as
// older Mac programs end lines).
//
//   for (const ListRecord& record : list_records(text)) ... record.text ...

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/core/skip_reporter.hpp"

namespace zelvo::extract {

struct ListRecord {
  // The record without its final line break; line breaks inside quoted
  // fields kept as written.
  std::string_view text;
  std::size_t first_line = 0;  // 1-based
  std::size_t last_line = 0;   // the line it ends on: first_line for a one-line record
};

// The first line break of `text` at or after `from`: where it starts and its
// length (2 for a carriage return and line feed, else 1), or {text.size(), 0}
// when the text holds none.
struct LineBreak {
  std::size_t at = 0;
  std::size_t length = 0;
};
LineBreak next_line_break(std::string_view text, std::size_t from);

// The records of `text`, in order. Fields are separated by commas (or by
// `delimiter`, the semicolon of spreadsheets in many locales); a field
// whose first character after spaces and tabs is a double quote runs to the
// next double quote that is not doubled, line breaks included, and what
// follows that quote up to the next comma or line break still belongs to the
// field. A quote never closed before the end of the text holds no line
// break: its record ends with the line it opened on. A final line break
// starts no record.
std::vector<ListRecord> list_records(std::string_view text, char delimiter = ',');

// Where the field that starts at `start` of a record ends (the offset of its
// delimiter, or record.size()), under the same quoting: a field whose first
// character after spaces and tabs is a double quote runs to the next double
// quote that is not doubled and holds its commas. Or why the record cannot be
// read: "a quoted field is not closed", or "text after the closing quote of a
// field" (anything but spaces and tabs before the next comma).
std::variant<std::size_t, std::string_view> csv_field_end(std::string_view record,
                                                          std::size_t start, char delimiter = ',');

// The skip kind of a record that cannot be read, and its report: "skipped
// CSV line 4: <why>", or "skipped CSV lines 4-6: <why>" for a record whose
// quoted field spans lines.
inline constexpr std::string_view kUnreadableCsvRowKind = "unreadable CSV row";
void report_unreadable_record(const SkipReporter& skips, const ListRecord& record,
                              std::string_view why);

// A field as csv_field_end delimits it, trimmed: a quoted field's content
// with each doubled quote as one; any other field unchanged.
std::string csv_field_text(std::string_view field);

}  // namespace zelvo::extract
