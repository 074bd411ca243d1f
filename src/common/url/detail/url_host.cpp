// Host parsing: IPv6 addresses in brackets, domains (IDNA through ICU's
// UTS #46 mapping) that may turn out to be IPv4 addresses, and the opaque
// hosts of non-special URLs.

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/url/detail/url_internal.hpp"

namespace zelvo::url_internal {
namespace {

// Bytes that may not appear in any host.
bool is_forbidden_host_byte(unsigned char c) {
  using namespace std::string_view_literals;
  return "\0\t\n\r #/:<>?@[\\]^|"sv.find(char(c)) != std::string_view::npos;
}

// Bytes that may not appear in a domain once it has been mapped to ASCII.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---------------------------------------------------------------- IPv4

// A number of an IPv4 address: decimal, octal with a leading "0" or
// hexadecimal with "0x". Values beyond 32 bits are clamped; they are all
// rejected later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kClamp = std::uint64_t(1) << 40;
  std::uint64_t value = 0;
  for (char c : text) {
    unsigned digit = 0;
    if (ascii::is_digit(c)) {
      digit = unsigned(c - '0');
    } else if (radix == 16 && ascii::is_hex_digit(c)) {
      digit = unsigned(hex_digit_value(c));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, kClamp);
  }
  return value;
}

// Whether the last label of a domain is a number, which makes the whole
// domain an IPv4 address (or a failure).
bool ends_in_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') domain.remove_suffix(1);
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// "a.b.c.d" with each of up to four numbers in any radix; the last number
// fills all the bytes the others leave ("127.1" is 127.0.0.1).
std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split_on_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    if (i + 1 < parts.size() && *number > 255) return std::nullopt;
    numbers[i] = *number;
  }
  const std::size_t count = parts.size();
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t(1) << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return std::uint32_t(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift > 0) out.push_back('.');
  }
  return out;
}

// ---------------------------------------------------------------- IPv6

using Ipv6Address = std::array<std::uint16_t, 8>;

// Reads the dotted IPv4 tail of an IPv6 address into two pieces.
bool parse_ipv4_in_ipv6(std::string_view text, std::size_t& pointer, Ipv6Address& address,
                        std::size_t& piece_index) {
  if (piece_index > 6) return false;
  int numbers_seen = 0;
  while (pointer < text.size()) {
    if (numbers_seen > 0) {
      if (text[pointer] != '.' || numbers_seen >= 4) return false;
      ++pointer;
    }
    if (pointer >= text.size() || !ascii::is_digit(text[pointer])) return false;
    int piece = -1;
    while (pointer < text.size() && ascii::is_digit(text[pointer])) {
      const int digit = text[pointer] - '0';
      if (piece == 0) return false;  // no leading zeros
      piece = piece < 0 ? digit : piece * 10 + digit;
      if (piece > 255) return false;
      ++pointer;
    }
    address[piece_index] = std::uint16_t(address[piece_index] * 0x100 + piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
  }
  return numbers_seen == 4;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view text) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  if (at(0) == ':') {
    if (at(1) != ':') return std::nullopt;
    pointer = 2;
    compress = ++piece_index;
  }
  while (pointer < text.size()) {
    if (piece_index == 8) return std::nullopt;
    if (text[pointer] == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pointer < text.size() && ascii::is_hex_digit(text[pointer])) {
      value = value * 0x10 + unsigned(hex_digit_value(text[pointer]));
      ++pointer;
      ++length;
    }
    if (at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (!parse_ipv4_in_ipv6(text, pointer, address, piece_index)) return std::nullopt;
      break;
    }
    if (at(pointer) == ':') {
      ++pointer;
      if (pointer >= text.size()) return std::nullopt;
    } else if (pointer < text.size()) {
      return std::nullopt;
    }
    address[piece_index++] = std::uint16_t(value);
  }
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hexadecimal pieces, with the first longest run of two or more
// zero pieces written as "::".
std::string serialise_ipv6(const Ipv6Address& address) {
  std::size_t best_start = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// ---------------------------------------------------------------- domains

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// The UTS #46 processor with the options browsers use: non-transitional,
// Bidi and ContextJ checks, no STD3 rules; hyphen and DNS length checks are
// off, which ICU expresses by reporting errors that are ignored below.
const UIDNA* idna_processor() {
  static const std::unique_ptr<UIDNA, IdnaCloser> processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return processor.get();
}

constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU refuses to punycode a label of 1000 or more characters
// (U_INPUT_TOO_LONG_ERROR), which keeps its quadratic encoder away from
// hostile hosts; such a host fails.
std::optional<std::string> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = idna_processor();
  if (idna == nullptr || domain.size() > INT32_MAX / 8) return std::nullopt;
  std::string out(domain.size() * 2 + 32, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), int32_t(domain.size()),
                                                  out.data(), int32_t(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(std::size_t(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(std::size_t(length));
    return out;
  }
  return std::nullopt;
}

// ASCII domains without punycode labels map to themselves in lower case.
bool needs_idna(std::string_view domain) {
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const auto c = static_cast<unsigned char>(domain[i]);
    if (c >= 0x80) return true;
    const bool label_start = i == 0 || domain[i - 1] == '.';
    if (label_start && domain.size() - i >= 4 && ascii::to_lower(domain[i]) == 'x' &&
        ascii::to_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> mapped;
  if (needs_idna(domain)) {
    mapped = icu_to_ascii(domain);
    if (!mapped) return std::nullopt;
  } else {
    mapped = ascii::to_lower(domain);
  }
  if (mapped->empty()) return std::nullopt;
  for (char c : *mapped) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return mapped;
}

std::optional<ParsedHost> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  ParsedHost host{{}, input.empty() ? HostKind::Empty : HostKind::Opaque};
  append_encoded(input, EncodeSet::C0Control, host.serialised);
  return host;
}

}  // namespace

std::optional<ParsedHost> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return ParsedHost{serialise_ipv6(*address), HostKind::IPv6};
  }
  if (!special) return parse_opaque_host(input);
  std::string decoded =
      input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
  if (auto repaired = repair_utf8(decoded)) decoded = std::move(*repaired);
  auto ascii = domain_to_ascii(decoded);
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return ParsedHost{serialise_ipv4(*address), HostKind::IPv4};
  }
  return ParsedHost{std::move(*ascii), HostKind::Domain};
}

}  // namespace zelvo::url_internal

namespace zelvo {

std::optional<std::string> idna_domain_to_ascii(std::string_view domain) {
  return url_internal::domain_to_ascii(domain);
}

std::optional<std::string> ipv6_address_text(std::string_view address) {
  const std::optional<url_internal::Ipv6Address> parsed = url_internal::parse_ipv6(address);
  if (!parsed) return std::nullopt;
  const std::string host = url_internal::serialise_ipv6(*parsed);
  return host.substr(1, host.size() - 2);
}

}  // namespace zelvo
