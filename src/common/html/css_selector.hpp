#pragma once
// CSS selectors over html::Document, limited to the forms our pages need:
// type selectors and "*", ".class", "#id", "[attr]", "[attr=value]" (the
// value quoted or not; unquoted it may hold any character but white space,
// quotes, brackets and backslashes, so "meta[property=og:title]" works),
// compounds of these ("div.td-post-content"), the descendant combinator
// ("article .td-post-content") and comma-separated lists. Any other form is
// rejected when the selector is parsed.
//
// Matching follows HTML: type and attribute names compare ASCII
// case-insensitively; classes, ids and attribute values exactly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/html/html.hpp"

namespace zelvo::html {

class SelectorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Selector {
 public:
  // Parses a selector list. Throws SelectorError naming the unsupported form
  // or the syntax fault and where it is.
  explicit Selector(std::string_view text);

  const std::string& text() const { return text_; }

  // Whether `element` matches any selector of the list. Walks the element's
  // ancestors; to test many elements use select_all, whose cost does not
  // grow with the depth of the tree.
  bool matches(Element element) const;

  // The elements of the subtree of `scope` that match, in document order:
  // `scope` itself only when `include_scope`, at most `limit` of them.
  std::vector<Element> select(Element scope, bool include_scope, std::size_t limit) const;

 private:
  class Parser;

  struct AttributeTest {
    std::string name;                  // lower case
    std::optional<std::string> value;  // none: the attribute only has to be present
  };
  struct Compound {
    std::string type;  // lower case; empty for "*" or no type
    std::vector<std::string> classes;
    std::vector<AttributeTest> attributes;  // "#id" is the test id=value
  };
  using DescendantChain = std::vector<Compound>;  // outermost first

  // For each selector of the list, how many of its leading compounds are
  // matched, in order, by the ancestors above some element.
  using Progress = std::vector<std::uint16_t>;

  static bool matches(const Compound& compound, Element element);
  static bool matches(const DescendantChain& chain, Element element);
  bool matches(const std::uint16_t* progress, Element element) const;
  void advance(const std::uint16_t* progress, Element element, Progress& out) const;

  std::string text_;
  std::vector<DescendantChain> alternatives_;
};

// The first element of the document, in document order, that matches
// (the root element included).
std::optional<Element> select_first(const Document& document, const Selector& selector);

// The first element below `scope` (not `scope` itself), in document order,
// that matches.
std::optional<Element> select_first(Element scope, const Selector& selector);

// Every element of the document that matches, in document order.
std::vector<Element> select_all(const Document& document, const Selector& selector);

// Every element below `scope` (not `scope` itself) that matches, in document
// order. An element matching several selectors of a list comes once.
std::vector<Element> select_all(Element scope, const Selector& selector);

}  // namespace zelvo::html
