#pragma once
// The readable main text of an article page, read from its HTML with regular
// expressions alone: headings and paragraphs as plain text, blocks separated
// by blank lines.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {
class Regex;
}  // namespace zelvo

namespace zelvo::ingest {

// The page's main text, or "" when nothing usable was found.
//
// A page with an Executive Summary heading (h1-h4) is read in section mode:
// only the section up to the next h2/h3 heading counts, and the result is
// its first prose paragraph (with the next prose paragraph appended when the
// first is shorter than 240 bytes), at most 1500 bytes. Any other page is
// read in page mode: its h2 and h3 headings and its paragraphs in page order,
// falling back to the whole page's text; fewer than 120 alphabetic
// characters give "".
std::string extract_main_text(std::string_view html);

// True when the text has 12 or more words or a ".", has an alphabetic
// character, and at least a quarter of its alphabetic characters are
// lowercase letters.
bool is_prose_paragraph(std::string_view paragraph);

// The line trimmed, each run of horizontal white space (space, tab, vertical
// tab, form feed, carriage return) made one space, trimmed again.
std::string normalize_section_line(std::string_view line);

// The paragraph trimmed, or nothing when that is empty or matches `noise` or
// `related_products`.
std::optional<std::string> keep_content_line(std::string_view paragraph, const Regex& noise,
                                             const Regex& related_products);

}  // namespace zelvo::ingest
