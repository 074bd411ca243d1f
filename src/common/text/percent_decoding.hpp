#pragma once
// Percent-encoded text ("%2F" for "/"), as URLs and SQLite's URI file names
// write bytes: the one decoder of the project.

#include <string>
#include <string_view>

namespace zelvo::text {

// 0-15 for a hexadecimal digit, -1 otherwise.
int hex_digit_value(char c);

// Replaces every "%XX" with hexadecimal XX by its byte; other "%" stay.
std::string percent_decode(std::string_view text);

}  // namespace zelvo::text
