#pragma once
// CSV files as the exports write them: UTF-8 exactly as stored, no byte-order
// mark, a header row first, comma-separated, every record (the last one too)
// ended by a single line feed, and a field put in double quotes only when it
// holds a comma, a double quote, a carriage return or a line feed, inner
// double quotes written twice. Every other field, an empty one or one with
// leading blanks included, is written bare.
//
// Every file is meant for spreadsheets, so text cells are kept from acting as
// formulas or terminal controls: a text value beginning with "=", "+", "-", "@" (or
// their compatibility forms: fullwidth, small, superscript), the minus sign
// U+2212, TAB or CR, after any run of white space, separator, format,
// combining, default-ignorable or filler characters (by their Unicode
// properties), gets a leading "'", and every control character other than
// TAB, CR and LF (C0, DEL, C1) and every bidirectional embedding, override,
// isolate and mark (U+200E, U+200F, U+061C) becomes U+FFFD. Numbers are
// written as they are; the database keeps the values as stored.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::publish::detail {

void append_csv_field(std::string& out, std::string_view field);
// `text` as a spreadsheet cell shows it safely (the rule above).
std::string spreadsheet_text(std::string_view text);

// The fields separated by commas, then a line feed.
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

// Replaces the file at `path` whole (its folder must exist; see
// platform::AtomicFile) with the header row and one record per row of `rows`,
// whose first header.size() columns are written as text (NULL as an empty
// field; text values through spreadsheet_text).
// Returns the number of data records. A database or write error is thrown and
// leaves the file as it was.
std::uint64_t write_csv(db::Statement& rows, std::span<const std::string_view> header,
                        const std::filesystem::path& path);

}  // namespace zelvo::publish::detail
