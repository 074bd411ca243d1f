/*
 * Checks the CSS selector engine against an HTML fixture. It covers which selector forms match
 * which elements in document order, how scoped and whole-document searches treat the scope, the
 * root and template contents, which unsupported forms are refused with an error naming them, and
 * that the one-walk select_all agrees with testing each element through Selector::matches.
 * Elements are compared through describe, which renders each one as its tag and first non-blank
 * text so that expected lists stay readable.
 */
#include "common/html/css_selector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_fixtures.hpp"

namespace zelvo::html {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// "tag" or "tag: first text node", enough to tell the fixture's elements apart.
std::string describe(Element element) {
  const auto texts = element.text_nodes(TextFilter::skip_page_code);
  for (std::string_view text : texts) {
    const auto begin = text.find_first_not_of(" \n");
    if (begin != std::string_view::npos) {
      const auto end = text.find_last_not_of(" \n");
      return std::string(element.local_name()) + ": " +
             std::string(text.substr(begin, end - begin + 1));
    }
  }
  // An element with no non-blank text gives its tag alone, as "meta" does below.
  return std::string(element.local_name());
}

std::vector<std::string> describe_all(const std::vector<Element>& elements) {
  std::vector<std::string> out;
  for (const Element element : elements) out.push_back(describe(element));
  return out;
}

class SelectorOnFixture : public ::testing::Test {
 protected:
  Document document = Document::parse(read_html_fixture("article.html"));

