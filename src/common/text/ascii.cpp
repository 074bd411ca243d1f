#include "common/text/ascii.hpp"

#include <cstring>

namespace zelvo::ascii {
namespace {

// Letters from the rarest to the most common in English text.
constexpr std::string_view kRarestFirst = "zqxjkvbpygfwmucldrhsnioate";

// How rare the byte is where `text` is searched: a byte without case ranks
// before every letter, then the letters by their frequency.
std::size_t rarity_rank(char c) {
  if (!is_alpha(c)) return 0;
  return 1 + kRarestFirst.find(to_lower(c));
}

// Position in `part` of the byte to look for first.
std::size_t anchor_of(std::string_view part) {
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < part.size(); ++i) {
    if (rarity_rank(part[i]) < rarity_rank(part[anchor])) anchor = i;
  }
  return anchor;
}

// The next occurrence of `c` in [from, end), or nullptr.
const char* next_of(char c, const char* from, const char* end) {
  if (from >= end) return nullptr;
  return static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)));
}

}  // namespace

bool icontains(std::string_view text, std::string_view part) {
  if (part.empty()) return true;
  if (text.size() < part.size()) return false;
  const std::size_t anchor = anchor_of(part);
  const char lower = to_lower(part[anchor]);
  const char upper = is_alpha(lower) ? static_cast<char>(lower - 'a' + 'A') : lower;
  // Where the anchor byte can stand for `part` to fit inside `text`.
  const char* first = text.data() + anchor;
  const char* end = text.data() + text.size() - (part.size() - anchor - 1);

  const char* next_lower = next_of(lower, first, end);
  const char* next_upper = upper == lower ? nullptr : next_of(upper, first, end);
  while (next_lower || next_upper) {
    const bool take_lower = next_lower && (!next_upper || next_lower < next_upper);
    const char* at = take_lower ? next_lower : next_upper;
    if (iequals(std::string_view(at - anchor, part.size()), part)) return true;
    if (take_lower) {
      next_lower = next_of(lower, at + 1, end);
    } else {
      next_upper = next_of(upper, at + 1, end);
    }
  }
  return false;
}

}  // namespace zelvo::ascii
