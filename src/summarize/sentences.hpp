#pragma once
// Sentence splitting of English prose as it comes out of web pages.
//
// A sentence ends at '.', '!' or '?' unless the mark stands between digits
// (3.5, also across white space), follows one of a few abbreviations ("Mr.",
// "e.g.", "U.S."), or is followed, on the same line, by something other than
// an upper-case letter or a digit. Closing quotes and brackets right after the
// mark stay with the sentence. A line feed between the mark and a lower-case
// word still ends the sentence, as scraped pages break lines at headings and
// list items.
//
// Texts are UTF-8; positions are byte offsets. White space is the Unicode
// White_Space property.

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::summarize {

struct NonSpaceChar {
  std::size_t position = 0;
  char32_t code_point = 0;
};

// The first character at or after byte `start` that is not white space, or
// nothing when only white space follows.
std::optional<NonSpaceChar> next_non_space_char(std::string_view text, std::size_t start);

// The sentences of `text`, in order, each trimmed and never empty. No-break
// spaces become spaces, and zero-width spaces, joiners and byte-order marks
// are removed first; a text that is empty after that has no sentence. A text
// without any sentence end is one sentence.
//
// With `max_count`, only the first `max_count` sentences are returned (the
// same as the first ones of the full split) and the rest of the text is not
// scanned.
std::vector<std::string> split_sentences(
    std::string_view text, std::size_t max_count = std::numeric_limits<std::size_t>::max());

}  // namespace zelvo::summarize
