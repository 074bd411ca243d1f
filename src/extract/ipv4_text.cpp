/*
 * Parses dotted-quad IPv4 text octet by octet, and sorts parsed addresses into non-public ranges
 * by comparing their leading octets.
 */
#include "extract/ipv4_text.hpp"

namespace zelvo::extract {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one octet at `pos`, advancing it past the digits.
std::optional<std::uint8_t> read_octet(std::string_view text, std::size_t& pos,
                                       LeadingZeros leading_zeros) {
  const std::size_t start = pos;
  unsigned value = 0;
  // At most three digits are read, so value stays below 1000 and cannot overflow; in "1234.5.6.7"
  // the fourth digit is left for parse_dotted_quad, which then fails expecting a dot.
  while (pos < text.size() && pos - start < 3 && is_ascii_digit(text[pos])) {
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    ++pos;
  }
  const std::size_t digits = pos - start;
  if (digits == 0 || value > 255) return std::nullopt;
  // With Rejected, "08" and "010" fail but a lone "0" passes, since more than one digit is needed
  // to refuse.
  if (leading_zeros == LeadingZeros::Rejected && digits > 1 && text[start] == '0') {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<Ipv4Octets> parse_dotted_quad(std::string_view text, LeadingZeros leading_zeros) {
  Ipv4Octets octets{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::optional<std::uint8_t> octet = read_octet(text, pos, leading_zeros);
    if (!octet) return std::nullopt;
    octets[i] = *octet;
  }
  if (pos != text.size()) return std::nullopt;
  return octets;
}

bool is_non_public_ipv4(const Ipv4Octets& address) {
  const auto [a, b, c, d] = address;
  if (a == 255 && b == 255 && c == 255 && d == 255) return true;
  if (a == 0 || a == 10 || a == 127 || a >= 224) return true;
  if (a == 172 && b >= 16 && b <= 31) return true;
  if (a == 192 && b == 168) return true;
  if (a == 169 && b == 254) return true;
  if (a == 100 && b >= 64 && b <= 127) return true;
  if (a == 192 && b == 0 && c == 2) return true;
  if (a == 198 && b == 51 && c == 100) return true;
  if (a == 203 && b == 0 && c == 113) return true;
  if (a == 198 && (b == 18 || b == 19)) return true;
  return false;
}

}  // namespace zelvo::extract
