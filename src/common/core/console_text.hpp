#pragma once
// The one console-safe form of text that comes from outside (feed titles,
// links, rule names, stored values, error messages): whatever could move the
// cursor, send a terminal command or reorder what is shown is replaced before
// it reaches a terminal, on standard output and standard error alike.
//
//   console_safe("a\x1b]0;title\x07b")  ->  "a\uFFFD]0;title\uFFFDb"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// Whether `c` is replaced in console-safe text: C0 controls, DEL, C1
// controls, the bidirectional embeddings and overrides U+202A-U+202E and the
// isolates U+2066-U+2069.
bool is_console_unsafe(char32_t c);

// The first character of `text` that is_console_unsafe() names, or nothing.
// Bytes that are not part of valid UTF-8 are passed over.
std::optional<char32_t> first_console_unsafe(std::string_view text);

// `text` as one console line: a tab becomes a blank; every character that
// is_console_unsafe() names, line breaks included, and every byte that is not
// part of valid UTF-8 becomes U+FFFD. Everything else is kept as it is.
std::string console_safe(std::string_view text);

// `text` as console lines: line feeds stay, a carriage return just before a
// line feed (or at the end) is dropped, and each line is made console_safe().
std::string console_safe_lines(std::string_view text);

// Columns a text takes on a terminal: wide and full-width characters count 2,
// combining marks, format characters and control characters 0, every other
// character 1. Invalid UTF-8 bytes count 1 each.
std::size_t display_width(std::string_view text);

}  // namespace zelvo
