// Percent-encoding, percent-decoding, UTF-8 repair and the character classes
// the URL parser needs.

#include <array>

#include "common/text/utf8.hpp"
#include "common/url/detail/url_internal.hpp"

namespace zelvo::url_internal {
namespace {

// The enum value of the set gives its bit position in each table byte.
constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t(1u << unsigned(set)); }

// Each byte's membership of the six encode sets, one bit per set. Each set
// contains the one before it in the chain C0 control < query < special-query
// and query < path < userinfo; the fragment set extends C0 control.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  constexpr std::uint8_t all = bit(EncodeSet::C0Control) | bit(EncodeSet::Fragment) |
                               bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                               bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
  for (int b = 0; b < 256; ++b) {
    // Controls, DEL and every non-ASCII byte belong to all six sets.
    if (b < 0x20 || b > 0x7E) table[b] = all;
  }
  constexpr std::uint8_t query_and_up = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                        bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
  constexpr std::uint8_t path_and_up = bit(EncodeSet::Path) | bit(EncodeSet::Userinfo);
  // Each byte is OR-ed into the mask of the smallest set that needs it together with every set
  // built on that one, which keeps the containment chain true.
  for (unsigned char c : std::string_view(" \"<>")) table[c] |= query_and_up;
  for (unsigned char c : std::string_view(" \"<>`")) table[c] |= bit(EncodeSet::Fragment);
  table['#'] |= query_and_up;
  // The apostrophe is encoded only in the queries of special-scheme URLs.
  table['\''] |= bit(EncodeSet::SpecialQuery);
  for (unsigned char c : std::string_view("?^`{}")) table[c] |= path_and_up;
  for (unsigned char c : std::string_view("/:;=@[\\]|")) table[c] |= bit(EncodeSet::Userinfo);
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  // Other schemes, "file" among them, have no default port here.
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool in_encode_set(unsigned char byte, EncodeSet set) { return kEncodeTable[byte] & bit(set); }

void append_encoded(unsigned char byte, EncodeSet set, std::string& out) {
  if (!in_encode_set(byte, set)) {
    out.push_back(char(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // Upper-case hex, high nibble first, so a space (0x20) becomes "%20".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

void append_encoded(std::string_view text, EncodeSet set, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t plain = i;
    // Finds the next byte to encode and appends the plain run before it in one call, not byte by
    // byte.
    while (plain < text.size() && !in_encode_set(static_cast<unsigned char>(text[plain]), set)) {
      ++plain;
    }
    out.append(text.substr(i, plain - i));
    if (plain == text.size()) break;
    append_encoded(static_cast<unsigned char>(text[plain]), set, out);
    i = plain + 1;
  }
}

std::optional<std::string> repair_utf8(std::string_view input) {
  // nullopt means the input is already valid UTF-8 and can be used as it is; a string is returned
  // only when it was not valid.
  if (text::is_valid_utf8(input)) return std::nullopt;
  return text::to_valid_utf8(input);
}

}  // namespace zelvo::url_internal
