#pragma once
// Turning the text of an IOC file into typed entries, in one of three forms:
// CSV rows "type,value" when its first non-blank line has a comma; rows of
// semicolons (as spreadsheets write CSV in many locales) when its first line
// that is no "#" comment is a header ("type;value", "value;type",
// "type;value;comment") or each of its first five such lines names a type
// at one end ("ip;1.2.3.4", "1.2.3.4;ip"), the value keeping the semicolons
// its row's fields do not need (detail/semicolon_rows.hpp); else a plain
// list (one value per line, "#" comments), where a line that names a type
// first is read as that row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "extract/list_records.hpp"

namespace zelvo::ingest::detail {

struct IocFileEntry {
  std::string type;   // empty when the row could not be typed (counted as skipped)
  std::string value;  // may be empty (counted as skipped)
  friend bool operator==(const IocFileEntry&, const IocFileEntry&) = default;
};

// The entry of one plain-list line: nothing for a blank line, a comment or a
// line of quotes only; otherwise the value without surrounding double quotes,
// then apostrophes, typed by its shape ("other" when none fits).
std::optional<IocFileEntry> plain_line_entry(std::string_view line);

// The entry of one CSV row, given its two fields as written: nothing when
// the value field is blank or quotes only. A field in double quotes is its
// content, a doubled quote standing for one, without surrounding apostrophes;
// another field is taken without surrounding double quotes, then
// apostrophes. The type field (trimmed, unquoted, lower-cased) is used when it is a
// type name or "other"; a row written value first ("1.2.3.4,ip") is turned
// round; an empty type field takes the value's shape, else "other"; any other
// type field takes the value's shape, and without one the entry has no type.
// A defanged value ("hxxps://evil[.]example/x") is refanged whichever way
// round the row is written.
std::optional<IocFileEntry> csv_row_entry(std::string_view type_field,
                                          std::string_view value_field);

// The skip kind of a CSV row that cannot be read.
inline constexpr std::string_view kUnreadableCsvRowKind = extract::kUnreadableCsvRowKind;

// Every entry of the file's text, in line order. Lines end at a line feed,
// a carriage return and line feed, or a carriage return alone. CSV rows honour CSV
// quoting: a field in double quotes keeps its commas and its line breaks (a
// row then spans lines). A row that still cannot be read (a quote never
// closed, text after a closing quote) gives no entry and is reported to
// `skips` with its line numbers; the lines it spans go with it.
std::vector<IocFileEntry> ioc_file_entries(std::string_view text, const SkipReporter& skips);

}  // namespace zelvo::ingest::detail
