#pragma once
// The first prose paragraph of a page from the detection-content vendor's
// site, read from its stored text, whose pages bring styling and template
// code, structured-data blocks, consent notices and marketing menus along.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// The first paragraph of `text` (lines trimmed, no-break spaces read as
// spaces, consecutive non-empty lines joined with single spaces) that has at
// least 20 words, holds none of the site's code markers, no consent word
// (cookie, consent, privacy, GDPR, preferences) and no marketing menu phrase,
// at most 5 semicolons, 3 curly braces and 3 '"' + ':' pairs, and a full stop
// followed by a space; cut to 2000 bytes at a character boundary. Without
// one: the whole text trimmed, cut the same way. Pure; never fails.
std::string clean_detection_content_page(std::string_view text);

}  // namespace zelvo::summarize
