/*
 * Builds the generic summary in a fixed order. An explicit summary section wins outright.
 * Otherwise the text is line-filtered, stripped of its leading title, byline and date, and reduced
 * to the first sentence of each paragraph. That list is topped up from the body's start, joined,
 * resplit to drop its first sentence, and cut to the byte limit.
 */
#include "summarize/summarize_text.hpp"

#include <algorithm>
#include <vector>

#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/sentences.hpp"
#include "summarize/summary_filters.hpp"

namespace zelvo::summarize {
namespace {

using Sentences = std::vector<std::string>;

// Characters stripped from the start of the line that completes a sentence
// ending in ':' (list bullets and numbering).
bool is_list_marker(char32_t c) {
  // Space and '.' are included so that "1. item" or "* item" loses its whole marker rather than
  // just the first character.
  return c == U' ' || c == U'*' || c == U'-' || c == U')' || c == U'.' ||
         (c >= U'0' && c <= U'9') || c == U'\u2022';
}

// The paragraph's second non-empty line without its list marker, or the
// empty text.
std::string_view line_after_first(std::string_view paragraph) {
  int non_empty_seen = 0;
  std::size_t start = 0;
  // The loop runs while start <= size so that a last line without '\n' is still read. find gives
  // npos, which is clamped to size, and start then becomes size + 1, which ends the loop.
  while (start <= paragraph.size()) {
    const std::size_t end = std::min(paragraph.find('\n', start), paragraph.size());
    std::string_view line = text::trim(paragraph.substr(start, end - start));
    start = end + 1;
    // The counter only advances on non-empty lines, so blank lines never count. The first
    // non-empty line is skipped and the second is returned.
    if (line.empty() || ++non_empty_seen < 2) continue;
    while (!line.empty()) {
      const auto c = text::decode_at(line, 0);
      if (!is_list_marker(c.code_point)) break;
      line.remove_prefix(c.length);
    }
    return text::trim(line);
  }
  return {};
}

// The first sentence of each paragraph, until `max_sentences` are gathered.
Sentences lead_sentences(std::string_view body, std::size_t max_sentences) {
  Sentences sentences;
  for (const std::string_view paragraph : split_paragraphs(body)) {
    Sentences first = split_sentences(paragraph, 1);
    if (first.empty()) continue;
    std::string sentence = std::move(first.front());
    if (sentence.ends_with(':')) {
      const std::string_view completion = line_after_first(paragraph);
      if (!completion.empty()) sentence.append(" ").append(completion);
    }
    sentences.push_back(std::move(sentence));
    // The check comes after the push, so with max_sentences of 0 the size never equals it and
    // every paragraph contributes.
    if (sentences.size() == max_sentences) break;
  }
  return sentences;
}

// Adds the body's first sentences, not the ones after those already taken. For example, 3 gathered
// with a minimum of 5 appends the body's first 2 sentences, which may repeat lead sentences.
void top_up(Sentences& sentences, std::string_view body, std::size_t min_sentences) {
  if (sentences.size() >= min_sentences) return;
  for (std::string& sentence : split_sentences(body, min_sentences - sentences.size())) {
    sentences.push_back(std::move(sentence));
  }
}

std::string join(const Sentences& sentences, std::size_t from = 0) {
  std::string joined;
  for (std::size_t i = from; i < sentences.size(); ++i) {
    if (i > from) joined += ' ';
    joined += sentences[i];
  }
  return joined;
}

// The joined list without its first sentence, as the joined text splits.
std::string without_first_sentence(const std::string& joined) {
  // Resplitting can merge sentences. "Overview" joined with "The attack began." gives "Overview
  // The attack began.", which splits as one sentence and is therefore kept whole instead of being
  // emptied.
  const Sentences resplit = split_sentences(joined);
  return resplit.size() >= 2 ? join(resplit, 1) : joined;
}

}  // namespace

std::string summarize_text(std::string_view title, std::string_view text,
                           const SummaryOptions& options) {
  // The explicit section skips every later step, including the max_chars cut.
  if (auto explicit_summary = find_explicit_summary(text)) return std::move(*explicit_summary);
  const std::string body = strip_title_and_byline(title, filter_summary_lines(text));
  Sentences sentences = lead_sentences(body, options.max_sentences);
  top_up(sentences, body, options.min_sentences);
  const std::string summary = without_first_sentence(join(sentences));
  // The cut lands on a character boundary but may leave trailing white space, hence the trim after
  // it.
  return std::string(text::trim(text::cut_to_bytes(summary, options.max_chars)));
}

}  // namespace zelvo::summarize
