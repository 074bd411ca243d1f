/*
 * Narrows a list of names to those that could match a text. The constructor splits each name at
 * spaces and files each lower-cased word in a bucket keyed by its first byte and its length.
 * names_with_word_in walks the text once and cuts it into word tokens. It lowers each token,
 * folding the Kelvin sign and the long s, and marks each name that has a word equal to that token.
 * Buckets and the always list are fixed after construction, so a scan only reads them.
 */
#include "extract/family_word_scan.hpp"

#include <algorithm>

namespace zelvo::extract {
namespace {

bool is_ascii_word_byte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9') || byte == '_';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Length in bytes of a letter outside ASCII that folds to an ASCII letter at
// `at` (Kelvin sign U+212A, long s U+017F), with that letter; 0 otherwise.
std::size_t folding_letter_at(std::string_view text, std::size_t at, char& folded) {
  if (text.substr(at, 3) == "\xE2\x84\xAA") {
    folded = 'k';
    return 3;
  }
  if (text.substr(at, 2) == "\xC5\xBF") {
    folded = 's';
    return 2;
  }
  return 0;
}

}  // namespace

NameWordScan::NameWordScan(std::span<const std::string_view> names)
    : name_count_(names.size()), buckets_(256 * kMaxWord) {
  for (std::size_t index = 0; index < names.size(); ++index) add_name(names[index], index);
}

std::size_t NameWordScan::bucket(std::string_view lowered) {
  // For example, "emotet" goes to 'e' (101) × 32 + 6 = 3238; because lengths stay below 32,
  // buckets never overlap.
  return static_cast<unsigned char>(lowered.front()) * kMaxWord + lowered.size();
}

void NameWordScan::add_name(std::string_view name, std::size_t index) {
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find(' ', start), name.size());
    std::string word(name.substr(start, end - start));
    std::transform(word.begin(), word.end(), word.begin(), ascii_lower);
    // A word no bucket can hold, either empty (from a doubled space) or 32 bytes or longer, puts
    // its name on the always list, so the scan still reports that name.
    if (word.empty() || word.size() >= kMaxWord) {
      always_.push_back(index);
    } else {
      buckets_[bucket(word)].push_back({std::move(word), index});
    }
    start = end + 1;
  }
}

void NameWordScan::mark_names_of(std::string_view lowered, std::vector<bool>& seen) const {
  if (lowered.empty() || lowered.size() >= kMaxWord) return;
  for (const Word& word : buckets_[bucket(lowered)]) {
    if (word.text == lowered) seen[word.name] = true;
  }
}

std::vector<std::size_t> NameWordScan::names_with_word_in(std::string_view text) const {
  std::vector<bool> seen(name_count_, false);
  for (const std::size_t index : always_) seen[index] = true;
  std::string token;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    char folded = 0;
    // No byte below 0xC5 can begin either folding letter, whose lead bytes are 0xC5 and 0xE2, so
    // the lookup is skipped for those bytes.
    if (!is_ascii_word_byte(byte) && (byte < 0xC5 || folding_letter_at(text, at, folded) == 0)) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    std::size_t letters = 0;
    while (at < text.size()) {
      const auto next = static_cast<unsigned char>(text[at]);
      if (is_ascii_word_byte(next)) {
        ++at;
      } else if (const std::size_t width = next < 0xC5 ? 0 : folding_letter_at(text, at, folded);
                 width != 0) {
        at += width;
      } else {
        break;
      }
      // This counts characters rather than bytes, so a three-byte Kelvin sign counts as one letter
      // and the count equals the folded token's length.
      ++letters;
    }
    if (letters >= kMaxWord) continue;
    const char first =
        folding_letter_at(text, start, folded) != 0 ? folded : ascii_lower(text[start]);
    // If the bucket for this first letter and length is empty, no name word can equal the token,
    // so the token is never built.
    if (buckets_[static_cast<unsigned char>(first) * kMaxWord + letters].empty()) continue;
    token.clear();
    for (std::size_t pos = start; pos < at;) {
      const std::size_t width = folding_letter_at(text, pos, folded);
      token.push_back(width != 0 ? folded : ascii_lower(text[pos]));
      pos += width != 0 ? width : 1;
    }
    mark_names_of(token, seen);
  }
  std::vector<std::size_t> found;
  for (std::size_t index = 0; index < name_count_; ++index) {
    if (seen[index]) found.push_back(index);
  }
  return found;
}

}  // namespace zelvo::extract
