/*
 * Checks that an indicator value has the textual form its type names. IP addresses are tested with
 * inet_pton for IPv4 and then IPv6. Domain names are split at dots and each label is checked.
 * Digests are checked for exact length and hex digits. has_indicator_shape picks the test by type
 * name.
 */
#include "publish/enrich/detail/indicator_shape.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

#include "common/text/ascii.hpp"

namespace zelvo::publish::detail {
namespace {

bool is_ip_address(std::string_view value) {
  const std::string text(value);  // inet_pton wants a terminated string
  if (text.find('\0') != std::string::npos) return false;
  // 16 bytes holds an IPv6 address, the larger of the two forms.
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool is_label_char(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == '_';
}

bool is_domain_label(std::string_view label) {
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         std::all_of(label.begin(), label.end(), is_label_char);
}

// Each piece between dots must be a valid label, so "a..b", ".com" and "example.com." fail on
// their empty label. A single label such as "localhost" passes.
bool is_domain_name(std::string_view value) {
  if (value.empty() || value.size() > 253) return false;
  while (true) {
    const auto dot = value.find('.');
    if (!is_domain_label(value.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    value.remove_prefix(dot + 1);
  }
}

bool is_hex_digest(std::string_view value, std::size_t digits) {
  return value.size() == digits && std::all_of(value.begin(), value.end(), ascii::is_hex_digit);
}

}  // namespace

bool has_indicator_shape(std::string_view value, std::string_view ioc_type) {
  if (ioc_type == "ip") return is_ip_address(value);
  if (ioc_type == "domain") return is_domain_name(value);
  if (ioc_type == "md5") return is_hex_digest(value, 32);
  if (ioc_type == "sha1") return is_hex_digest(value, 40);
  if (ioc_type == "sha256") return is_hex_digest(value, 64);
  return false;
}

}  // namespace zelvo::publish::detail
