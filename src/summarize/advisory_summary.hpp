#pragma once
// The summary of a page from the government cyber-security agency's site
// (advisories, alerts, news releases), made straight from its stored text.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// The summary of the advisory page in `text`: from the line after the first
// line naming a release ("released", "release date", "related topics";
// without one, from the second line) up to the agency's closing furniture
// (key recommendations, the about-the-agency block, privacy and notification
// notices, "tags"), lines before the first sentence mark or "today" /
// "washington" lead line and "read guidance" lines left out, the body
// paragraphs (ended by empty lines) joined with spaces until they hold more
// than three sentence ends, cut after the sixth. A sentence end is '!', '?'
// or a '.' followed by a space, a line feed or the end, but not the one
// closing "U.S.". Without a body paragraph, the whole text trimmed. Pure;
// never fails.
std::string summarize_advisory_page(std::string_view text);

}  // namespace zelvo::summarize
