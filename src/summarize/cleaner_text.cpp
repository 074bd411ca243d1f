/*
 * Helpers the page cleaners build on: split_lines, normalize_line and group_paragraphs turn a text
 * into paragraphs, which line_paragraphs chains with an optional furniture test, while the marker,
 * consent, date and letter-count tests judge the lines and paragraphs these produce. No function
 * keeps state besides the two regexes compiled once on first use.
 */
#include "summarize/cleaner_text.hpp"

#include <algorithm>
#include <array>

#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"

namespace zelvo {
namespace {

constexpr std::array<std::string_view, 14> kBlockTags = {
    "</p>",  "</div>", "</li>", "</section>", "<br>", "<br/>", "<br />",
    "</h1>", "</h2>",  "</h3>", "</h4>",      "<p>",  "<div>", "<section>",
};

}  // namespace

std::string replace_literal(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t copied = 0;
  // The next search starts at `copied`, past the last match, so replaced text is never searched
  // again: "aaa" with "aa" turned into "b" gives "ba".
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, copied)) {
    out.append(text.substr(copied, at - copied)).append(to);
    copied = at + from.size();
  }
  return out.append(text.substr(copied));
}

std::string break_block_tags(std::string_view html) {
  std::string text(html);
  // One pass over the whole text per tag; the "\n\n" put in holds no tag, so later passes cannot
  // match what earlier ones wrote.
  for (const auto tag : kBlockTags) text = replace_literal(text, tag, "\n\n");
  return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A '\r' is dropped only before a '\n', so "a\r\nb\r" gives "a" and "b\r", and "a\n\nb" gives
    // an empty middle line.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

std::vector<std::string> group_paragraphs(const std::vector<std::string>& lines) {
  std::vector<std::string> paragraphs;
  std::string open;
  for (const auto& line : lines) {
    if (line.empty()) {
      if (!open.empty()) paragraphs.push_back(std::move(open));
      // Cleared after the move, since a moved-from string is left in an unspecified state.
      open.clear();
    } else {
      if (!open.empty()) open += ' ';
      open += line;
    }
  }
  if (!open.empty()) paragraphs.push_back(std::move(open));
  return paragraphs;
}

std::string normalize_line(std::string_view line) {
  static const Regex kBlankRun{R"([ \t\r]+)"};
  return std::string(text::trim(kBlankRun.replace_all(text::trim(line), " ")));
}

std::vector<std::string> line_paragraphs(std::string_view text, LineTest drop,
                                         DroppedLine dropped) {
  std::vector<std::string> lines;
  for (const std::string_view raw : split_lines(text)) {
    std::string line = normalize_line(raw);
    // `drop` sees only non-empty normalised lines; an EndsParagraph line is cleared so
    // group_paragraphs reads it as a break, a Vanishes line is left out so its neighbours join.
    if (drop && !line.empty() && drop(line)) {
      if (dropped == DroppedLine::Vanishes) continue;
      line.clear();
    }
    lines.push_back(std::move(line));
  }
  return group_paragraphs(lines);
}

const std::string& most_alphabetic_paragraph(const std::vector<std::string>& paragraphs) {
  const std::string* best = &paragraphs.front();
  std::size_t best_count = count_alpha_chars(*best);
  for (std::size_t i = 1; i < paragraphs.size(); ++i) {
    const std::size_t count = count_alpha_chars(paragraphs[i]);
    // The `>=` lets a later tie replace the best, which makes the last of equal paragraphs win.
    if (count >= best_count) {
      best = &paragraphs[i];
      best_count = count;
    }
  }
  return *best;
}

std::size_t count_present(std::string_view text, std::span<const std::string_view> needles) {
  return static_cast<std::size_t>(
      std::count_if(needles.begin(), needles.end(),
                    [&](std::string_view needle) { return text.find(needle) != text.npos; }));
}

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [&](std::string_view needle) { return text.find(needle) != text.npos; });
}

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return text.starts_with(prefix); });
}

bool mentions_consent(std::string_view text) {
  static const Regex kConsent{R"((?i)\b(cookie|cookies|consent|privacy|gdpr|preferences)\b)"};
  return kConsent.find(text).has_value();
}

bool is_numeric_date(std::string_view text) {
  constexpr std::size_t kDateBytes = 10;
  if (text.size() != kDateBytes) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool separator = i == 4 || i == 7;
    // Positions 4 and 7 must be '-' and all others ASCII digits: "2024-05-01" passes, "2024/05/01"
    // and "2024-5-01" fail.
    if (separator ? text[i] != '-' : !ascii::is_digit(text[i])) return false;
  }
  return true;
}

std::size_t count_alpha_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Steps by decoded code point, so "é1" counts one letter however many bytes the 'é' takes.
    const auto decoded = text::decode_at(text, at);
    if (text::is_alphabetic(decoded.code_point)) ++count;
    at += decoded.length;
  }
  return count;
}

}  // namespace zelvo
