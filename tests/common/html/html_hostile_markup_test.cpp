// Markup on which HTML parsers have failed: cycles that nest without bound,
// the places where raw text, comments and CDATA end, and pages on which the
// parser this layer used before failed an assertion. Each parses within the
// limits, keeps the text after it, and ordinary pages parse untouched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/html/html.hpp"

namespace zelvo::html {
namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::size_t tree_depth(const Document& document) {
  std::size_t deepest = 0;
  for (const Element element : document.root().descendants()) {
    std::size_t depth = 0;
    for (auto parent = element.parent(); parent; parent = parent->parent()) ++depth;
    deepest = std::max(deepest, depth);
  }
  return deepest;
}

constexpr std::size_t kDepth = 16;

// Within twice the stack the depth limit allows (formatting elements the
// parser re-opens included), as html_fuzz_test.cpp explains.
void expect_shallow(const std::string& html) {
  ParseLimits limits;
  limits.max_depth = kDepth;
  const Document document = Document::parse(html, limits);
  EXPECT_LE(tree_depth(document), 2 * (kDepth + 2 + 32 + 1)) << html.substr(0, 200);
}

// Each of these, repeated, nests without bound in a parser left alone: tags
// it closes only in some contexts, formatting elements it re-opens, foreign
// content, selects, tables, forms and templates.
TEST(HostileMarkup, RepeatedCyclesStayShallow) {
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
  for (const std::string& cycle : cycles) expect_shallow(repeat(cycle, 500));
}

// Where raw text, comments and CDATA end: the divs after each opener are
// still held to the depth limit.
TEST(HostileMarkup, DepthHoldsAfterRawTextCommentsAndCdata) {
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
  for (const std::string& opener : openers) expect_shallow(opener + repeat("<div>", 100));
}

// Tables, selects and foreign content mixed in ways that made the former
// parser fail an assertion (and abort the process): the text after them
// stays.
TEST(HostileMarkup, FormerParserAbortsParseAndKeepTheRest) {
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
    const Document document = Document::parse(page + "</template><p>after</p>");
    EXPECT_NE(document.root().text("").find("after"), std::string::npos) << page;
  }
}

TEST(HostileMarkup, OrdinaryPagesParseUntouched) {
  const std::string page =
      "<!DOCTYPE html><html><head><title>t</title><script>if (a < b) x = '</p>';</script>"
      "</head><body><table><tr><td><p>cell<td>next</table><ul><li>one<li>two</ul>"
      "<p><b>bold<i>both</b>italic</i></p><svg viewBox='0 0 1 1'><path d='M0'/><g><rect/></g>"
      "</svg><select><option>a<option>b</select><form><input></form><!-- note --></body></html>";
  const Document document = Document::parse(page);
  EXPECT_EQ(document.dropped_start_tags(), 0u);
  EXPECT_FALSE(document.truncated());
  EXPECT_EQ(select_all(document, Selector("td")).size(), 2u);
  EXPECT_EQ(select_all(document, Selector("svg rect")).size(), 1u);
}

}  // namespace
}  // namespace zelvo::html
