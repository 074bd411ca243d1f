/*
 * Builds the key by trimming and lower-casing, then rejoining the split words with single spaces,
 * so "  A\t B " gives "a b".
 */
#include "summarize/text_key.hpp"

#include "common/text/text.hpp"

namespace zelvo::summarize {

std::string normalize_text_key(std::string_view text) {
  const std::string lower = text::to_lower(text::trim(text));
  std::string key;
  key.reserve(lower.size());
  for (std::string_view word : text::split_words(lower)) {
    if (!key.empty()) key += ' ';
    key += word;
  }
  return key;
}

}  // namespace zelvo::summarize