  std::vector<std::string> all(std::string_view selector) {
    return describe_all(select_all(document, Selector(selector)));
  }
};

struct SelectorCase {
  const char* selector;
  std::vector<std::string> matches;  // in document order
};

TEST_F(SelectorOnFixture, EachFormMatchesInDocumentOrder) {
  // The cases show that tag and attribute names match in any case while attribute values are
  // case-sensitive, that a comma group comes back in document order rather than selector order
  // ("h3, h2"), and that an element matched by two parts of a group is listed once.
  const std::vector<SelectorCase> cases = {
      {"h2", {"h2: Loader analysis"}},
      {"P",
       {"p: First", "p: nested paragraph", "p: Second & last paragraph\u00a0here.",
        "p: Sidebar note", "p: Another article", "p: Content box", "p: Footer text"}},
      {"my-widget", {"my-widget: custom element"}},
      {".td-post-content", {"div: First", "p: Sidebar note"}},
      {".post", {"article: Loader analysis", "article: Another article"}},  // not body's "Post"
      {"#content", {"div: Content box"}},
      {"#post-42.post", {"article: Loader analysis"}},
      {"[role]", {"nav: Home", "main: Loader analysis"}},
      {"[role=main]", {"main: Loader analysis"}},
      {"[data-kind=\"quote\"]", {"p: Second & last paragraph\u00a0here."}},
      {"[DATA-KIND='quote']", {"p: Second & last paragraph\u00a0here."}},
      {"[data-kind=Quote]", {}},
      {"div.td-post-content", {"div: First"}},
      {"meta[property=og:title]", {"meta"}},
      {"*[data-id]", {"my-widget: custom element"}},
      {"article .td-post-content", {"div: First", "p: Sidebar note"}},
      {".sidebar .td-post-content", {"p: Sidebar note"}},
      {"main article li p", {"p: nested paragraph"}},
      {"footer article p", {}},
      {"h3, h2", {"h2: Loader analysis", "h3: Indicators"}},
      {"p.td-post-content,div.sidebar , #top",
       {"header: Threat research", "div: Sidebar note", "p: Sidebar note"}},
      {"p, .td-post-content",
       {"div: First", "p: First", "p: nested paragraph", "p: Second & last paragraph\u00a0here.",
        "p: Sidebar note", "p: Another article", "p: Content box", "p: Footer text"}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(all(c.selector), ElementsAreArray(c.matches)) << c.selector;
  }
}

TEST_F(SelectorOnFixture, ScopedSearchesExcludeTheScopeAndFollowDocumentOrder) {
  // For a group, select_first returns the earliest match in document order.
  const auto container =
      select_first(document, Selector("div.td-post-content, article .td-post-content"));
  ASSERT_TRUE(container);
  EXPECT_EQ(describe(*container), "div: First");
  // Only descendants of the scope are searched, returned in document order.
  EXPECT_THAT(describe_all(select_all(*container, Selector("p, h2, h3, li"))),
              ElementsAre("p: First", "h3: Indicators", "li: evil.example.com", "li: 203.0.113.7",
                          "p: nested paragraph", "p: Second & last paragraph\u00a0here."));
  EXPECT_FALSE(select_first(*container, Selector("div")));  // itself is not below itself
  EXPECT_EQ(describe(*select_first(*container, Selector("li"))), "li: evil.example.com");
  // Ancestors above the scope still count for the descendant combinator.
  EXPECT_EQ(select_all(*container, Selector("main p")).size(), 3u);
}

TEST_F(SelectorOnFixture, DocumentSearchesIncludeTheRootAndSkipTemplates) {
  EXPECT_EQ(select_first(document, Selector("html")), document.root());
  EXPECT_TRUE(select_first(document, Selector("body")));
  // Contents of a template are not searched, though the template element itself is.
  EXPECT_THAT(all("template p"), ElementsAre());
  EXPECT_THAT(all("template"), ElementsAre("template"));
}

TEST(Selector, RejectsUnsupportedFormsByName) {
  // Each pair holds a selector text and a piece of the error message it must raise.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ul > li", "child combinator \">\""},
      {"h2 + p", "next-sibling combinator"},
      {"h2 ~ p", "subsequent-sibling combinator"},
      {"a:hover", "pseudo-classes"},
      {"p::first-line", "pseudo-classes"},
      {"[lang|=en]", "operator \"|=\""},
      {"[class~=post]", "operator \"~=\""},
      {"[href^=http]", "operator \"^=\""},
      {"[a=b i]", "flags"},
      {"svg|rect", "namespace"},
      {"#a\\:b", "escape"},
      {"[title=\"a\\\"b\"]", "escape"},
      {"", "missing"},
      {"p,", "missing"},
      {", p", "empty"},
      {"p,,li", "empty"},
      {"[href", "expected"},
      {"[=x]", "attribute name"},
      {"[title=\"open]", "not closed"},
      {".", "class name"},
      {"#", "id"},
      {"p!", "unexpected character \"!\""},
  };
  // ADD_FAILURE instead of FAIL, so one accepted text does not stop the rest of the cases.
  for (const auto& [text, expected] : cases) {
    try {
      Selector selector(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const SelectorError& error) {
      EXPECT_THAT(error.what(), HasSubstr(expected)) << text;
      // Every message also quotes the whole selector text.
      EXPECT_THAT(error.what(), HasSubstr(std::string("\"") + text + "\"")) << text;
    }
  }
}

// select_all carries the descendant chains down the tree in one walk; it must
// agree with testing every element on its own against its ancestors.
TEST(Selector, OneWalkSelectionAgreesWithElementTests) {
  std::string nested;
  for (int i = 0; i < 40; ++i) {
    // The three kinds cycle for forty opening tags that are never closed, which nests divs with
    // class a, sections and articles deeply.
    nested += i % 3 == 0 ? "<div class=a>" : i % 3 == 1 ? "<section><p>x</p>" : "<article><div>";
  }
  const std::vector<std::string> pages = {read_html_fixture("article.html"), nested};
  const std::vector<std::string> selectors = {"div p",
                                              "article .a p",
                                              ".a .a",
                                              "section div.a p",
                                              "div, p",
                                              "article p, .a",
                                              "html body div",
                                              "main article li p",
                                              "[role] li a",
                                              "div div div div div p",
                                              "*"};
  for (const std::string& page : pages) {
    const Document document = Document::parse(page);
    // The root comes first, then its descendants, giving the document-order list that the filtered
    // expectations are built from.
    std::vector<Element> everything{document.root()};
    for (const Element element : document.root().descendants()) everything.push_back(element);
    for (const std::string& text : selectors) {
      const Selector selector(text);
      std::vector<Element> expected;
      for (const Element element : everything) {
        if (selector.matches(element)) expected.push_back(element);
      }
      EXPECT_EQ(select_all(document, selector), expected) << text;
      // Every seventh element serves as a scope; its scoped select_all must equal the
      // element-by-element test over that element's descendants.
      for (std::size_t i = 0; i < everything.size(); i += 7) {
        std::vector<Element> below;
        for (const Element element : everything[i].descendants()) {
          if (selector.matches(element)) below.push_back(element);
        }
        EXPECT_EQ(select_all(everything[i], selector), below) << text;
      }
    }
  }
}

// text() returns the selector exactly as given, spaces included.
TEST(Selector, KeepsItsText) { EXPECT_EQ(Selector(" p , li ").text(), " p , li "); }

}  // namespace
}  // namespace zelvo::html
