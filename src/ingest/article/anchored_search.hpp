#pragma once
// Searching hostile pages in linear time with patterns whose every failed
// attempt may rescan a long stretch of the page.

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/regex/regex.hpp"

namespace zelvo::ingest {

// The first match of `pattern` in `text`, looked for only around the
// occurrences of `anchor`, a pattern for a part that every match of
// `pattern` contains: each occurrence is searched in the window from
// `reach_before` bytes before it to `reach_after` bytes after it, and the
// first window that holds a match gives the match as the whole text has it
// at that start. Equal to `pattern.find(text)` for every match that lies
// within the reach of its anchor, and bounded by the window size where a
// plain search could take time quadratic in the page length (long runs of
// tags that every start position rescans). `pattern` must not look outside
// its own match (no anchors, \b or lookaround), so that a match inside a
// window is a match of the whole text.
std::optional<Match> find_around_anchor(const Regex& pattern, const Regex& anchor,
                                        std::string_view text, std::size_t reach_before,
                                        std::size_t reach_after);

}  // namespace zelvo::ingest
