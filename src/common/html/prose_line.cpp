#include "common/html/prose_line.hpp"

#include <optional>
#include <vector>

#include "common/html/detail/wrapped_values.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"

namespace zelvo::html {
namespace {

constexpr std::size_t kHalfDigits = 32;

bool is_word_byte(char c) { return ascii::is_alpha(c) || ascii::is_digit(c) || c == '_'; }

// Whether `run` is exactly 32 hex digits and `neighbour` (the byte beside
// it, if any) does not carry a word on past it.
bool is_half(std::string_view run, std::optional<char> neighbour) {
  if (run.size() != kHalfDigits) return false;
  for (const char c : run) {
    if (!ascii::is_hex_digit(c)) return false;
  }
  return !neighbour || !is_word_byte(*neighbour);
}

// Whether `text` (trimmed) ends with a run of exactly 32 hex digits.
bool ends_with_half(std::string_view text) {
  if (text.size() < kHalfDigits) return false;
  const std::size_t start = text.size() - kHalfDigits;
  return is_half(text.substr(start), start == 0 ? std::nullopt : std::optional(text[start - 1]));
}

// Whether `text` (trimmed) starts with a run of exactly 32 hex digits.
bool starts_with_half(std::string_view text) {
  if (text.size() < kHalfDigits) return false;
  return is_half(text.substr(0, kHalfDigits),
                 text.size() == kHalfDigits ? std::nullopt : std::optional(text[kHalfDigits]));
}

bool names_sha256_alone(std::string_view label) {
  return detail::names_sha256_alone({std::string(label)});
}

// Whether text node `i` ends with a half that text node `i + 1` completes.
bool halves_meet(const std::vector<std::string_view>& nodes, std::size_t i) {
  return ends_with_half(text::trim(nodes[i])) && starts_with_half(text::trim(nodes[i + 1]));
}

}  // namespace

std::string prose_line_text(Element element, std::string_view label_before) {
  const std::vector<std::string_view> nodes = element.text_nodes();
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i == 0) {
      out += nodes[i];
      continue;
    }
    const bool joined = halves_meet(nodes, i - 1) && [&] {
      const std::string_view before = text::trim_end(out);
      const std::string_view own_label = before.substr(0, before.size() - kHalfDigits);
      if (!text::trim(own_label).empty()) return names_sha256_alone(own_label);
      return detail::labels_what_follows(label_before) && names_sha256_alone(label_before);
    }();
    if (joined) {
      out.resize(text::trim_end(out).size());
      out += text::trim_start(nodes[i]);
    } else {
      out += ' ';
      out += nodes[i];
    }
  }
  return out;
}

}  // namespace zelvo::html
