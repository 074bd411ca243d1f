#pragma once
// The pre-cleaner of the cyber-security news site's stored pages: what
// summarize-one applies to such an item's text before it picks the route.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// `text` without the site's furniture:
// - everything from the first "More Like This", "Top Stories", "Related
//   Stories" or "Read More" (letter case as written) on;
// - lines of one to four capitalised words (names, section headings), "By"
//   lines, the author line that follows the first "By" line and lines that
//   repeat the author's name at least twice, share-button lines (Facebook,
//   LinkedIn, Twitter, Copy link), and lines of at most three words without
//   any upper-case letter;
// - empty lines, and a kept line equal to the kept line before it.
// Kept lines are trimmed and joined with single line feeds. Pure; never fails.
std::string clean_news_page(std::string_view text);

}  // namespace zelvo::summarize
