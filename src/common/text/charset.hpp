#pragma once
// Byte-to-text decoding with ICU: bodies in a declared charset become UTF-8,
// and invalid sequences become U+FFFD instead of failing.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::charset {

// True when `bytes` is well-formed UTF-8 (text::is_valid_utf8).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed UTF-8 sequence (each maximal subpart)
// replaced by U+FFFD (text::to_valid_utf8).
std::string repair_utf8(std::string_view bytes);

struct Utf8Check {
  bool valid = true;           // no ill-formed sequence
  bool has_multibyte = false;  // at least one well-formed sequence of 2 to 4 bytes
};
// Both answers in one pass; tells UTF-8 with a few broken bytes from text in
// a single-byte charset, which has no well-formed multi-byte sequence at all.
Utf8Check check_utf8(std::string_view bytes);

// Decodes `bytes` written in the charset named `label` into UTF-8. A leading
// byte-order mark wins over the label and is dropped. An empty or unknown
// label reads as UTF-8; ISO-8859-1 and US-ASCII labels read as windows-1252,
// as browsers do. Bytes the charset does not map become U+FFFD.
std::string decode(std::string_view bytes, std::string_view label);
// The same, reusing `bytes` itself when they already are the result
// (well-formed UTF-8 read as UTF-8, without a byte-order mark).
std::string decode(std::string&& bytes, std::string_view label);

// True when ICU knows a converter for `label`.
bool is_known(std::string_view label);

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8"),
// without quotes, if present.
std::optional<std::string> from_content_type(std::string_view content_type);

}  // namespace zelvo::charset
