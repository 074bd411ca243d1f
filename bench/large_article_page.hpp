/*
 * Builds one article page by appending to Page::html and Page::expected in step, so the expected
 * text always matches the markup built so far. article_page calls add_head, add_article and
 * add_footer in that order with a fixed seed, so each call with the same paragraph count gives the
 * same page. Only article paragraphs and list items reach expected. The head, navigation, share
 * bar, ad scripts, aside and footer go only into html, as furniture the extractor must drop.
 */
#pragma once
// A large generated article page with the usual furniture (head scripts and
// styles, navigation, share bars, a sidebar that repeats a paragraph in
// capitals, inline scripts, footer), built together with the main text
// expected of it. Shared by the benchmarks that read article pages.

#include <random>
#include <string>

namespace zelvo::bench {

// Default paragraph count for add_article and the cached large_article_page.
inline constexpr int kParagraphs = 600;

// Includes accented words, so the text carries multibyte UTF-8 that the extractor must pass
// through unchanged.
inline const char* const kWords[] = {
    "the",       "attackers", "used",     "a",         "new",     "loader",      "to",
    "deliver",   "payloads",  "from",     "servers",   "hosted",  "in",          "several",
    "regions",   "and",       "campaign", "targets",   "finance", "sector",      "analysts",
    "observed",  "beaconing", "over",     "encrypted", "traffic", "while",       "operators",
    "rotated",   "domains",   "every",    "week",      "malware", "dropped",     "decoy",
    "documents", "café",      "résumé",   "naïve",     "stealer", "persistence", "registry",
};

// html is the extractor's input; expected is the exact string it must return.
struct Page {
  std::string html;
  std::string expected;
};

// Each word costs one draw from the generator, so changing count shifts every later draw on the
// page; count 0 gives an empty string.
inline std::string words(std::mt19937& random, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kWords[random() % std::size(kWords)];
  }
  return out;
}

// Joins blocks with a blank line and puts no separator before the first: blocks "A" then "B" give
// "A\n\nB".
inline void add_block(Page& page, const std::string& text) {
  if (!page.expected.empty()) page.expected += "\n\n";
  page.expected += text;
}

inline void add_head(Page& page) {
  page.html +=
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Threat report</title>";
  for (int i = 0; i < 12; ++i) {
    page.html +=
        "<script>window.dataLayer = window.dataLayer || []; function gtag(){dataLayer.push"
        "(arguments);} gtag('js', new Date()); var cfg" +
        std::to_string(i) + " = {a: 1, b: [1, 2, 3]};</script>";
    page.html += "<style>.nav-" + std::to_string(i) +
                 " { color: #333; margin: 0 auto; } .btn:hover { opacity: .8 }</style>";
  }
  page.html += "</head><body><header><nav><ul>";
  for (int i = 0; i < 40; ++i) {
    page.html += "<li><a href=\"/section/" + std::to_string(i) + "\">Section " + std::to_string(i) +
                 "</a></li>";
  }
  page.html += "</ul></nav></header>";
}

inline void add_article(Page& page, std::mt19937& random, int paragraphs = kParagraphs) {
  page.html += "<main><article class=\"post\"><h1>Loader campaign hits the finance sector</h1>";
  page.html += "<div class=\"byline\">By the research desk team today</div>";
  page.html += "<div class=\"share\"><a href=\"#\">Share</a> <a href=\"#\">Tweet</a></div>";
  std::string repeated;
  for (int i = 0; i < paragraphs; ++i) {
    // The markup version wraps "indicator" in a link, wraps second in strong and ends with &nbsp;,
    // yet the expected text is plain: "<p>Part 0 x <a ...>indicator</a>
    // <strong>y</strong>&nbsp;noted.</p>" must come out as "Part 0 x indicator y noted.".
    const std::string first = words(random, 12 + int(random() % 20));
    const std::string second = words(random, 8 + int(random() % 20));
    const std::string text =
        "Part " + std::to_string(i) + " " + first + " indicator " + second + " noted.";
    page.html += "<p>Part " + std::to_string(i) + " " + first + " <a href=\"https://x.example/" +
                 std::to_string(i) + "\">indicator</a> <strong>" + second +
                 "</strong>&nbsp;noted.</p>\n";
    add_block(page, text);
    // With three or fewer paragraphs this stays empty, and the aside gets an empty paragraph.
    if (i == 3) repeated = text;
    // Fires at paragraphs 10, 35, 60 and so on, which is 24 times for 600 paragraphs. Each time it
    // adds an ad script that is kept out of expected, then four list items that are added to it.
    if (i % 25 == 10) {
      page.html += "<div class=\"ad\"><script>\nwindow.adSlot('" + std::to_string(i) +
                   "');\ndocument.write('x');\n</script></div>";
      page.html += "<ul>";
      for (int j = 0; j < 4; ++j) {
        const std::string item = "List point " + std::to_string(i) + "-" + std::to_string(j) +
                                 " describes the observed behaviour " + words(random, 6);
        page.html += "<li>" + item + "</li>";
        add_block(page, item);
      }
      page.html += "</ul>";
    }
  }
  std::string shouted;
  // Uppercases ASCII letters only; the bytes of é, ï and the like fall outside 'a' to 'z' and are
  // copied unchanged.
  for (char c : repeated) shouted += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  page.html += "<aside><p>" + shouted + "</p></aside></article></main>";
}

inline void add_footer(Page& page) {
  page.html += "<footer><div class=\"cookie\">Cookie settings</div><ul>";
  for (int i = 0; i < 30; ++i) page.html += "<li><a href=\"/p\">Privacy</a></li>";
  page.html += "</ul></footer></body></html>";
}

// The page with `paragraphs` paragraphs in its article.
inline Page article_page(int paragraphs) {
  std::mt19937 random(11);
  Page page;
  add_head(page);
  add_article(page, random, paragraphs);
  add_footer(page);
  return page;
}

// Built on the first call and shared by every later caller.
inline const Page& large_article_page() {
  static const Page built = article_page(kParagraphs);
  return built;
}

}  // namespace zelvo::bench
