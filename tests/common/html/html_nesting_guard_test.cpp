/*
 * Tests guard_html_nesting, which rewrites HTML text before gumbo sees it, and GumboArena, which
 * runs a gumbo parse within a memory budget and reports each outcome as a ParseFailure value. The
 * guard tests parse GuardedHtml::text with plain gumbo and measure the tree with gumbo_tree_depth,
 * so they check the guard alone, without the layer above it. The arena tests check that
 * parser_aborted and over_budget both leave the arena able to parse again, also with several
 * threads at once, and that a parse over budget leaves allocated_bytes at zero. Several tests end
 * with Document::parse to show that the whole layer keeps the text after a hostile page.
 */
#include "common/html/detail/html_nesting_guard.hpp"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/html/detail/gumbo_arena.hpp"
#include "common/html/html.hpp"

namespace zelvo::html {
namespace {

// The depth of the tree gumbo builds for `html`, template contents included.
std::size_t gumbo_tree_depth(const std::string& html) {
  // Starts from gumbo's default options and sets max_errors to 0, so no parse errors are recorded;
  // only the shape of the tree is read here.
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  std::size_t deepest = 0;
  // The walk is iterative, with an explicit stack of (node, depth) pairs, so measuring a tree from
  // an unguarded page can't overflow the call stack of the test itself; the root counts as depth
  // 0.
  std::vector<std::pair<const GumboNode*, std::size_t>> pending{{output->root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    // Only element and template nodes carry v.element.children; reading that union member for text
    // or comment nodes would read the wrong member, so those count as leaves.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
  }
  // The output is freed with the same options it was parsed with, after the depth has been taken.
  gumbo_destroy_output(&options, output);
  return deepest;
}

// For example, repeat("<div>", 3) gives "<div><div><div>", and a count of zero or less gives an
// empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The depth limit every guard test uses unless it sets its own.
constexpr std::size_t kDepth = 16;

// What gumbo builds from the guarded text stays within about twice the depth
// limit (an element removed from the middle of the stack, like a form, keeps
// its place in the tree).
void expect_shallow(const std::string& html) {
  // Only the depth varies across these tests; the second limit stays at one million.
  const GuardedHtml guarded = guard_html_nesting(html, {kDepth, 1'000'000});
  // With kDepth 16 the bound is 2 * 16 + 4 = 36 levels of gumbo's own tree, measured on the
  // guarded text, not on the input.
  EXPECT_LE(gumbo_tree_depth(guarded.text), 2 * kDepth + 4) << html.substr(0, 200);
}

// Each of these, repeated, nests without bound in the parser: tags it closes
// only in some contexts, formatting elements it re-opens, foreign content,
// selects, tables, forms and templates.
TEST(NestingGuard, HostilePatternsStayShallow) {
  // These are the same cycles the Document-level hostile markup test uses, here checked straight
  // against gumbo.
  const std::vector<std::string> cycles = {"<div>",
                                           "<div></x>",
                                           "<div/>",
                                           "<my-tag>",
                                           "<div><object></div>",
                                           "<form><div></form>",
                                           "<div><select></div><select>",
                                           "<p><b x=1></p><p>x</p>",
                                           "<table><td>",
                                           "<span><table><tr><td><span>",
                                           "<table><caption><div>",
                                           "<b><div>",
                                           "<a><div>",
                                           "<a x=2><s>",
                                           "<i><b><u>",
                                           "<button><code>",
                                           "<nobr><div>",
                                           "<x><b></b><y><b>",
                                           "<input><colgroup><tr><b x=1><nobr>",
                                           "<small><tbody><a x=1><strong>",
                                           "<optgroup><a x=2><b x=2><td>",
                                           "<b x=1><img><button>",
                                           "<li><ul>",
                                           "<dd><dl>",
                                           "<select><div><option>",
                                           "<svg><x/><div/>",
                                           "<svg><desc><svg><desc>",
                                           "<svg><tfoot><image>",
                                           "<math></g><x/>",
                                           "<font color=red><svg><g>",
                                           "<col></p x></span><svg></rect>",
                                           "<math><annotation-xml encoding=\"text&#47;html\"><x/>",
                                           "<template><rt><a x=2>",
                                           "<template><col><iframe><template><rt>",
                                           "<isindex><i>",
                                           "<frameset><div>",
                                           "<ruby><dd><rtc>",
                                           "</noscript><noscript><p/><menu><zz></font><source>",
                                           "<audio><svg><desc><x/><menuitem><svg></g ><audio><x/>",
                                           "<span><<details><strong>text",
                                           "<template><q><td/>"};
  // Each cycle holds at least one start tag, so 500 repeats give at least 500 start tags against a
  // 36-level bound; the guard has to drop most of those that would nest.
  for (const std::string& cycle : cycles) expect_shallow(repeat(cycle, 500));
}

// The guard reads raw text, comments and CDATA the way the parser does; if it
// read past where the parser stops, the divs after it would go unguarded.
TEST(NestingGuard, FindsWhereRawTextCommentsAndCdataEnd) {
  const std::vector<std::string> openers = {
      "<script>a</script>",
      "<script><!--<script></script>x</script>",
      "<script><!--->x</script>",
      "<script><!---->x</script>",
      "<script><!--<script>-->x</script>",
      "<script><!-- <script> </script> --> </script>",
      "<script></script ><script></SCRIPT/>",
      "<style></stylex></style>",
      "<textarea><div></textarea>",
      "<title></title >",
      "<xmp></xmp>",
      "<!-->",
      "<!--->",
      "<!-- -- --!>",
      "<!-- --->",
      "<!x>",
      "<?x>",
      "</ x>",
      "</>",
      "<a title='>'>",
      "<a title=\">\" b=c>",
      "<a b=c/>",
      "<![CDATA[ <p> ]]>",
      "<svg><![CDATA[ </svg> ]]></svg>",
      "<svg><style></svg>",
      "<math><mi><style></style></math>",
      "<noscript><div></noscript>",
  };
  // The 100 divs after the opener are well past the 36-level bound, so a guard that missed where
  // the opener ends and let them through fails here.
  for (const std::string& opener : openers) expect_shallow(opener + repeat("<div>", 100));
}

// Elements that gumbo 0.10.1 cannot handle inside SVG or MathML in a table or
// select: its assertions abort the parse (the process, without the trap in
// GumboArena). The guard keeps them from the parser.
TEST(NestingGuard, NeutralisesInputsThatAbortTheParser) {
  // Each page must trip the unguarded parse and must not trip it after the guard.
  const std::vector<std::string> pages = {
      "<table><svg><select><desc><select></table>",
      "<table><math><select><mi><select></table>",
      "<table><svg><td><desc><select></table>",
      "<table><svg><select><foreignObject><select></table>",
      "<table><svg><select><title><select><td>",
      "<table><select><col><select><svg><select><desc><select><table>",
      "<table><template><select></template><svg><select><title><select/><table>",
      "<table><svg><desc><![CDATA[x]]>text",
      "<table><math><mi><![CDATA[<g/>]]>]]>",
      "<table><nobr><object><col><math></nobr><select><mtext><select></table>",
      "<template><td/><select><table><svg><select><desc><select/><tr>",
      "<table><svg><desc><form></desc><select><desc><select/></table>",
      "<template><html><col><table><td><svg><select><title><table><table>",
      "<template><table></template><b><table><svg></b><select><foreignObject><select/><td>",
  };
  for (const std::string& page : pages) {
    // The budget is 64 << 20 bytes, 64 MiB, far more than these short pages need, so a failure
    // here comes from an abort and not from the budget.
    GumboArena arena(64 << 20);
    // The unguarded page has to report parser_aborted; this shows the page still trips the parser,
    // which gives the guarded check below its meaning.
    EXPECT_EQ(arena.parse(page).failure, ParseFailure::parser_aborted) << page;
    // The depth of 256 is far above these short pages' nesting, so the parse below succeeds
    // because of what the guard changes and not because it cuts depth.
    const GuardedHtml guarded = guard_html_nesting(page, {256, 1'000'000});
    EXPECT_EQ(arena.parse(guarded.text).failure, ParseFailure::none) << page;
    // Through the whole layer, the closing template and the paragraph appended after the page must
    // survive, so the parse recovers and keeps "after".
    const Document document = Document::parse(page + "</template><p>after</p>");
    EXPECT_NE(document.root().text("").find("after"), std::string::npos) << page;
  }
}

TEST(GumboArena, CatchesOnlyTheParsersOwnAssertionFailures) {
  GumboArena arena(64 << 20);
  // A page that trips a parser assertion reports parser_aborted inside the arena instead of ending
  // the process.
  EXPECT_EQ(arena.parse("<table><svg><td><desc><select></table>").failure,
            ParseFailure::parser_aborted);
  // The same arena, right after a caught abort, parses an ordinary page with no failure.
  EXPECT_EQ(arena.parse("<p>fine</p>").failure, ParseFailure::none);
  // A plain abort outside any arena parse still ends the process, checked as a death test, so the
  // trap holds only while the arena is parsing.
  EXPECT_DEATH(std::abort(), "");
}

TEST(GumboArena, ThreadsParseAndRecoverIndependently) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // Each thread has its own 16 MiB arena; only the atomic failure count is shared.
    threads.emplace_back([&failures, t] {
      GumboArena arena(16 << 20);
      for (int i = 0; i < 50; ++i) {
        // The mix alternates with (i + t) % 2: thread 0 trips the parser on even i and thread 1 on
        // odd i, so some threads abort while others parse cleanly at the same time.
        const bool crash = (i + t) % 2 == 0;
        const auto parsed = arena.parse(crash ? "<table><svg><td><desc><select></table>" : "<p>x");
        if (parsed.failure != (crash ? ParseFailure::parser_aborted : ParseFailure::none))
          ++failures;
        // release_all runs after every parse, aborted or not, before the next one; the Document
        // parse that follows checks that aborts in arenas leave the ordinary parser working in
        // every thread.
        arena.release_all();
        if (Document::parse("<ul><li>a<li>b</ul>").root().text("") != "ab") ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

TEST(GumboArena, GivesUpPastTheMemoryBudget) {
  // The budget is 1 << 20 bytes, 1 MiB, against 800,000 bytes of input ("<p>x</p>" is 8 bytes,
  // repeated 100,000 times), whose tree must run past it.
  GumboArena arena(1 << 20);
  EXPECT_EQ(arena.parse(repeat("<p>x</p>", 100'000)).failure, ParseFailure::over_budget);
  // Once it gives up, the arena holds no bytes, so the failed parse takes nothing from the budget
  // of the next one.
  EXPECT_EQ(arena.allocated_bytes(), 0u);
  // A small page then fits the same 1 MiB budget again.
  EXPECT_EQ(arena.parse("<p>x</p>").failure, ParseFailure::none);
}

// Markers left by objects that a column group closed never leave the list of
// active formatting elements, which the parser scans for every formatting
// element and text: quadratic without a cap.
TEST(NestingGuard, KeepsTheFormattingListShort) {
  // There are 5000 repeats and each has four start tags, so the input holds 20,000 start tags, and
  // the guard must drop more than 4000 of them.
  const GuardedHtml guarded =
      guard_html_nesting(repeat("<table><object><col><b>x", 5000), {kDepth, 1'000'000});
  EXPECT_GT(guarded.dropped_start_tags, 4000u);
  GumboArena arena(64 << 20);
  // The guarded text must then parse in 64 MiB with neither an abort nor an over-budget failure.
  EXPECT_EQ(arena.parse(guarded.text).failure, ParseFailure::none);
}

TEST(NestingGuard, AStrayLessThanSignBeforeARemovedTagStaysText) {
  // With a depth limit of 1 the first div stays and the second is removed; the stray '<' before it
  // is written as &lt;, so "<div><<div>x" becomes "<div>&lt;x" and the '<' can't begin a tag with
  // the text that follows.
  const GuardedHtml guarded = guard_html_nesting("<div><<div>x", {1, 1'000'000});
  EXPECT_EQ(guarded.text, "<div>&lt;x");
  // The layer decodes &lt; back to '<', so the text is "<x".
  EXPECT_EQ(Document::parse(guarded.text).root().text(""), "<x");
}

TEST(NestingGuard, LeavesOrdinaryPagesAlone) {
  const std::string page =
      "<!DOCTYPE html><html><head><title>t</title><script>if (a < b) x = '</p>';</script>"
      "</head><body><table><tr><td><p>cell<td>next</table><ul><li>one<li>two</ul>"
      "<p><b>bold<i>both</b>italic</i></p><svg viewBox='0 0 1 1'><path d='M0'/><g><rect/></g>"
      "</svg><select><option>a<option>b</select><form><input></form><!-- note --></body></html>";
  // Depth 256 is far above this page's nesting, so the guard has nothing to drop or cut and must
  // return the text byte for byte.
  const GuardedHtml guarded = guard_html_nesting(page, {256, 1'000'000});
  EXPECT_EQ(guarded.text, page);
  EXPECT_EQ(guarded.dropped_start_tags, 0u);
  EXPECT_FALSE(guarded.truncated);
}

// This soup differs from the fuzz test's soup: a fixed 8000-byte target, cycles of 1 to 6 pieces
// and an extra piece about once in 20 repeats, so each page repeats its pattern more purely.
std::string random_soup(unsigned seed) {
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
                                                  "<a x=2>",
                                                  "<font color=r>",
                                                  "<table>",
                                                  "</table>",
                                                  "<tr>",
                                                  "</tr>",
                                                  "<td>",
                                                  "</td>",
                                                  "<tbody>",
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
                                                  "<annotation-xml encoding=text/html>",
                                                  "<![CDATA[",
                                                  "]]>",
                                                  "<!--",
                                                  "-->",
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
                                                  "<nobr>",
                                                  "</nobr>",
                                                  "<body>",
                                                  "</body>",
                                                  "<br>",
                                                  "</br>",
                                                  "<img>",
                                                  "<hr>",
                                                  "<input>",
                                                  "<plaintext>",
                                                  "<xmp>",
                                                  "</xmp>",
                                                  "<iframe>",
                                                  "</iframe>",
                                                  "<marquee>",
                                                  "<u>",
                                                  "</u>",
                                                  "text",
                                                  " ",
                                                  "<pre>",
                                                  "<frameset>",
                                                  "<isindex>",
                                                  "<rb>",
                                                  "<rt>",
                                                  "<ruby>",
                                                  "<s>",
                                                  "<code>",
                                                  "<input type=hidden>",
                                                  "<noframes>",
                                                  "</noframes>",
                                                  "<image>",
                                                  "<mtext>",
                                                  "<mglyph>",
                                                  "<path/>",
                                                  "<svg/>",
                                                  "<td/>"};
  // The seed alone fixes the page, since std::mt19937 gives the same sequence everywhere, so a
  // failing seed rebuilds the same soup.
  std::mt19937 random(seed);
  std::string cycle;
  // The expression 1 + random() % 6 gives 1 to 6 pieces per cycle, drawn with repeats allowed.
  for (unsigned n = 1 + random() % 6; n > 0; --n) cycle += pieces[random() % pieces.size()];
  std::string html;
  // The page stops at the first repeat that reaches 8000 bytes, so it may overshoot by one cycle
  // and one extra piece.
  while (html.size() < 8000) {
    html += cycle;
    // Only about one repeat in 20 (random() % 20 == 0) gets an extra piece, which breaks the
    // pattern now and then.
    if (random() % 20 == 0) html += pieces[random() % pieces.size()];
  }
  return html;
}

// A regression net for the model: random repeated tag soups.
TEST(NestingGuard, RandomTagSoupsStayShallow) {
  // There are 300 seeds, each a different soup, and each is held to the same 36-level bound
  // through expect_shallow.
  for (unsigned seed = 1; seed <= 300; ++seed) expect_shallow(random_soup(seed));
}

}  // namespace
}  // namespace zelvo::html
