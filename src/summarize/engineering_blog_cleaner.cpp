#include "summarize/engineering_blog_cleaner.hpp"

#include <algorithm>
#include <vector>

#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::summarize {
namespace {

using Lines = std::vector<std::string_view>;

constexpr std::string_view kAuthorPrefix = "By ";
constexpr std::size_t kMaxAuthorBytes = 80;
constexpr std::size_t kMaxAuthorWords = 4;

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

// An upper-case letter followed only by letters and '-'.
bool is_name_word(std::string_view word) {
  for (std::size_t at = 0; at < word.size();) {
    const auto c = text::decode_at(word, at);
    const bool fits = at == 0 ? text::is_uppercase(c.code_point)
                              : text::is_alphabetic(c.code_point) || c.code_point == U'-';
    if (!fits) return false;
    at += c.length;
  }
  return true;
}

bool is_author_line(std::string_view line) {
  line = text::trim(line);
  if (line.starts_with(kAuthorPrefix)) line.remove_prefix(kAuthorPrefix.size());
  if (line.empty() || line.size() > kMaxAuthorBytes) return false;
  if (line.find_first_of(":,.") != line.npos) return false;
  const auto words = text::split_words(line);
  return !words.empty() && words.size() <= kMaxAuthorWords &&
         std::all_of(words.begin(), words.end(), is_name_word);
}

// The lines without the blank ones at both ends.
Lines inner_lines(std::string_view text) {
  Lines lines = split_lines(text);
  const auto first = std::find_if_not(lines.begin(), lines.end(), is_blank);
  const auto last = std::find_if_not(lines.rbegin(), lines.rend(), is_blank).base();
  return first < last ? Lines(first, last) : Lines{};
}

// The line after the first line equal to the trimmed title, else the first.
std::size_t after_title(const Lines& lines, std::string_view title) {
  title = text::trim(title);
  if (title.empty()) return 0;
  const auto found = std::find_if(lines.begin(), lines.end(),
                                  [&](std::string_view line) { return text::trim(line) == title; });
  return found == lines.end() ? 0 : std::size_t(found - lines.begin()) + 1;
}

// Where the body starts: past the blank lines and a date line after the
// start, then past blank and author lines.
std::size_t body_start(const Lines& lines, std::size_t at) {
  while (at < lines.size() && is_blank(lines[at])) ++at;
  if (at < lines.size() && is_numeric_date(text::trim(lines[at]))) ++at;
  while (at < lines.size() && (is_blank(lines[at]) || is_author_line(lines[at]))) ++at;
  return at;
}

}  // namespace

std::string clean_engineering_blog_text(std::string_view text, std::string_view title) {
  const Lines lines = inner_lines(text);
  std::string out;
  for (std::size_t i = body_start(lines, after_title(lines, title)); i < lines.size(); ++i) {
    const std::string_view line = text::trim(lines[i]);
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return std::string(text::trim(out));
}

}  // namespace zelvo::summarize
