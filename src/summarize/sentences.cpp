#include "summarize/sentences.hpp"

#include <algorithm>
#include <array>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::summarize {
namespace {

// Words after which a full stop is no sentence end, compared lower-cased.
constexpr std::array<std::string_view, 20> kAbbreviations = {
    "mr",  "ms",  "dr",  "sr",  "jr",  "st",  "vs",  "no",  "al",  "pp",
    "mrs", "etc", "i.e", "e.g", "u.s", "u.k", "inc", "ltd", "fig", "prof",
};

// No abbreviation is longer; a longer word is looked at no further.
constexpr std::size_t kLongestAbbreviationBytes = 16;

bool is_sentence_mark(char c) { return c == '.' || c == '!' || c == '?'; }

bool is_closing_char(char32_t c) {
  return c == U'"' || c == U'\'' || c == U')' || c == U']' || c == U'\u00BB' || c == U'\u2019' ||
         c == U'\u201D';
}

bool is_removed_char(char32_t c) {
  return c == U'\u200B' || c == U'\u200C' || c == U'\u200D' || c == U'\uFEFF';
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

text::DecodedChar char_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1, true};
  return text::decode_at(text, at);
}

// The text the splitter works on: no-break spaces as spaces, zero-width
// characters removed, trimmed.
std::string prepare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = char_at(text, at);
    if (decoded.valid && decoded.code_point == U'\u00A0') {
      out += ' ';
    } else if (!decoded.valid || !is_removed_char(decoded.code_point)) {
      out.append(text.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return std::string(text::trim(out));
}

// The word that stands before the character being scanned, trimmed of every
// character that is neither alphanumeric nor '.': the span from its first to
// its last such character since the last white space.
class WordTracker {
 public:
  void add(std::size_t at, const text::DecodedChar& c) {
    if (text::is_white_space(c.code_point)) {
      first_kept_ = kNone;
      return;
    }
    if (c.code_point == U'.' || text::is_alphabetic(c.code_point) ||
        text::is_numeric(c.code_point)) {
      if (first_kept_ == kNone) first_kept_ = at;
      kept_end_ = at + c.length;
    }
  }

  bool is_abbreviation(std::string_view text) const {
    if (first_kept_ == kNone) return false;
    const std::string_view word = text.substr(first_kept_, kept_end_ - first_kept_);
    if (word.size() > kLongestAbbreviationBytes) return false;
    const bool ascii_only = std::all_of(
        word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string lowered = ascii_only ? ascii::to_lower(word) : text::to_lower(word);
    return std::find(kAbbreviations.begin(), kAbbreviations.end(), lowered) != kAbbreviations.end();
  }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;
  std::size_t first_kept_ = kNone;
  std::size_t kept_end_ = 0;
};

// Walks the prepared text once, deciding at every sentence mark whether a
// sentence ends there.
class SentenceScanner {
 public:
  SentenceScanner(std::string_view text, std::size_t max_count)
      : text_(text), max_count_(max_count) {}

  std::vector<std::string> run() {
    for (std::size_t at = 0; at < text_.size() && !full();) {
      const auto c = char_at(text_, at);
      if (c.length == 1 && is_sentence_mark(text_[at])) on_mark(at);
      words_.add(at, c);
      if (!text::is_white_space(c.code_point)) previous_non_space_ = c.code_point;
      at += c.length;
    }
    if (!full()) emit(text_.size());
    return std::move(sentences_);
  }

 private:
  bool full() const { return sentences_.size() >= max_count_; }

  void on_mark(std::size_t mark) {
    if (is_decimal_point(mark) || words_.is_abbreviation(text_)) return;
    std::size_t after_closers = mark + 1;
    while (after_closers < text_.size()) {
      const auto c = char_at(text_, after_closers);
      if (!is_closing_char(c.code_point)) break;
      after_closers += c.length;
    }
    if (ends_before_next(after_closers)) emit(after_closers);
  }

  // Digits on both sides of the mark, white space between them allowed.
  bool is_decimal_point(std::size_t mark) const {
    if (!previous_non_space_ || !is_ascii_digit(*previous_non_space_)) return false;
    const auto next = next_non_space_char(text_, mark + 1);
    return next && is_ascii_digit(next->code_point);
  }

  // Whether what follows the mark and its closers starts a new sentence.
  bool ends_before_next(std::size_t from) const {
    const auto next = next_non_space_char(text_, from);
    if (!next || text::is_uppercase(next->code_point) || is_ascii_digit(next->code_point)) {
      return true;
    }
    return text_.substr(from, next->position - from).find('\n') != std::string_view::npos;
  }

  // Ends the sentence that runs from the current start to `end`.
  void emit(std::size_t end) {
    const std::string_view sentence = text::trim(text_.substr(start_, end - start_));
    if (!sentence.empty()) sentences_.emplace_back(sentence);
    const auto next = next_non_space_char(text_, end);
    start_ = next ? next->position : text_.size();
  }

  std::string_view text_;
  std::size_t max_count_;
  std::size_t start_ = 0;
  std::optional<char32_t> previous_non_space_;
  WordTracker words_;
  std::vector<std::string> sentences_;
};

}  // namespace

std::optional<NonSpaceChar> next_non_space_char(std::string_view text, std::size_t start) {
  for (std::size_t at = start; at < text.size();) {
    const auto c = char_at(text, at);
    if (!text::is_white_space(c.code_point)) return NonSpaceChar{at, c.code_point};
    at += c.length;
  }
  return std::nullopt;
}

std::vector<std::string> split_sentences(std::string_view text, std::size_t max_count) {
  const std::string prepared = prepare(text);
  if (prepared.empty() || max_count == 0) return {};
  return SentenceScanner(prepared, max_count).run();
}

}  // namespace zelvo::summarize
