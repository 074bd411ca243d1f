#pragma once
// Line and paragraph helpers shared by the page cleaners.

#include <span>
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
// one space, trimmed again. (Over a whole text, line feeds stay.)
std::string normalize_line(std::string_view line);

// A test for lines of page furniture.
using LineTest = bool (*)(std::string_view line);

// What becomes of a line that a LineTest accepts.
enum class DroppedLine {
  EndsParagraph,  // it reads as an empty line
  Vanishes,       // the lines around it join as if adjacent
};

// The paragraphs of `text`: its lines normalised (normalize_line), the
// non-empty ones that `drop` (when given) accepts treated as `dropped` says,
// and consecutive non-empty lines joined with single spaces.
std::vector<std::string> line_paragraphs(std::string_view text, LineTest drop = nullptr,
                                         DroppedLine dropped = DroppedLine::EndsParagraph);

// The last of the paragraphs with the most alphabetic characters. Requires a
// paragraph.
const std::string& most_alphabetic_paragraph(const std::vector<std::string>& paragraphs);

// Marker lists: how many of `needles` occur in `text` (each counted once),
// whether any occurs, whether `text` begins with any.
std::size_t count_present(std::string_view text, std::span<const std::string_view> needles);
bool contains_any(std::string_view text, std::span<const std::string_view> needles);
bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes);

// Whether `text` names cookies, consent, privacy, GDPR or preferences as
// whole words, in any letter case.
bool mentions_consent(std::string_view text);

// Whether `text` is exactly a numeric date of four ASCII digits, '-', two
// digits, '-', two digits (the values are not checked).
bool is_numeric_date(std::string_view text);

// The number of characters with the Unicode Alphabetic property.
std::size_t count_alpha_chars(std::string_view text);

}  // namespace zelvo
