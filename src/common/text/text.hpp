#pragma once
// Unicode text helpers on UTF-8 strings (ICU underneath).
//
// "White space" is the Unicode White_Space property (it includes NBSP, NEL,
// the ideographic space and the Unicode line and paragraph separators, but not
// the zero-width space). A word is a maximal run of characters that are not
// white space. Lengths are UTF-8 byte counts unless a name says otherwise.
//
// All functions accept any bytes. Ill-formed UTF-8 sequences read as U+FFFD
// (see common/utf8.hpp), which is not white space and has no case, so such
// bytes stay inside words and are never trimmed away.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/utf8.hpp"

namespace zelvo::text {

// Unicode properties of one code point.
bool is_white_space(char32_t code_point);
bool is_alphabetic(char32_t code_point);
bool is_uppercase(char32_t code_point);
bool is_lowercase(char32_t code_point);
// A number of any kind: general category Nd, Nl or No ("7", "٣", "Ⅷ", "½").
bool is_numeric(char32_t code_point);
// Punctuation that closes or ends rather than joins: closing brackets (Pe),
// quotation marks (Pi, Pf) and other punctuation (Po: full stops, commas,
// colons, exclamation and question marks, the ellipsis, and their full-width
// forms) ("）", "”", "»", "…", "！"; not "-", "_" or "(").
bool is_closing_punctuation(char32_t code_point);
// Whether punctuation `mark` written right after `letter` belongs to the
// word, as Unicode's word rules read it: a letter mark such as the Hebrew
// geresh or the Armenian apostrophe, or the gershayim after a Hebrew letter
// ("ג׳", "צה״"). Sentence punctuation never does.
bool is_word_mark_after(char32_t letter, char32_t mark);
// The opening bracket a closing one pairs with ("(" for ")", "（" for "）"),
// or nothing when `code_point` closes no bracket pair.
std::optional<char32_t> opening_bracket_of(char32_t code_point);
// A variation selector (U+FE00-U+FE0F, U+E0100-U+E01EF): it picks the glyph
// of the character before it and shows as nothing.
bool is_variation_selector(char32_t code_point);
// An invisible character that carries no direction: a zero-width space,
// joiner or non-joiner, the word joiner, the byte-order mark, the soft
// hyphen. Inside a word or a link it only keeps software from breaking or
// linking it.
bool is_invisible_joiner(char32_t code_point);

// `text` without white space at both ends, at the start, at the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The words of `text` in order, and how many there are.
std::vector<std::string_view> split_words(std::string_view text);
std::size_t word_count(std::string_view text);
// The number of words of `text`, counting no further than `limit` (a test
// for "at least `limit` words" that stops reading there).
std::size_t word_count_up_to(std::string_view text, std::size_t limit);

// `text` with each carriage return, alone or before a line feed, written as
// one line feed.
std::string unify_line_breaks(std::string_view text);

// Full Unicode lower-casing (root locale: "İ" becomes "i̇", a final capital
// sigma becomes "ς"). Ill-formed sequences come out as U+FFFD.
std::string to_lower(std::string_view text);
}  // namespace zelvo::text
