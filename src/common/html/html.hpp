#pragma once
// HTML documents: a whole page parsed by an HTML5 parser (lexbor, which
// follows the WHATWG tree construction rules and their error recovery), and a
// small read-only element API over the tree. CSS selectors over this tree
// live in common/html/css_selector.hpp.
//
// Hostile pages are held within `ParseLimits`: the parsed text is a prefix of
// the page when the page is too long or would build too large a tree, and
// start tags nested deeper than the depth limit are dropped (their content is
// kept); see ParseLimits for the few other start tags and attributes the
// parser never sees. Every walk over the tree is iterative, and selection
// costs the same however deep the tree is.
//
// Elements are handles into their Document and valid while it lives. Template
// contents are not part of the tree, as in the DOM: walks, selectors and texts
// do not enter them.

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct lxb_dom_node;

namespace zelvo::html {

struct ParseLimits {
  // Longer input is cut to this many bytes (at a character boundary).
  std::size_t max_input_bytes = 16 * 1024 * 1024;
  // Open elements allowed inside body; a start tag nested deeper is dropped,
  // unless it opens an element that holds no markup (void elements, script,
  // style, title, textarea and the other raw-text elements).
  std::size_t max_depth = 256;
  // Elements the parser may create (formatting elements it re-opens on its
  // own included); the input is cut at the token where the tree reaches it.
  std::size_t max_elements = 1'000'000;
  // Memory the tree may hold; the input is cut at the token where the tree
  // passes it.
  std::size_t max_tree_bytes = std::size_t{512} << 20;
  // Not configurable: a start tag keeps its first 128 attributes; a
  // formatting start tag (b, i, a, font, ...) is dropped while 32 formatting
  // elements are active, since the parser re-opens every active one after
  // each block; and the input is also cut where the parser has scanned its
  // stack of open elements for too long (over ten times the work of a 5 MB
  // page).
};

// Which text nodes a text walk visits.
enum class TextFilter {
  all,  // every text node, including the raw text of script and style
  // Only what a reader sees: nothing inside script, style, noscript and
  // template elements.
  skip_page_code,
};

class Descendants;
class Element;

struct Attribute {
  std::string_view name;
  std::string_view value;  // empty for an attribute written without one
};

// What a walk over the nodes below an element meets, in document order.
class NodeVisitor {
 public:
  virtual ~NodeVisitor() = default;
  virtual void text(std::string_view text) = 0;
  // An element is entered; false passes over its content, and then it is
  // not left either.
  virtual bool enter(Element element) = 0;
  // An element entered before is left: its content has been walked.
  virtual void leave(Element element) = 0;
};

class Element {
 public:
  // The tag name in ASCII lower case ("div", "foreignobject", "my-widget").
  std::string_view local_name() const;

  // The value of the attribute `name` (ASCII case-insensitive).
  std::optional<std::string_view> attribute(std::string_view name) const;

  // The attributes as written, in order (names as the parser keeps them:
  // ASCII lower case for HTML elements).
  std::vector<Attribute> attributes() const;

  // Whether `class_name` is one of the white-space separated names of the
  // class attribute (case-sensitive).
  bool has_class(std::string_view class_name) const;

  // The parent element; none for the root (html) element.
  std::optional<Element> parent() const;

  // The child elements, in document order.
  std::vector<Element> children() const;

  // The elements below this one (not itself), in document order.
  Descendants descendants() const;

  // The text nodes below this element, in document order, with character
  // references decoded.
  std::vector<std::string_view> text_nodes(TextFilter filter = TextFilter::all) const;

  // The text nodes below this element joined with `separator`.
  std::string text(std::string_view separator = " ", TextFilter filter = TextFilter::all) const;

  // Walks the nodes below this element (not itself) in document order; the
  // elements `filter` leaves out are passed over with their content, without
  // a call. Iterative, however deep the tree is.
  void walk(NodeVisitor& visitor, TextFilter filter = TextFilter::all) const;

  bool operator==(const Element& other) const = default;

 private:
  friend class Document;
  friend class Descendants;
  explicit Element(const lxb_dom_node* node) : node_(node) {}

  const lxb_dom_node* node_;
};

// A forward range over the elements below an element, in document order.
class Descendants {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;

    iterator() = default;
    Element operator*() const { return Element(node_); }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }

   private:
    friend class Descendants;
    iterator(const lxb_dom_node* node, const lxb_dom_node* root) : node_(node), root_(root) {}

    const lxb_dom_node* node_ = nullptr;
    const lxb_dom_node* root_ = nullptr;
  };

  iterator begin() const;
  iterator end() const { return {}; }

 private:
  friend class Element;
  explicit Descendants(const lxb_dom_node* root) : root_(root) {}

  const lxb_dom_node* root_;
};

class Document {
 public:
  // Parses a whole page (UTF-8; invalid bytes become U+FFFD, a leading byte
  // order mark is dropped). Never fails on bad markup; see ParseLimits for
  // what happens to hostile input. Throws std::invalid_argument only when
  // max_tree_bytes cannot hold an empty page, std::bad_alloc when the parser
  // runs out of memory.
  // Safe to call from several threads at once.
  static Document parse(std::string_view html, const ParseLimits& limits = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The html element, which every document has.
  Element root() const;

  // Whether only a prefix of the input was parsed (size, element or memory limit).
  bool truncated() const;

  // How many start tags were dropped (nested too deep, or formatting elements
  // beyond the limit; see ParseLimits).
  std::size_t dropped_start_tags() const;

 private:
  struct State;
  explicit Document(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

}  // namespace zelvo::html
