#include "extract/indicator_check.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/core/console_text.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "extract/ipv4_text.hpp"

namespace zelvo::extract {
namespace {

constexpr std::size_t kShownValueBytes = 80;

std::size_t byte_cap(std::string_view type) {
  if (type == "domain") return kMaxDomainBytes;
  if (type == "email") return kMaxEmailBytes;
  return kMaxIndicatorBytes;
}

// The first character that no stored value may hold, as a reason.
std::optional<std::string> character_refusal(std::string_view value) {
  if (!text::is_valid_utf8(value)) return "not UTF-8 text";
  if (const auto unsafe = first_console_unsafe(value)) {
    return *unsafe >= 0x2000 ? "bidirectional control" : "control character";
  }
  return std::nullopt;
}

bool all_hex(std::string_view text) { return std::ranges::all_of(text, ascii::is_hex_digit); }
bool all_digits(std::string_view text) { return std::ranges::all_of(text, ascii::is_digit); }

bool is_ipv4_shape(std::string_view value) {
  const std::size_t slash = value.find('/');
  if (slash != std::string_view::npos) {
    const std::string_view prefix = value.substr(slash + 1);
    if (prefix.empty() || prefix.size() > 2 || !all_digits(prefix)) return false;
    if (std::stoi(std::string(prefix)) > 32) return false;
    value = value.substr(0, slash);
  }
  return parse_dotted_quad(value, LeadingZeros::Allowed).has_value();
}

// Groups of one to four hex digits separated by ":", at most one "::", the
// last group possibly a dotted quad.
bool is_ipv6_shape(std::string_view value) {
  if (value.size() < 2 || value.size() > 45 || value.find(':') == std::string_view::npos) {
    return false;
  }
  const std::size_t elided = value.find("::");
  if (elided != std::string_view::npos && value.find("::", elided + 1) != std::string_view::npos) {
    return false;
  }
  std::size_t groups = 0;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(':', start), value.size());
    const std::string_view group = value.substr(start, end - start);
    const bool last = end == value.size();
    if (last && group.find('.') != std::string_view::npos) {
      if (!parse_dotted_quad(group, LeadingZeros::Allowed)) return false;
      groups += 2;
    } else if (!group.empty()) {
      if (group.size() > 4 || !all_hex(group)) return false;
      ++groups;
    }
    start = end + 1;
  }
  return elided != std::string_view::npos ? groups < 8 : groups == 8;
}

bool is_cve_shape(std::string_view value) {
  if (value.size() < 13 || !ascii::istarts_with(value, "CVE-") || value[8] != '-') return false;
  return all_digits(value.substr(4, 4)) && all_digits(value.substr(9));
}

bool is_domain_character(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == '_' || c == '*' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool has_shape(std::string_view type, std::string_view value) {
  if (type == "ip") return is_ipv4_shape(value) || is_ipv6_shape(value);
  if (type == "md5") return value.size() == 32 && all_hex(value);
  if (type == "sha1") return value.size() == 40 && all_hex(value);
  if (type == "sha256") return value.size() == 64 && all_hex(value);
  if (type == "cve") return is_cve_shape(value);
  if (type == "domain") return std::ranges::all_of(value, is_domain_character);
  return true;
}

}  // namespace

std::optional<std::string> indicator_refusal(std::string_view type, std::string_view value) {
  if (const std::size_t cap = byte_cap(type); value.size() > cap) {
    return fmt::format("longer than {} bytes", cap);
  }
  if (auto refusal = character_refusal(value)) return refusal;
  if (!has_shape(type, value)) return fmt::format("not a valid {}", type);
  return std::nullopt;
}

std::string refused_indicator_line(std::string_view type, std::string_view value,
                                   std::string_view reason) {
  const std::string_view shown = text::cut_to_bytes(value, kShownValueBytes);
  return fmt::format("skipped {} value {}{}: {}", console_safe(type), console_safe(shown),
                     shown.size() < value.size() ? "..." : "", reason);
}

}  // namespace zelvo::extract
