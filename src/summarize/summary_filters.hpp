#pragma once
// Text steps of the extractive summaries: an article's own summary section,
// the removal of bylines, share-button lines and punctuation debris, of a
// leading copy of the title, a leading byline and a leading date line, and
// paragraph splitting.
//
// Texts are UTF-8 and lengths are byte counts; a cut at a byte limit moves
// back to the previous character boundary. White space and trimming follow the
// Unicode White_Space property. Every function is pure and never fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::summarize {

// The article's own summary: the first line whose text (after its leading
// white space, ASCII letters compared without case) begins with "executive
// summary", "summary", "overview", "highlights", "key findings", "key
// takeaways", "key points", "at a glance" or "in brief" is the heading line
// (a prefix test: "Summarized" counts). The section is what follows the
// heading word, across line ends, without leading white space, ':', '-', en
// and em dashes, with every white-space run written as one space, up to and
// including the first '.'. Nothing when that is empty, shorter than 30 bytes
// without ending in '.', or (after a cut to 1000 bytes) under five words; a
// later heading line is never tried. The result holds no white space at its
// ends.
std::optional<std::string> find_explicit_summary(std::string_view text);

// `text` without its byline lines ("By Jane Doe"), short lines (at most 39
// bytes) naming a share button or social site, lines shorter than 6 bytes and
// lines of only punctuation and white space (at most 40 characters). Lines are
// trimmed; kept lines are joined by one line feed, or by a blank line when
// empty lines stood between them. Dropped lines leave no trace. Trimmed.
std::string filter_summary_lines(std::string_view text);

// The trimmed `text` without a leading copy of the trimmed `title` (letter
// case ignored, the white space after it removed too), then without a leading
// byline ("By Jane Doe -", "Written by ...") and a leading numeric date line
// ("12/05/2024 – in Research"), and without leading white space.
std::string strip_title_and_byline(std::string_view title, std::string_view text);

// The pieces of `text` between "\n\n", trimmed, empty ones left out.
std::vector<std::string_view> split_paragraphs(std::string_view text);

}  // namespace zelvo::summarize
