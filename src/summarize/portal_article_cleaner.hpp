#pragma once
// The article body of a Chinese-language security portal's stored page, and
// the line tests that recognise the portal's furniture: navigation bars,
// author cards, follow and share buttons, publication stamps and footer
// menus.
//
// Lines are trimmed (Unicode White_Space); characters are Unicode scalar
// values; every word and marker test is a case-sensitive substring test.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// The body of the article in `text` with title `title` (may be empty):
// non-empty trimmed lines from the start line on, up to (not including) the
// first line holding an end marker ("Copyright", "All Rights Reserved", the
// licence and police registration numbers, page script), without sidebar
// lines, "本文由" bylines and the first line holding the title. The start is
// the line after the second line holding the title (after the only one when
// it stands once; at most the last line); without the title, the first prose
// line of the first 250 (over 27 characters, a CJK share of at least 0.4, a
// fullwidth comma or stop, exclamation, question mark or semicolon, no
// navigation or sidebar line); failing that, or when the start would be the
// first line, the first line that is no navigation line. Lines joined with
// line feeds; possibly empty. Pure; never fails.
std::string clean_portal_article(std::string_view text, std::string_view title);

// A navigation bar: two of the portal's navigation words (each counted once)
// in at most 80 characters, or four at any length.
bool is_portal_nav_line(std::string_view line);

// An empty line, a line of only dates (2024-05-01) and times (10:30,
// 10:30:15), a line of at most 40 characters holding a follow, share, read
// or comment word, or a line of only '-', '.', bullets and middle dots.
bool is_portal_sidebar_line(std::string_view line);

// The portal's name together with "主站", "分类" or "网络安全行业门户", or
// three of the footer menu words (each counted once) in at most 60
// characters.
bool is_portal_footer_line(std::string_view line);

}  // namespace zelvo::summarize
