#pragma once
// Percent-encoded text ("%2F" for "/"), as URLs and SQLite's URI file names
// write bytes: the one decoder of the project.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::text {

// 0-15 for a hexadecimal digit, -1 otherwise.
int hex_digit_value(char c);

// Replaces every "%XX" with hexadecimal XX by its byte; other "%" stay.
std::string percent_decode(std::string_view text);

// The same decoding for a text that must be well formed: none when a "%" is
// not followed by two hexadecimal digits. With `plus_is_space`, "+" stands
// for a space, as a query written as a form's fields has it.
std::optional<std::string> strict_percent_decode(std::string_view text, bool plus_is_space);

}  // namespace zelvo::text
