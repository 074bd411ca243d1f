#pragma once
// Line and paragraph helpers shared by the page cleaners.

#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

// `text` with every occurrence of `from` (not empty) replaced by `to`.
std::string replace_literal(std::string_view text, std::string_view from, std::string_view to);

// `html` with each of the block tags "</p>", "</div>", "</li>", "</section>",
// "<br>", "<br/>", "<br />", "</h1>", "</h2>", "</h3>", "</h4>", "<p>",
// "<div>" and "<section>" replaced by a blank line ("\n\n"), in that order and
// written exactly so (other letter cases and tags with attributes stay).
std::string break_block_tags(std::string_view html);

// The lines of `text`: split at line feeds, a carriage return just before a
// line feed dropped; a last line without a line feed counts, an empty text
// after the last line feed does not.
std::vector<std::string_view> split_lines(std::string_view text);

// Consecutive non-empty lines joined with one space; an empty line ends the
// paragraph being built, and the one still open at the end counts.
std::vector<std::string> group_paragraphs(const std::vector<std::string>& lines);

// One line trimmed, each run of spaces, tabs and carriage returns replaced by
// one space, trimmed again.
std::string normalize_line(std::string_view line);

// The number of characters with the Unicode Alphabetic property.
std::size_t count_alpha_chars(std::string_view text);

}  // namespace zelvo
