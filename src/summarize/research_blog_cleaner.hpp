#pragma once
// The extract of a post on the security vendor's vulnerability-research
// blog, read from the post's stored HTML.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// One to three paragraphs of `html`, separated by blank lines, each one line
// with single spaces between words. The page is read as paragraphs
// (page_markup_text with comments removed, then line_paragraphs); those that
// mention cookies, consent, privacy, sign-up or e-mail, start with a label
// and a colon, read as a heading of at most 64 bytes, or repeat an earlier
// one in other letter case go. Past the first 35 % of the n paragraphs left
// (n × 0.35 in single precision, rounded half away from zero), the extract
// starts at the first paragraph of at least 10 words naming a research
// matter (Windows, memory, CVE, exploit, overflow, the blog's team, ...);
// further paragraphs are appended while it is at most 1799 bytes long.
// Without such a paragraph it is the paragraphs at n/2, n/2 + 1 and n/2 + 2
// (those that exist). Empty when no paragraph is left. Pure; never fails.
std::string clean_research_blog_html(std::string_view html);

}  // namespace zelvo::summarize
