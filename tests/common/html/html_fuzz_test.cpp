// Generated tag soups through the whole layer: parse, walk, texts and
// selectors. Run under the sanitizers, any memory fault in the parser or the
// layer shows; the checks hold the tree within the parse limits.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/html/html.hpp"
#include "common/html/side_text.hpp"

namespace zelvo::html {
namespace {

// Pieces of markup the tree builder treats in special ways: tables and their
// parts, templates, foreign content and its integration points, formatting
// elements, raw text, forms, lists, and broken bytes.
const std::vector<std::string>& soup_pieces() {
  // The list is built once, on the first call, and returned by reference. Soups pick pieces by
  // random() % size, so adding, removing or moving a piece changes which page every seed yields.
  static const std::vector<std::string> pieces = {"<div>",
                                                  "</div>",
                                                  "<p>",
                                                  "</p>",
                                                  "<b>",
                                                  "</b>",
                                                  "<b x=1>",
                                                  "<i>",
                                                  "</i>",
                                                  "<a>",
                                                  "</a>",
                                                  "<a href=x>",
                                                  "<font color=r>",
                                                  "<nobr>",
                                                  "<u>",
                                                  "<s>",
                                                  "<code>",
                                                  "<table>",
                                                  "</table>",
                                                  "<tr>",
                                                  "</tr>",
                                                  "<td>",
                                                  "</td>",
                                                  "<th>",
                                                  "<tbody>",
                                                  "<thead>",
                                                  "<caption>",
                                                  "</caption>",
                                                  "<col>",
                                                  "<colgroup>",
                                                  "<select>",
                                                  "</select>",
                                                  "<option>",
                                                  "<optgroup>",
                                                  "<form>",
                                                  "</form>",
                                                  "<li>",
                                                  "<ul>",
                                                  "</ul>",
                                                  "<dd>",
                                                  "<dl>",
                                                  "<svg>",
                                                  "</svg>",
                                                  "<math>",
                                                  "</math>",
                                                  "<g>",
                                                  "</g>",
                                                  "<x/>",
                                                  "<desc>",
                                                  "<foreignObject>",
                                                  "<mi>",
                                                  "<mtext>",
                                                  "<mglyph>",
                                                  "<annotation-xml encoding=text/html>",
                                                  "<![CDATA[",
                                                  "]]>",
                                                  "<!--",
                                                  "-->",
                                                  "<!x>",
                                                  "<?x>",
                                                  "<script>",
                                                  "</script>",
                                                  "<style>",
                                                  "</style>",
                                                  "<textarea>",
                                                  "</textarea>",
                                                  "<title>",
                                                  "<template>",
                                                  "</template>",
                                                  "<button>",
                                                  "</button>",
                                                  "<object>",
                                                  "</object>",
                                                  "<h1>",
                                                  "</h1>",
                                                  "<span>",
                                                  "</span>",
                                                  "<x-y>",
                                                  "</x-y>",
                                                  "<body>",
                                                  "</body>",
                                                  "<html>",
                                                  "</html>",
                                                  "<head>",
                                                  "<br>",
                                                  "</br>",
                                                  "<img>",
                                                  "<image>",
                                                  "<hr>",
                                                  "<input>",
                                                  "<input type=hidden>",
                                                  "<plaintext>",
                                                  "<xmp>",
                                                  "<iframe>",
                                                  "<noscript>",
                                                  "<noframes>",
                                                  "<frameset>",
                                                  "<frame>",
                                                  "<marquee>",
                                                  "<ruby>",
                                                  "<rb>",
                                                  "<rt>",
                                                  "<rp>",
                                                  "<pre>",
                                                  "<code>",
                                                  "<br>",
                                                  "<wbr>",
                                                  "&shy;",
                                                  "\u200B",
                                                  "<listing>",
                                                  "<isindex>",
                                                  "<keygen>",
                                                  "<menu>",
                                                  "<path/>",
                                                  "<svg/>",
                                                  "<td/>",
                                                  "<p/>",
                                                  "text",
                                                  " ",
                                                  "\n",
                                                  "&amp;",
                                                  "&lt;",
                                                  "&#0;",
                                                  "&#x110000;",
                                                  "&nosuchentity;",
                                                  "<",
                                                  "</",
                                                  "<a b='1' c=\"2\" d>",
                                                  "<p a a a=1>",
                                                  "<div class='x y' id=z>",
                                                  std::string(1, '\0'),
                                                  "\xff",
                                                  "\xc3",
                                                  "\xe2\x82",
                                                  "\xed\xa0\x80",
                                                  "\xf4\x90\x80\x80",
                                                  "\xef\xbb\xbf",
                                                  "\r\n",
                                                  "\r"};
  return pieces;
}

// A page of repeated random cycles of pieces, with random pieces between.
std::string tag_soup(unsigned seed, std::size_t bytes) {
  const auto& pieces = soup_pieces();
  // The seed alone fixes the page, since std::mt19937 gives the same sequence on every platform,
  // so the seed that SCOPED_TRACE names for a failure rebuilds the same soup.
  std::mt19937 random(seed);
  std::string cycle;
  // The cycle holds 1 to 8 pieces (1 + a value from 0 to 7). An unclosed start tag in it opens
  // again on each repeat, which pushes the tree toward the limits.
  for (unsigned n = 1 + random() % 8; n > 0; --n) cycle += pieces[random() % pieces.size()];
  std::string html;
  // The page grows until it reaches at least `bytes` and can overshoot by one cycle plus one
  // piece: with bytes 200 and a 30-byte cycle and no extras, it ends at 210.
  while (html.size() < bytes) {
    html += cycle;
    // About one repeat in four gets an extra random piece, so the parser meets the cycle in
    // changing states and not in one fixed rhythm.
    if (random() % 4 == 0) html += pieces[random() % pieces.size()];
  }
  return html;
}

// Counts the steps up through parent() until it yields nothing: an element with no parent gets 0,
// and each ancestor above it adds 1.
std::size_t depth_of(Element element) {
  std::size_t depth = 0;
  for (auto parent = element.parent(); parent; parent = parent->parent()) ++depth;
  return depth;
}

const std::vector<Selector>& soup_selectors() {
  // Built once and shared by every soup. The set covers selector lists, descendant chains, chains
  // that cross into SVG, attribute presence, the universal selector and an id with a class.
  static const std::vector<Selector> selectors = {
      Selector("div p, li, td"), Selector("table .x"), Selector("[href]"),
      Selector("svg desc div"),  Selector("*"),        Selector("#z.y"),
      Selector("body b i")};
  return selectors;
}

// The tree stays within the limits: depth and element count. Formatting
// elements the parser re-opens may add up to 32 open elements, a raw-text
// element one; and the tree can be up to twice as deep as the stack of open
// elements, since the parser takes some elements off the stack and leaves
// them in the tree above open ones (a form closed inside a division, a
// formatting element the adoption agency moves).
void check_soup(const std::string& html, const ParseLimits& limits) {
  // The limits come from the caller: the small ones for even seeds and the defaults for odd ones.
  const Document document = Document::parse(html, limits);
  const Element root = document.root();
  // The test requires an html root for any soup, even one with no html tag or one where the html
  // tag comes late.
  EXPECT_EQ(root.local_name(), "html");
  std::size_t elements = 0;
  std::size_t deepest = 0;
  // Counts every element below the root and measures its depth by climbing to the top, so the cost
  // is the element count times the depth, held down by the limits.
  for (const Element element : root.descendants()) {
    ++elements;
    deepest = std::max(deepest, depth_of(element));
    // Every element must have a name. The attribute and class reads that follow are there only to
    // touch attribute storage under the sanitizers; their results are ignored.
    EXPECT_FALSE(element.local_name().empty());
    (void)element.attribute("class");
    (void)element.has_class("x");
  }
  // With the small limits this is 2 * (24 + 2 + 32 + 1) = 118 levels. It adds the depth limit, 2,
  // the 32 re-opened formatting elements and the one raw-text element, then doubles the sum as the
  // note above explains.
  EXPECT_LE(deepest, 2 * (limits.max_depth + 2 + 32 + 1));
  // The count may pass max_elements only by the 32 re-opened formatting elements, so with the
  // small limits it may reach 3032.
  EXPECT_LE(elements, limits.max_elements + 32);
  // Text nodes are joined with single spaces and page code is skipped. The bound lets the text
  // grow past the input, from the separators among others, but catches runaway growth: a 200-byte
  // page may give at most 816 bytes.
  const std::string text = root.text(" ", TextFilter::skip_page_code);
  EXPECT_LE(text.size(), 4 * html.size() + 16);
  // A walk leaves every element it enters, in the reverse order, and meets
  // the same text nodes as a text walk.
  class Balance : public NodeVisitor {
   public:
    // Records each text the walk reports, in order, for comparison with text_nodes under the same
    // filter.
    void text(std::string_view text) override { texts.push_back(text); }
    // Pushes every element entered and returns true for every one of them, so the pairing check
    // sees everything the walk enters.
    bool enter(Element element) override {
      open.push_back(element);
      return true;
    }
    // A leave with nothing open, or for an element other than the last one entered, means enter
    // and leave calls don't pair up. The early return keeps back() and pop_back() off an empty
    // vector once the failure is recorded.
    void leave(Element element) override {
      EXPECT_FALSE(open.empty());
      if (open.empty()) return;
      EXPECT_TRUE(open.back() == element);
      open.pop_back();
    }
    std::vector<Element> open;
    std::vector<std::string_view> texts;
  } balance;
  // Uses the same skip_page_code filter as the text call, so the walk and text_nodes should skip
  // the same page code.
  root.walk(balance, TextFilter::skip_page_code);
  // Every element entered must have been left by the end of the walk.
  EXPECT_TRUE(balance.open.empty());
  EXPECT_EQ(balance.texts, root.text_nodes(TextFilter::skip_page_code));
  (void)side_text(root);
  // Each selector runs against the whole document and its matches are thrown away, like the
  // side_text result; only a run that finishes without a memory fault is asked for.
  for (const Selector& selector : soup_selectors()) (void)select_all(document, selector);
}

TEST(HtmlFuzz, RandomTagSoupsParseWithinTheLimits) {
  // Small limits on even seeds make the parser reach them often; odd seeds run with the default
  // ParseLimits.
  ParseLimits small;
  small.max_depth = 24;
  small.max_elements = 3000;
  // There are 3000 seeds, each a different soup, and each is held to the same checks.
  for (unsigned seed = 1; seed <= 3000; ++seed) {
    SCOPED_TRACE(seed);
    // The target size is 200 + seed % 3000: seed 1 asks for 201 bytes, seed 2999 for 3199, and
    // seed 3000 wraps back to 200.
    const std::string html = tag_soup(seed, 200 + seed % 3000);
    check_soup(html, seed % 2 == 0 ? small : ParseLimits{});
  }
}

// The parser keeps no state between documents: threads parsing at once get
// the trees one thread alone gets.
TEST(HtmlFuzz, ThreadsParseIndependently) {
  std::vector<std::string> pages;
  std::vector<std::string> texts;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    pages.push_back(tag_soup(seed, 2000));
    // The reference texts come from single-threaded parses made before any thread starts. They are
    // joined with "|", so text-node boundaries count in the comparison and not only the
    // characters.
    texts.push_back(Document::parse(pages.back()).root().text("|"));
  }
  // The counter is atomic because four threads bump it at once, over 4 threads × 3 rounds × 40
  // pages = 480 parses.
  std::atomic<int> differences{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Every thread captures pages and texts by reference and only reads them; each one repeats the
    // full set of pages three times, so parses overlap across threads.
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
          if (Document::parse(pages[i]).root().text("|") != texts[i]) ++differences;
        }
      }
    });
  }
  // All threads are joined before differences is read, so every parse has been counted.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace zelvo::html
