#pragma once
// The key prose of a threat-research article, read from its stored text (a
// page's text with furniture, navigation, teasers and script pieces still in
// it), and the test that tells page script from prose in a summary.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::summarize {

// The key points of the article in `text`: the first qualifying paragraph
// after an "Executive Summary" or "The takeaway" heading paragraph (with the
// next one when it qualifies too and the first is under 300 bytes), else
// after the first paragraph naming either phrase, else the first run of
// qualifying paragraphs from the start, joined with spaces until the run
// reaches 300 bytes. Paragraphs are split at blank lines, or at line feeds
// when there are fewer than four; script and page markers start lines of
// their own first. A qualifying paragraph has at least 12 words and is no
// heading, label, list item, boilerplate, code or navigation text. Nothing
// when no paragraph qualifies. Pure; never fails.
std::optional<std::string> extract_research_key_points(std::string_view text);

// Whether `line` (lower-cased) contains a subscription, consent, navigation
// or player phrase such as "subscribe", "related articles", "back to top" or
// "volume", or begins with "share on", "share ", "related posts" or "read
// also".
bool is_boilerplate_phrase_line(std::string_view line);

// Whether `summary` (trimmed, lower-cased) contains at least two different
// markers of page script or page configuration ("jquery", "window.",
// "ajax_url", "webdata.", ...).
bool is_script_noise_summary(std::string_view summary);

}  // namespace zelvo::summarize
