#include "ingest/ioc_file/ioc_shape.hpp"

#include <algorithm>
#include <array>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"

namespace zelvo::ingest {
namespace {

// The length must match exactly, so a 40-digit hex string is only ever "sha1" and never "md5".
bool is_hex_of_length(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), ascii::is_hex_digit);
}

// One to three ASCII digits with a value of at most 255 (leading zeros allowed).
bool is_octet(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  if (!std::all_of(part.begin(), part.end(), ascii::is_digit)) return false;
  int value = 0;
  for (char c : part) value = value * 10 + (c - '0');
  return value <= 255;
}

// Splits the text at each dot and checks each part with is_octet. It succeeds only if the last
// part is the fourth. "1.2.3" fails on the count, and "1..2.3" fails on its empty part.
bool is_dotted_quad(std::string_view text) {
  int parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = text.find('.', start);
    // With no dot left, a length of npos makes substr take the rest of the text.
    if (!is_octet(text.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    if (dot == std::string_view::npos) return parts + 1 == 4;
    start = dot + 1;
  }
}

bool contains(std::string_view text, char c) { return text.find(c) != std::string_view::npos; }

}  // namespace

std::optional<std::string_view> guess_ioc_type(std::string_view text) {
  const std::string_view t = text::trim(text);
  // Only these two spellings count, so "Cve-2021-1" falls through to the later rules.
  if (t.starts_with("CVE-") || t.starts_with("cve-")) return "cve";
  if (is_hex_of_length(t, 64)) return "sha256";
  if (is_hex_of_length(t, 40)) return "sha1";
  if (is_hex_of_length(t, 32)) return "md5";
  if (t.starts_with("http://") || t.starts_with("https://")) return "url";
  if (is_dotted_quad(t)) return "ip";
  if (contains(t, '.') && !contains(t, ' ') && !contains(t, '/') && !contains(t, '@')) {
    return "domain";
  }
  if (contains(t, '@') && contains(t, '.')) return "email";
  return std::nullopt;
}

std::string normalize_ioc_value(std::string_view type, std::string_view value) {
  const std::string_view trimmed = text::trim(value);
  constexpr std::array<std::string_view, 5> kLowerCased = {"md5", "sha1", "sha256", "domain",
                                                           "email"};
  // The type must match exactly: "MD5" or "Domain" keeps its case, and so do url, ip and cve
  // values.
  if (std::find(kLowerCased.begin(), kLowerCased.end(), type) != kLowerCased.end()) {
    return ascii::to_lower(trimmed);
  }
  return std::string(trimmed);
}

// The match is exact and case-sensitive: "IP" is not accepted.
bool is_ioc_file_type(std::string_view type) {
  constexpr std::array<std::string_view, 9> kTypes = {"domain", "ip",    "url", "md5",  "sha1",
                                                      "sha256", "email", "cve", "other"};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

}  // namespace zelvo::ingest
