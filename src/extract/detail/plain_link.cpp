#include "extract/detail/plain_link.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zelvo::extract::detail {

namespace {

using ByteSet = std::array<bool, 256>;

constexpr bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr ByteSet byte_set(std::string_view extra) {
  ByteSet set{};
  for (int c = 0; c < 256; ++c) set[c] = is_ascii_alnum(static_cast<unsigned char>(c));
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr ByteSet kHostBytes = byte_set("-.");
// Path characters outside every percent-encode set, without "%" (an encoded
// dot can make a dot segment) and "\" (a slash to the parser).
constexpr ByteSet kKeptPathBytes = byte_set("-._~!$&'()*+,;=:@/");

bool all_in(std::string_view text, const ByteSet& set) {
  return std::all_of(text.begin(), text.end(),
                     [&set](char c) { return set[static_cast<unsigned char>(c)]; });
}

bool is_printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The link after its "http://" or "https://", or nothing for another start.
std::optional<std::string_view> after_scheme(std::string_view link) {
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (link.starts_with(scheme)) return link.substr(scheme.size());
  }
  return std::nullopt;
}

bool is_punycode_label(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// A domain the parser takes as it stands, only lower-cased: no IDNA work and
// no reading as an IPv4 address, whose last label would be a number.
bool is_plain_domain(std::string_view host) {
  if (host.empty() || !all_in(host, kHostBytes)) return false;
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string_view label;
  for (std::size_t start = 0; start <= host.size();) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    label = host.substr(start, dot - start);
    if (label.empty() || is_punycode_label(label)) return false;
    start = dot + 1;
  }
  return !(label.front() >= '0' && label.front() <= '9');
}

// Nothing, or ":" and a port the parser accepts: up to five digits, at most
// 65535 (an empty port is no port).
bool is_valid_port(std::string_view colon_and_port) {
  if (colon_and_port.empty()) return true;
  const std::string_view digits = colon_and_port.substr(1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  std::uint32_t port = 0;
  for (char digit : digits) port = port * 10 + std::uint32_t(digit - '0');
  return port <= 65535;
}

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, slash - start);
    if (segment == "." || segment == "..") return true;
    start = slash + 1;
  }
  return false;
}

}  // namespace

std::optional<PlainLinkParts> plain_link_parts(std::string_view link) {
  if (!is_printable_ascii(link)) return std::nullopt;
  const std::optional<std::string_view> rest = after_scheme(link);
  if (!rest) return std::nullopt;
  const std::size_t authority_end = std::min(rest->find_first_of("/?#"), rest->size());
  const std::string_view authority = rest->substr(0, authority_end);
  const std::string_view host = authority.substr(0, authority.find(':'));
  if (!is_plain_domain(host) || !is_valid_port(authority.substr(host.size()))) return std::nullopt;
  const std::string_view tail = rest->substr(authority_end);
  const std::string_view path = tail.substr(0, std::min(tail.find_first_of("?#"), tail.size()));
  if (!all_in(path, kKeptPathBytes) || has_dot_segment(path)) return std::nullopt;
  return PlainLinkParts{host, path};
}

}  // namespace zelvo::extract::detail
