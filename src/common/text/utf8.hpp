#pragma once
// UTF-8 encoding and decoding on byte strings.
//
// Well-formed UTF-8 follows the Unicode table of well-formed byte sequences:
// no overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
// Where these functions meet an ill-formed sequence they treat its maximal
// subpart (the longest prefix of a well-formed sequence, at least one byte) as
// one character U+FFFD, the same rule WHATWG decoders use, so that repairing,
// decoding, stepping and counting all agree on what a "character" is.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One decoded character: its code point and the number of bytes it takes.
// An ill-formed sequence decodes as U+FFFD with `valid` false and `length` the
// size of its maximal subpart.
struct DecodedChar {
  char32_t code_point = 0;
  std::size_t length = 0;
  bool valid = false;
};

// True when `bytes` is well-formed UTF-8 (the empty string is).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed sequence (maximal subpart) replaced by U+FFFD.
// Valid input comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// Decodes the character that starts at byte `offset`. Requires
// offset < bytes.size(). An offset inside a character, or at any ill-formed
// byte, gives U+FFFD of length 1 or more.
DecodedChar decode_at(std::string_view bytes, std::size_t offset);

// Appends the UTF-8 encoding of `code_point` (U+FFFD for a surrogate or a
// value above U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// True when `offset` lies on a character boundary: 0, bytes.size(), or any
// offset that is not inside a well-formed multi-byte sequence.
bool is_char_boundary(std::string_view bytes, std::size_t offset);

// The largest character boundary not above `offset` (offsets past the end give
// bytes.size()).
std::size_t floor_char_boundary(std::string_view bytes, std::size_t offset);

// The longest prefix of `bytes` of at most `max_bytes` bytes that ends on a
// character boundary.
std::string_view cut_to_bytes(std::string_view bytes, std::size_t max_bytes);

// `bytes` without a leading UTF-8 byte-order mark (EF BB BF), if it has one.
std::string_view without_byte_order_mark(std::string_view bytes);

// Number of characters, each ill-formed sequence counting as one.
std::size_t code_point_count(std::string_view bytes);

}  // namespace zelvo::text
