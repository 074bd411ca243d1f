#pragma once
// The summary of a Chinese-language portal article: the generic summary's
// shape (explicit summary section, lead sentences, top-up, the first
// sentence dropped, a byte cut) with CJK sentence ends, the portal's
// furniture filtered and sentences joined without spaces.

#include <string>
#include <string_view>
#include <vector>

#include "summarize/summarize_text.hpp"

namespace zelvo::summarize {

// The summary of the article with `title` whose cleaned text
// (clean_portal_article) is `text`:
// - the explicit summary section (find_explicit_summary) when there is one;
// - otherwise, on the text without bylines, share lines, debris, a leading
//   title and date (as in summarize_text) and without empty, portal footer
//   and boilerplate lines: the first sentence of each paragraph (its first
//   line when it has no sentence mark) until `max_sentences`, topped up to
//   `min_sentences` with the body's sentences whose text (white space left
//   out) is not in the list yet, joined without separator; when that splits
//   into two or more sentences, the first is left out if it holds the
//   trimmed title or is a portal footer line; cut to `max_chars` bytes at a
//   character boundary and trimmed.
// Possibly empty. Pure; never fails.
std::string summarize_portal_article(std::string_view title, std::string_view text,
                                     const SummaryOptions& options);

// The sentences of `text`: every '.', '!', '?', '。', '！' and '？' ends one
// (decimal points too). Each trimmed; never empty.
std::vector<std::string> split_cjk_sentences(std::string_view text);

// Whether the trimmed `line` holds one of the portal's boilerplate phrases
// ("上一篇", "相关阅读", "版权", "作者：", "分享", "评论", ...).
bool is_cjk_boilerplate_line(std::string_view line);

}  // namespace zelvo::summarize
