#pragma once
// The generic extractive summary of one article: its own summary section when
// it has one, otherwise a few whole sentences taken from it, led by the first
// sentence of each paragraph.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::summarize {

// The limits of one summary. Both summary commands use these values.
struct SummaryOptions {
  std::size_t max_sentences = 8;  // lead sentences gathered at most
  std::size_t min_sentences = 5;  // the list is topped up to this many
  std::size_t max_chars = 1800;   // bytes of UTF-8
};

// The summary of an article with `title` and `text` (lines separated by line
// feeds, paragraphs by blank lines):
// - the explicit summary section (find_explicit_summary) when the text has
//   one, returned as it is (up to 1000 bytes, whatever `max_chars` says);
// - otherwise, on the text without bylines, share lines, debris, a leading
//   title, byline and date: the first sentence of each paragraph until
//   `max_sentences` are gathered (a first sentence ending in ':' takes the
//   paragraph's next line along), topped up to `min_sentences` with the
//   body's first sentences (repeats included), joined with single spaces;
//   of that, every sentence but the first; cut to `max_chars` bytes at a
//   character boundary and trimmed.
// Possibly empty; never starts or ends with white space. Pure; never fails.
std::string summarize_text(std::string_view title, std::string_view text,
                           const SummaryOptions& options);

}  // namespace zelvo::summarize
