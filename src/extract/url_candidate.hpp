#pragma once
// Links found in free text: the cleaning of a matched link and the test that
// tells indicator links from page furniture.

#include <string_view>

namespace zelvo::extract {

// The link without the quotes, closing brackets and sentence punctuation that
// cling to its ends ("https://x.example/a)." gives "https://x.example/a"). At
// the end these are taken by Unicode class: closing brackets, quotation marks
// ("”", "»"), other punctuation (".", ";", ":", "!", "?", "…" and full-width
// forms such as "）" and "！"), markdown's "*" and "`", and a possessive
// written with a curly apostrophe ("/payload.php’s"). A closing bracket that
// pairs with one opened inside the link stays ("/wiki/Conficker_(worm)").
std::string_view trim_url_candidate(std::string_view match);

// trim_url_candidate for a match with nothing to take at its start: one that
// begins with its scheme and holds no white space. Only its end is trimmed.
std::string_view trim_url_candidate_end(std::string_view match);

// Whether a cleaned link is worth storing. A bare "http://" or "https://" is
// not. A link that does not parse as a URL is kept as it stands. A parsed
// one is dropped when its host is local or one of the noise hosts (or below
// one), when it is a bare site address (path empty or "/"), or when its path
// points at site assets: theme and asset folders, style sheets, scripts,
// images, fonts, icons and source maps.
bool is_indicator_url(std::string_view value);

}  // namespace zelvo::extract
