#pragma once
// CSV files as the exports write them: UTF-8 exactly as stored, no byte-order
// mark, a header row first, comma-separated, every record (the last one too)
// ended by a single line feed, and a field put in double quotes only when it
// holds a comma, a double quote, a carriage return or a line feed, inner
// double quotes written twice. Every other field, an empty one or one with
// leading blanks included, is written bare.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/db/database.hpp"

namespace zelvo::publish::detail {

void append_csv_field(std::string& out, std::string_view field);
// The fields separated by commas, then a line feed.
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

// Creates or truncates the file at `path` (its folder must exist), writes the
// header row and one record per row of `rows`, whose first header.size()
// columns are written as text (NULL as an empty field), and closes the file.
// Returns the number of data records. A database or write error is thrown;
// the records written before it stay in the file.
std::uint64_t write_csv(db::Statement& rows, std::span<const std::string_view> header,
                        const std::filesystem::path& path);

}  // namespace zelvo::publish::detail
