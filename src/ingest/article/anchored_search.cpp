/*
 * Finds the first match of a pattern by searching only windows cut around each occurrence of an
 * anchor. A window is merged into the pending one while it overlaps it and their joint span stays
 * within max_merged. The pending window is searched only when the next window cannot join it, and
 * the callback returns false once a window holds a match. The window left pending at the end is
 * searched after the walk.
 */
#include "ingest/article/anchored_search.hpp"

#include <algorithm>

#include "common/text/utf8.hpp"

namespace zelvo::ingest {
namespace {

struct Window {
  std::size_t begin = 0;
  std::size_t end = 0;
};

}  // namespace

std::optional<Match> find_around_anchor(const Regex& pattern, const Regex& anchor,
                                        std::string_view text, std::size_t reach_before,
                                        std::size_t reach_after) {
  // Windows of nearby occurrences are merged, up to twice one window's reach,
  // so that dense occurrences do not rescan the same bytes again and again.
  const std::size_t max_merged = 2 * (reach_before + reach_after);
  std::optional<std::size_t> found_start;
  std::optional<Window> pending;
  const auto search = [&](const Window& window) {
    const auto match = pattern.find(text.substr(window.begin, window.end - window.begin));
    if (match) found_start = window.begin + match->start();
    return match.has_value();
  };
  anchor.for_each_match(text, [&](const Match& occurrence) {
    // Start is clamped at 0 and end at text.size() before flooring to a character boundary: an
    // occurrence at bytes 100..116 with reach 1024 both ways in a 500-byte text gives the window
    // 0..500.
    const Window window{
        text::floor_char_boundary(text,
                                  occurrence.start() - std::min(occurrence.start(), reach_before)),
        text::floor_char_boundary(
            text, occurrence.end() + std::min(text.size() - occurrence.end(), reach_after))};
    if (pending && window.begin <= pending->end && window.end - pending->begin <= max_merged) {
      pending->end = window.end;
      return true;
    }
    if (pending && search(*pending)) return false;
    pending = window;
    return true;
  });
  if (!found_start && pending) search(*pending);
  if (!found_start) return std::nullopt;
  // Matching again from found_start on the whole text gives offsets and groups relative to text
  // rather than to the window.
  return pattern.find(text, *found_start);
}

}  // namespace zelvo::ingest
