/*
 * Tests for the HTML parser and its element handles: parsing a fixture article and hand-written
 * markup into a Document, walking parents, children and descendants, reading attributes, classes
 * and text, and keeping ParseLimits in force on oversized or hostile input. The helpers measure a
 * parsed tree: depth_of counts an element's ancestors, tree_depth takes the largest such count
 * over the root's descendants, and element_count counts those descendants, so neither includes the
 * root itself. The helper first throws when select_first finds nothing, so a missing element fails
 * the test with its selector named instead of dereferencing an empty optional.
 */
#include "common/html/html.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/html/css_selector.hpp"
#include "html_fixtures.hpp"

namespace zelvo::html {
namespace {

using ::testing::ElementsAre;

// Appends whole copies of piece until at least bytes bytes are written, so the second argument is
// a byte length, not a copy count: repeat("<p>x</p>", 80'000) gives exactly 10,000 paragraphs and
// repeat("<div>", 50 << 20) gives 10,485,760 tags. piece must not be empty when bytes is above
// zero, or the loop never ends.
std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  // The last copy can pass bytes by less than one piece, so this reserve covers the whole result.
  out.reserve(bytes + piece.size());
  while (out.size() < bytes) out += piece;
  return out;
}

std::size_t depth_of(Element element) {
  std::size_t depth = 0;
  // The root's parent is empty, so html has depth 0, body 1 and a div placed directly in body 2.
  for (auto parent = element.parent(); parent; parent = parent->parent()) ++depth;
  return depth;
}

std::size_t tree_depth(const Document& document) {
  std::size_t deepest = 0;
  for (const Element element : document.root().descendants()) {
    deepest = std::max(deepest, depth_of(element));
  }
  return deepest;
}

std::size_t element_count(const Document& document) {
  std::size_t count = 0;
  for ([[maybe_unused]] const Element element : document.root().descendants()) ++count;
  return count;
}

Element first(const Document& document, std::string_view selector) {
  const auto element = select_first(document, Selector(selector));
  if (!element) throw std::runtime_error("no match for " + std::string(selector));
  return *element;
}

class Fixture : public ::testing::Test {
 protected:
  // Google Test builds a new fixture for each TEST_F, so every test works on its own freshly
  // parsed copy of the article.
  Document document = Document::parse(read_html_fixture("article.html"));
};

TEST_F(Fixture, ElementNamesAttributesAndClasses) {
  const Element widget = first(document, "[data-id]");
  EXPECT_EQ(widget.local_name(), "my-widget");  // unknown tag, lower-cased
  // Attribute lookup ignores the case of the name: DATA-ID finds data-id.
  EXPECT_EQ(widget.attribute("DATA-ID"), "7");
  EXPECT_EQ(widget.attribute("data-missing"), std::nullopt);
  EXPECT_EQ(first(document, "meta[property=og:title]").attribute("content"),
            "Loader & dropper: a new campaign");
  const Element body = first(document, "body");
  // Classes match case-sensitively and one token at a time, so neither a space-separated pair nor
  // an empty string counts as a class.
  EXPECT_TRUE(body.has_class("Post"));
  EXPECT_TRUE(body.has_class("single"));
  EXPECT_FALSE(body.has_class("post"));
  EXPECT_FALSE(body.has_class("Post single"));
  EXPECT_FALSE(body.has_class(""));
}

TEST_F(Fixture, TreeNavigation) {
  const Element root = document.root();
  EXPECT_EQ(root.local_name(), "html");
  EXPECT_FALSE(root.parent());
  EXPECT_EQ(first(document, "h1").parent()->local_name(), "header");
  std::vector<std::string_view> names;
  for (const Element child : root.children()) names.push_back(child.local_name());
  EXPECT_THAT(names, ElementsAre("head", "body"));
  EXPECT_EQ(first(document, "ul.iocs").children().size(), 2u);

  names.clear();
  for (const Element element : first(document, "header").descendants()) {
    names.push_back(element.local_name());
  }
  EXPECT_THAT(names, ElementsAre("h1"));
  EXPECT_TRUE(first(document, "template").children().empty());  // its content is not in the tree
}

TEST_F(Fixture, TextNodesInDocumentOrder) {
  const Element paragraph = first(document, "p");
  EXPECT_THAT(paragraph.text_nodes(), ElementsAre("First ", "bold", " paragraph."));
  // The separator goes between nodes, so "First " + " " + "bold" gives two spaces, and the same
  // happens before " paragraph.".
  EXPECT_EQ(paragraph.text(), "First  bold  paragraph.");  // joined with one space
  EXPECT_EQ(paragraph.text(""), "First bold paragraph.");
  // Index 3 is the fourth li in document order; its text includes the words of a nested paragraph,
  // so text() reads all descendants.
  EXPECT_EQ(select_all(document, Selector("li"))[3].text(), "203.0.113.7 nested paragraph");
  // The expected string holds a decoded ampersand and a raw U+00A0, so text() returns decoded
  // characters and does not turn no-break spaces into plain ones.
  EXPECT_EQ(first(document, "[data-kind]").text(), "Second & last paragraph\u00a0here.");
}

TEST_F(Fixture, ScriptAndStyleTextIsKeptOrSkippedOnRequest) {
  const Element container = first(document, "div.td-post-content");
  const std::string with_script = container.text();
  // skip_page_code drops script contents from the container's text while ordinary text such as
  // "custom element" remains.
  const std::string without = container.text(" ", TextFilter::skip_page_code);
  EXPECT_NE(with_script.find("console.log"), std::string::npos);
  EXPECT_EQ(without.find("console.log"), std::string::npos);
  EXPECT_NE(without.find("custom element"), std::string::npos);

  // Without a filter, style and script contents are part of text().
  const std::string whole = document.root().text();
  EXPECT_NE(whole.find("color: red"), std::string::npos);
  EXPECT_NE(whole.find("<p>not a paragraph</p>"), std::string::npos);  // script stays text
  EXPECT_EQ(whole.find("template paragraph"), std::string::npos);
}

TEST(Document, RepairsBrokenMarkup) {
  // Each li closes the open one, the misnested b and i are rebuilt, and the stray td does not stop
  // the parse.
  const Document document =
      Document::parse("<ul><li>one<li>two</ul><p>open <b>bold <i>both</b> italic</p><td>x");
  EXPECT_EQ(select_all(document, Selector("li")).size(), 2u);
  EXPECT_EQ(first(document, "p").text(""), "open bold both italic");
  // The first i holds only the word inside the b; the italic text after </b> is no longer inside
  // that element, although the paragraph still reads it.
  EXPECT_EQ(first(document, "i").text(), "both");
}

TEST(Document, EmptyAndInvalidInput) {
  const Document empty = Document::parse("");
  // Empty input still yields an html root with a body, so selectors work on an empty page, and it
  // does not count as truncated.
  EXPECT_EQ(empty.root().local_name(), "html");
  EXPECT_TRUE(select_first(empty, Selector("body")));
  EXPECT_FALSE(empty.truncated());

  // The literal is split so that b is not read as part of the \xfe hex escape; each of the two
  // invalid bytes becomes one U+FFFD.
  const Document invalid = Document::parse(
      "<p>a\xff\xfe"
      "b</p>");
  EXPECT_EQ(first(invalid, "p").text(), "a\ufffd\ufffdb");
}

TEST(Document, MovesWithoutInvalidatingElements) {
  Document document = Document::parse("<p id=x>kept</p>");
  const Element paragraph = first(document, "#x");
  // The saved paragraph handle must still read its text after its Document has been moved.
  Document moved = std::move(document);
  EXPECT_EQ(paragraph.text(), "kept");
  // Parsing into the moved-from object must leave the moved-to tree alone, and the element looked
  // up again compares equal to the saved handle.
  document = Document::parse("<p>other</p>");
  EXPECT_EQ(first(moved, "p"), paragraph);
}

TEST(ParseLimits, LongInputIsCutAtACharacterBoundary) {
  const std::string html = "<p>" + repeat("\u00e9", 100);  // two bytes each
  ParseLimits limits;
  limits.max_input_bytes = 3 + 2 * 10 + 1;  // ends inside the 11th character
  const Document document = Document::parse(html, limits);
  EXPECT_TRUE(document.truncated());
  EXPECT_EQ(first(document, "p").text(), repeat("\u00e9", 20));
}

TEST(ParseLimits, DeepNestingIsCappedAndTheContentKept) {
  std::string html;
  // Each div stays open, so 300 divs would nest; with max_depth 100, 100 are kept and 200 start
  // tags are dropped, while their numbers still appear in the text.
  for (int i = 0; i < 300; ++i) html += "<div>" + std::to_string(i) + " ";
  ParseLimits limits;
  limits.max_depth = 100;
  const Document document = Document::parse(html, limits);
  EXPECT_EQ(document.dropped_start_tags(), 200u);
  EXPECT_FALSE(document.truncated());
  EXPECT_EQ(tree_depth(document), 100u + 1);  // the last div has 99 divs, body and html above it
  const std::string text = document.root().text("");
  EXPECT_NE(text.find("0 1 2 "), std::string::npos);
  EXPECT_NE(text.find("298 299 "), std::string::npos);

  limits.max_depth = 300;
  EXPECT_EQ(Document::parse(html, limits).dropped_start_tags(), 0u);
}

TEST(ParseLimits, ElementBudgetCutsTheInput) {
  ParseLimits limits;
  limits.max_elements = 1000;
  // 80,000 bytes of an 8-byte piece is 10,000 paragraphs, ten times the budget, so the parse must
  // stop early.
  const Document document = Document::parse(repeat("<p>x</p>", 80'000), limits);
  EXPECT_TRUE(document.truncated());
  EXPECT_LE(element_count(document), 1000u + 3);
  EXPECT_GE(element_count(document), 900u);
}

TEST(ParseLimits, MemoryBudgetFallsBackToAPrefix) {
  // 200,000 bytes of "<p>x</p>" adds 25,000 paragraphs after the first.
  const std::string html = "<p>first</p>" + repeat("<p>x</p>", 200'000);
  ParseLimits limits;
  limits.max_tree_bytes = 4 << 20;
  const Document document = Document::parse(html, limits);
  EXPECT_TRUE(document.truncated());
  // The fallback keeps the start of the page, so the first paragraph still reads "first".
  EXPECT_EQ(first(document, "p").text(), "first");
  EXPECT_LT(element_count(document), 100'000u);

  limits.max_tree_bytes = 0;
  // A zero tree budget is rejected as an argument error instead of producing an empty document.
  EXPECT_THROW(Document::parse("<p>x</p>", limits), std::invalid_argument);
}

// Hundreds of thousands of unclosed tags: the parser alone would need
// minutes (it scans its stack of open elements for many tags).
TEST(ParseLimits, FiftyMegabytesOfUnclosedTags) {
  // With the cut at 16 MiB, about (16,777,216 - 12) / 5, some 3.35 million, of the 10.5 million
  // div tags reach the parser, and every one past the depth cap is dropped.
  const std::string html = "<p>start</p>" + repeat("<div>", 50 << 20);
  const Document document = Document::parse(html);
  EXPECT_TRUE(document.truncated());  // cut at the 16 MiB input limit
  EXPECT_GT(document.dropped_start_tags(), 3'000'000u);
  EXPECT_LE(tree_depth(document), ParseLimits{}.max_depth + 1);
  EXPECT_EQ(first(document, "p").text(), "start");
  // The paragraph is closed before the divs start, so the kept divs form one chain and their
  // number equals the depth cap.
  EXPECT_EQ(select_all(document, Selector("div")).size(), ParseLimits{}.max_depth);
}

// Writes before, i and after for each i from 0, so numbered("<x", ">y", 2) gives "<x0>y<x1>y" and
// no two tags, names or values are alike.
std::string numbered(std::string_view before, std::string_view after, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += std::string(before) + std::to_string(i) + std::string(after);
  return out;
}

// Inputs on which the parser, unguarded, takes quadratic time or memory: each
// parses within the depth limit and the element budget. The depth allows for
// the formatting elements the parser re-opens (32) and for elements it takes
// off its stack but leaves in the tree (a form closed inside a division), as
// html_fuzz_test.cpp explains.
TEST(ParseLimits, HostilePatternsStayBounded) {
  // repeat counts bytes here too: "<li><ul>" gives 62,500 pairs and "<form><div></form>" 11,112
  // copies.
  const std::vector<std::pair<std::string, std::string>> pages = {
      // Every new paragraph closes the bold elements, which the parser then
      // re-opens, all of them, for the next one.
      {"re-opened formatting", numbered("<b x=", "><p>", 20'000)},
      {"formatting in blocks", numbered("<p><b x=", "></p>x", 20'000)},
      {"formatting after markers", repeat("<table><object><col><b>x", 400'000)},
      {"distinct custom tags", numbered("<x", ">y", 100'000)},
      {"distinct attributes", "<p " + numbered("a", " ", 100'000) + ">text"},
      {"unfinished tag", "<p " + numbered("a", "=1 ", 100'000)},
      {"nested foreign content", "<svg>" + repeat("<g>", 200'000) + repeat("</x>", 400'000)},
      {"nested templates", repeat("<template>", 500'000)},
      {"nested lists", repeat("<li><ul>", 500'000)},
      {"nested selects", repeat("<select><div><option>", 200'000)},
      {"nested forms", repeat("<form><div></form>", 200'000)},
  };
  for (const auto& [name, html] : pages) {
    SCOPED_TRACE(name);
    // Each page is parsed with the default limits.
    const Document document = Document::parse(html);
    EXPECT_LE(tree_depth(document), 2 * (ParseLimits{}.max_depth + 2 + 32 + 1));
    EXPECT_LE(element_count(document), ParseLimits{}.max_elements + 32);
  }
}

TEST(ParseLimits, ATagKeepsItsFirstAttributes) {
  // One open tag with 100,000 attributes: only the first 128, a0 to a127, are kept, and the text
  // after the tag still parses.
  const Document document = Document::parse("<p " + numbered("a", "=v ", 100'000) + ">text");
  const Element paragraph = first(document, "p");
  EXPECT_EQ(paragraph.attribute("a0"), "v");
  EXPECT_EQ(paragraph.attribute("a127"), "v");
  EXPECT_EQ(paragraph.attribute("a128"), std::nullopt);
  EXPECT_EQ(paragraph.text(), "text");
  // The first of duplicate attributes wins, as in HTML.
  EXPECT_EQ(first(Document::parse("<p a=1 a=2 A=3>"), "p").attribute("a"), "1");
}

TEST(ParseLimits, ReOpenedFormattingElementsCountAsElements) {
  ParseLimits limits;
  limits.max_elements = 5'000;
  // 20,000 bold and paragraph pairs against a budget of 5,000; the re-opened b elements count
  // toward it, so the tree may pass the budget by at most 32.
  const Document document = Document::parse(numbered("<b x=", "><p>", 20'000), limits);
  EXPECT_TRUE(document.truncated());
  EXPECT_LE(element_count(document), 5'000u + 32);
  EXPECT_GE(element_count(document), 4'000u);
}

}  // namespace
}  // namespace zelvo::html
