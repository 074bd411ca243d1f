/*
 * Builds a short summary of a CJK portal article from its cleaned text. An explicit summary
 * section wins outright. Otherwise the text passes through the shared line filters, the title and
 * byline strip, and this file's footer and boilerplate filter into an owned body string. The first
 * sentence of each paragraph is taken from that body and topped up with further body sentences.
 * The pieces are owned copies; they are concatenated, checked once more for a leading title or
 * footer sentence, and cut to a byte limit.
 */
#include "summarize/portal_summary.hpp"

#include <algorithm>
#include <array>

#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/portal_article_cleaner.hpp"
#include "summarize/summary_filters.hpp"

namespace zelvo::summarize {
namespace {

using Sentences = std::vector<std::string>;

constexpr std::array<std::string_view, 19> kBoilerplatePhrases = {
    "上一篇", "下一篇",   "相关阅读", "相关文章", "热门文章",   "推荐阅读", "标签",
    "版权",   "免责声明", "转载",     "来源：",   "编辑：",     "作者：",   "收藏",
    "点赞",   "分享",     "评论",     "扫码",     "关注公众号",
};

bool is_sentence_mark(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

// Calls `visit(sentence)` for each sentence of `text` in order; a visitor
// returning false ends the walk.
template <typename Visitor>
void for_each_cjk_sentence(std::string_view text, Visitor visit) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = text::decode_at(text, at);
    at += c.length;
    if (!is_sentence_mark(c.code_point)) continue;
    // A sentence runs up to and including its mark. `start` moves even when the trimmed piece is
    // empty, so white space between two marks yields nothing.
    const std::string_view sentence = text::trim(text.substr(start, at - start));
    start = at;
    if (!sentence.empty() && !visit(sentence)) return;
  }
  const std::string_view rest = text::trim(text.substr(start));
  // The tail after the last mark is visited too; its return value is not needed, since the walk
  // ends anyway.
  if (!rest.empty()) visit(rest);
}

// The sentence without any white space: sentences that differ only in
// spacing or line breaks share it.
std::string comparison_key(std::string_view sentence) {
  // Example: "漏洞 利用。" and "漏洞\n利用。" both give the key "漏洞利用。".
  std::string key;
  for (const std::string_view word : text::split_words(sentence)) key.append(word);
  return key;
}

// The body's lines without empty, footer and boilerplate lines.
std::string clean_body(std::string_view body) {
  std::string out;
  for (const std::string_view raw : split_lines(body)) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || is_portal_footer_line(line) || is_cjk_boilerplate_line(line)) continue;
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return out;
}

// The paragraph up to and including its first sentence mark, else its first
// line; trimmed.
std::string_view lead_piece(std::string_view paragraph) {
  // Stops at the first mark anywhere in the paragraph, even past a line break, so a first sentence
  // may span lines. Only a paragraph without any mark falls back to its first line.
  for (std::size_t at = 0; at < paragraph.size();) {
    const auto c = text::decode_at(paragraph, at);
    at += c.length;
    if (is_sentence_mark(c.code_point)) return text::trim(paragraph.substr(0, at));
  }
  return text::trim(paragraph.substr(0, paragraph.find('\n')));
}

Sentences lead_pieces(std::string_view body, std::size_t max_sentences) {
  Sentences pieces;
  for (const std::string_view paragraph : split_paragraphs(body)) {
    const std::string_view piece = lead_piece(paragraph);
    if (piece.empty()) continue;
    pieces.emplace_back(piece);
    if (pieces.size() >= max_sentences) break;
  }
  return pieces;
}

void top_up(Sentences& pieces, std::string_view body, std::size_t min_sentences) {
  // Lead pieces are not compared with each other. The keys only keep top-up sentences from
  // repeating a piece already listed.
  if (pieces.size() >= min_sentences) return;
  std::vector<std::string> keys;
  for (const std::string& piece : pieces) keys.push_back(comparison_key(piece));
  for_each_cjk_sentence(body, [&](std::string_view sentence) {
    std::string key = comparison_key(sentence);
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      pieces.emplace_back(sentence);
      keys.push_back(std::move(key));
    }
    // Returning false ends the walk once the minimum is reached.
    return pieces.size() < min_sentences;
  });
}

std::string concatenated(const Sentences& sentences, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < sentences.size(); ++i) out += sentences[i];
  return out;
}

// The joined text without its first sentence when that sentence holds the
// title or is a footer line and another sentence follows.
std::string without_title_sentence(std::string joined, std::string_view title) {
  // The joined text is split again, so a piece without a mark merges with the next one. "标题行" and
  // "正文。" join to "标题行正文。", which is one sentence, so nothing is dropped.
  const Sentences sentences = split_cjk_sentences(joined);
  if (sentences.size() < 2) return joined;
  const std::string& first = sentences.front();
  const bool holds_title = !title.empty() && first.find(title) != std::string::npos;
  if (!holds_title && !is_portal_footer_line(first)) return joined;
  return concatenated(sentences, 1);
}

}  // namespace

std::vector<std::string> split_cjk_sentences(std::string_view text) {
  Sentences sentences;
  for_each_cjk_sentence(text, [&](std::string_view sentence) {
    sentences.emplace_back(sentence);
    return true;
  });
  return sentences;
}

bool is_cjk_boilerplate_line(std::string_view line) {
  return contains_any(text::trim(line), kBoilerplatePhrases);
}

std::string summarize_portal_article(std::string_view title, std::string_view text,
                                     const SummaryOptions& options) {
  if (auto explicit_summary = find_explicit_summary(text)) return std::move(*explicit_summary);
  const std::string body = clean_body(strip_title_and_byline(title, filter_summary_lines(text)));
  Sentences pieces = lead_pieces(body, options.max_sentences);
  top_up(pieces, body, options.min_sentences);
  const std::string summary = without_title_sentence(concatenated(pieces), text::trim(title));
  // Trimming follows the cut because the cut can end on white space.
  return std::string(text::trim(text::cut_to_bytes(summary, options.max_chars)));
}

}  // namespace zelvo::summarize
