/*
 * Parses a limited CSS selector list into chains of compounds and matches them against html
 * Elements. The nested Parser reads a string_view by recursive descent and throws SelectorError
 * with the offset of the fault. A single element is matched by walking up its ancestors. select
 * instead walks the subtree once and keeps, for every element on the current path, how far each
 * chain has got, so the work per element does not grow with depth.
 */
#include "common/html/css_selector.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace zelvo::html {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only ASCII letters fold, one byte at a time, so bytes of 0x80 and above in a multi-byte name
// stay as written.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// What an unexpected character means, for the error message.
std::string describe_unexpected(char c) {
  switch (c) {
    case '>':
      return "the child combinator \">\" is not supported";
    case '+':
      return "the next-sibling combinator \"+\" is not supported";
    case '~':
      return "the subsequent-sibling combinator \"~\" is not supported";
    case ':':
      return "pseudo-classes and pseudo-elements (\":\") are not supported";
    case '|':
      return "namespace prefixes (\"|\") are not supported";
    case '\\':
      return "escape sequences are not supported";
    default:
      return fmt::format("unexpected character \"{}\"", c);
  }
}

}  // namespace

class Selector::Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Each pass reads one chain, and a chain ends only at the end or at a ",", so a comma demands
  // another chain: "a," fails with "a selector is missing at the end".
  std::vector<DescendantChain> selector_list() {
    std::vector<DescendantChain> list;
    while (true) {
      skip_spaces();
      list.push_back(descendant_chain());
      if (at_end()) return list;
      ++pos_;  // the chain stopped at a ","
    }
  }

 private:
  DescendantChain descendant_chain() {
    DescendantChain chain{compound()};
    while (true) {
      skip_spaces();
      if (at_end() || peek() == ',') return chain;
      chain.push_back(compound());
    }
  }

  // A compound is an optional type or "*" followed by any run of ".class", "#id" and "[...]"
  // parts, ending at white space, "," or the end. If nothing was consumed, the input had no
  // selector at this spot, as in ", b" or "a,,b", and that fails.
  Compound compound() {
    Compound compound;
    const std::size_t begin = pos_;
    if (!at_end() && peek() == '*') {
      ++pos_;
    } else if (!at_end() && is_name_char(peek())) {
      compound.type = ascii_lower(name("a type name"));
    }
    while (!at_end() && !is_space(peek()) && peek() != ',') {
      const char c = peek();
      if (c == '.') {
        ++pos_;
        compound.classes.emplace_back(name("a class name after \".\""));
      } else if (c == '#') {
        ++pos_;
        // An id is kept as an exact test on the attribute "id", so "#main" and "[id=main]" match
        // the same elements.
        compound.attributes.push_back({"id", std::string(name("an id after \"#\""))});
      } else if (c == '[') {
        compound.attributes.push_back(attribute_test());
      } else {
        fail(describe_unexpected(c));
      }
    }
    if (pos_ == begin) fail(at_end() ? "a selector is missing at the end" : "a selector is empty");
    return compound;
  }

  // Reads "[name]" or "[name=value]" with optional white space inside the brackets. The other
  // attribute operators and trailing flags get their own error messages.
  AttributeTest attribute_test() {
    ++pos_;  // "["
    skip_spaces();
    AttributeTest test{ascii_lower(name("an attribute name")), std::nullopt};
    skip_spaces();
    if (consume(']')) return test;
    if (!at_end() && std::string_view("~|^$*").find(peek()) != std::string_view::npos) {
      fail(fmt::format("the attribute operator \"{}=\" is not supported", peek()));
    }
    if (!consume('=')) fail("expected \"=\" or \"]\" in an attribute selector");
    skip_spaces();
    test.value = attribute_value();
    skip_spaces();
    if (consume(']')) return test;
    if (!at_end() && is_name_char(peek())) fail("attribute selector flags are not supported");
    fail("expected \"]\" to close an attribute selector");
  }

  // A quoted value runs to the matching quote and may hold spaces and brackets, but no backslash.
  // An unquoted value stops at white space, quotes, brackets or a backslash, so "og:title" in
  // "[property=og:title]" is read whole.
  std::string attribute_value() {
    if (!at_end() && (peek() == '"' || peek() == '\'')) {
      const char quote = text_[pos_++];
      const std::size_t begin = pos_;
      while (!at_end() && peek() != quote) {
        if (peek() == '\\') fail(describe_unexpected('\\'));
        ++pos_;
      }
      if (at_end()) fail("a quoted attribute value is not closed");
      return std::string(text_.substr(begin, pos_++ - begin));
    }
    const std::size_t begin = pos_;
    while (!at_end() && !is_space(peek()) &&
           std::string_view("]['\"\\").find(peek()) == std::string_view::npos) {
      ++pos_;
    }
    if (pos_ == begin) {
      if (!at_end() && peek() == '\\') fail(describe_unexpected('\\'));
      fail("expected an attribute value after \"=\"");
    }
    return std::string(text_.substr(begin, pos_ - begin));
  }

  std::string_view name(std::string_view what) {
    const std::size_t begin = pos_;
    while (!at_end() && is_name_char(peek())) ++pos_;
    if (pos_ == begin) fail(fmt::format("expected {}", what));
    return text_.substr(begin, pos_ - begin);
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  bool consume(char c) {
    if (at_end() || peek() != c) return false;
    ++pos_;
    return true;
  }

  void skip_spaces() {
    while (!at_end() && is_space(peek())) ++pos_;
  }

  // The message quotes the whole selector and the offset where reading stopped; for "a > b" the
  // fault is reported at offset 2.
  [[noreturn]] void fail(std::string_view problem) const {
    throw SelectorError(
        fmt::format("CSS selector \"{}\": {} (at offset {})", text_, problem, pos_));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

Selector::Selector(std::string_view text)
    : text_(text), alternatives_(Parser(text).selector_list()) {}

bool Selector::matches(Element element) const {
  return std::any_of(alternatives_.begin(), alternatives_.end(),
                     [&](const DescendantChain& chain) { return matches(chain, element); });
}

bool Selector::matches(const Compound& compound, Element element) {
  if (!compound.type.empty() && element.local_name() != compound.type) return false;
  for (const std::string& class_name : compound.classes) {
    if (!element.has_class(class_name)) return false;
  }
  for (const AttributeTest& test : compound.attributes) {
    const auto value = element.attribute(test.name);
    if (!value || (test.value && *value != *test.value)) return false;
  }
  return true;
}

// The last compound must match the element itself, every earlier one an
// ancestor above the previous match. Taking the nearest matching ancestor is
// never worse than a farther one, so no backtracking is needed.
bool Selector::matches(const DescendantChain& chain, Element element) {
  if (!matches(chain.back(), element)) return false;
  std::optional<Element> ancestor = element;
  // i counts down from the second-to-last compound to 0, and each search starts just above the
  // previous match. For "div p span", a span needs a p ancestor and then a div above that p.
  for (std::size_t i = chain.size() - 1; i-- > 0;) {
    do {
      ancestor = ancestor->parent();
    } while (ancestor && !matches(chain[i], *ancestor));
    if (!ancestor) return false;
  }
  return true;
}

// An element matches a chain when the ancestors above it have matched all
// compounds but the last (progress) and it matches the last one.
bool Selector::matches(const std::uint16_t* progress, Element element) const {
  for (std::size_t i = 0; i < alternatives_.size(); ++i) {
    const DescendantChain& chain = alternatives_[i];
    // progress[i] + 1 equals the chain size once all compounds but the last are matched above. For
    // a one-compound chain progress is 0, so the element only has to match that compound.
    if (progress[i] + 1u == chain.size() && matches(chain.back(), element)) return true;
  }
  return false;
}

// The progress for the children of `element`: each chain moves on by one
// compound when `element` matches the next one it needs. Taking the highest
// matching ancestor for each compound is never worse than a lower one.
void Selector::advance(const std::uint16_t* progress, Element element, Progress& out) const {
  for (std::size_t i = 0; i < alternatives_.size(); ++i) {
    const DescendantChain& chain = alternatives_[i];
    std::uint16_t next = progress[i];
    // Progress never passes the last compound, which is tested only on the element itself in
    // matches. For "div p" with progress 0, a div gives its children progress 1.
    if (next + 1u < chain.size() && matches(chain[next], element)) ++next;
    out.push_back(next);
  }
}

// One walk in document order that carries every chain's progress down the
// tree, so each element is tested once whatever the depth of the tree.
std::vector<Element> Selector::select(Element scope, bool include_scope, std::size_t limit) const {
  const std::size_t width = alternatives_.size();
  std::vector<Element> ancestors;  // only chains of several compounds look above the scope
  const bool chained = std::any_of(alternatives_.begin(), alternatives_.end(),
                                   [](const DescendantChain& chain) { return chain.size() > 1; });
  // Ancestors are collected nearest first and replayed from the root down, so the progress at
  // scope reflects everything above it.
  for (auto parent = scope.parent(); chained && parent; parent = parent->parent()) {
    ancestors.push_back(*parent);
  }
  Progress progress(width, 0);  // one block of `width` per element on the path
  Progress next;
  for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) {
    next.clear();
    advance(progress.data(), *it, next);
    progress = next;
  }
  std::vector<Element> out;
  if (limit == 0) return out;
  if (include_scope && matches(progress.data(), scope)) out.push_back(scope);
  if (!chained) {  // every selector is one compound: no progress to carry down
    for (const Element element : scope.descendants()) {
      if (out.size() >= limit) break;
      if (matches(progress.data(), element)) out.push_back(element);
    }
    return out;
  }
  // path and progress grow together. progress holds one block of width counters per element of
  // path, and the last block is what that element passes to its children.
  std::vector<Element> path{scope};
  next.clear();
  advance(progress.data(), scope, next);
  progress = next;
  for (const Element element : scope.descendants()) {
    if (out.size() >= limit) break;
    const Element parent = *element.parent();
    // Descendants come in document order, so the parent of the next element is always on path.
    // Popping back to it drops the blocks of finished siblings and their subtrees, one width each.
    while (path.back() != parent) {
      path.pop_back();
      progress.resize(progress.size() - width);
    }
    const std::uint16_t* above = progress.data() + progress.size() - width;
    if (matches(above, element)) out.push_back(element);
    next.clear();
    advance(above, element, next);
    path.push_back(element);
    progress.insert(progress.end(), next.begin(), next.end());
  }
  return out;
}

std::optional<Element> select_first(Element scope, const Selector& selector) {
  const auto found = selector.select(scope, false, 1);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<Element> select_first(const Document& document, const Selector& selector) {
  const auto found = selector.select(document.root(), true, 1);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::vector<Element> select_all(Element scope, const Selector& selector) {
  return selector.select(scope, false, SIZE_MAX);
}

std::vector<Element> select_all(const Document& document, const Selector& selector) {
  return selector.select(document.root(), true, SIZE_MAX);
}

}  // namespace zelvo::html
