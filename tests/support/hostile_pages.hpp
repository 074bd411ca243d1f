#pragma once
// Hostile article pages: very large, unclosed, deeply nested or broken input
// that every extractor must end on with a result, never a crash or a hang.
// Shared by the hostile-page tests and the HTML engine benchmark.

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::test {

struct HostilePage {
  std::string name;
  std::string html;
};

inline std::string repeat_piece(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The first page is an ordinary one, only large: 48,000 copies of `kHostileProse`.
inline constexpr std::string_view kHostileProse =
    "<p>The actor moved laterally with stolen credentials and dumped the domain database.</p>\n";
inline constexpr std::size_t kHostileProseCopies = 48'000;

inline std::vector<HostilePage> hostile_pages() {
  const auto rep = repeat_piece;
  return {
      {"four megabytes of paragraphs",
       "<html><body>" + rep(kHostileProse, kHostileProseCopies) + "</body></html>"},
      {"unclosed paragraphs", rep("<p>open paragraph ", 100'000)},
      {"unclosed scripts", rep("<script>var a = 1;", 100'000)},
      {"unclosed comments and headings",
       rep("<!-- <h2>Executive Summary <h3 <meta property='og:title' content='x", 30'000)},
      {"nested divs", rep("<div>", 200'000) + "Executive Summary" + rep("</div>", 3)},
      {"section mode over a huge section",
       "<h2>Executive Summary</h2>" + rep("<div>line of text\n", 100'000)},
      {"invalid UTF-8", rep(std::string("<p>\xff\xfe broken \xc3 bytes</p>"), 50'000)},
      {"one huge tag", "<p " + std::string(3'000'000, 'a')},
      // Every heading start would rescan the tags after it.
      {"heading tags", rep("<h2>", 300'000) + "Executive Summary"},
      {"headings with the words", rep(rep("<h3>", 500) + "Executive Summary<b>", 1'000)},
      // Every meta start would rescan the rest of the page for its ">".
      {"unclosed meta tags",
       rep("<meta property='og:title' name='author' property=\"article:published_time\" ", 40'000)},
  };
}

}  // namespace zelvo::test
