#include "summarize/news_page_cleaner.hpp"

#include <array>
#include <optional>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::summarize {
namespace {

// Where the related-stories lists start; they and everything after go.
constexpr std::array<std::string_view, 4> kTailMarkers = {"More Like This", "Top Stories",
                                                          "Related Stories", "Read More"};

// A line of at most this many words without a capital letter is furniture.
constexpr std::size_t kMaxLowerCaseLineWords = 3;
// A line repeating the author's name this often is an author card.
constexpr std::size_t kMinAuthorRepeats = 2;

const Regex& name_line() {
  static const Regex pattern{"^(?x)\n        [A-Z][a-z]+(?:\\s+[A-Z][a-z]+){0,3}\\s*$\n    "};
  return pattern;
}

const Regex& byline_line() {
  static const Regex pattern{R"((?i)^\s*by\s*$)"};
  return pattern;
}

const Regex& share_line() {
  static const Regex pattern{R"((?i)^\s*(facebook|linkedin|twitter|copy link)\s*$)"};
  return pattern;
}

std::string_view before_tail(std::string_view text) {
  std::size_t cut = text.size();
  for (const std::string_view marker : kTailMarkers) cut = std::min(cut, text.find(marker));
  return text.substr(0, cut);
}

// The trimmed non-empty lines of `text`.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const std::string_view line : split_lines(text)) {
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) lines.push_back(trimmed);
  }
  return lines;
}

// The line after the first "By" line, if both exist.
std::optional<std::string_view> author_line(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (byline_line().is_match(lines[i])) return lines[i + 1];
  }
  return std::nullopt;
}

// Whether the words of `line`, taken in groups as long as the author's name
// and joined with single spaces, give the name at least twice.
bool repeats_author(std::string_view line, const std::vector<std::string_view>& author_words,
                    std::string_view author) {
  const std::vector<std::string_view> words = text::split_words(line);
  const std::size_t k = author_words.size();
  std::size_t repeats = 0;
  for (std::size_t start = 0; start < words.size(); start += k) {
    std::string group;
    for (std::size_t i = start; i < std::min(words.size(), start + k); ++i) {
      if (i > start) group += ' ';
      group += words[i];
    }
    if (group == author && ++repeats >= kMinAuthorRepeats) return true;
  }
  return false;
}

bool has_upper_case(std::string_view line) {
  for (std::size_t at = 0; at < line.size();) {
    const auto c = text::decode_at(line, at);
    if (text::is_uppercase(c.code_point)) return true;
    at += c.length;
  }
  return false;
}

class LineFilter {
 public:
  explicit LineFilter(std::optional<std::string_view> author) : author_(author) {
    if (author_) author_words_ = text::split_words(*author_);
  }

  bool drops(std::string_view line) const {
    if (name_line().is_match(line) || byline_line().is_match(line)) return true;
    if (author_ && (ascii::iequals(line, *author_) ||
                    (!author_words_.empty() && repeats_author(line, author_words_, *author_)))) {
      return true;
    }
    if (share_line().is_match(line)) return true;
    return text::word_count(line) <= kMaxLowerCaseLineWords && !has_upper_case(line);
  }

 private:
  std::optional<std::string_view> author_;
  std::vector<std::string_view> author_words_;
};

}  // namespace

std::string clean_news_page(std::string_view text) {
  const std::vector<std::string_view> lines = trimmed_lines(before_tail(text));
  const LineFilter filter(author_line(lines));
  std::string out;
  std::optional<std::string_view> previous;
  for (const std::string_view line : lines) {
    if (filter.drops(line) || line == previous) continue;
    if (previous) out += '\n';
    out.append(line);
    previous = line;
  }
  return out;
}

}  // namespace zelvo::summarize
