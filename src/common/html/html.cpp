/*
 * Wraps a lexbor tree as Document, Element and Descendants views. Document::parse cuts and repairs
 * the page in prepare_input, runs parse_within_budget on it, and keeps the lexbor document and
 * both truncation signals in a State. Element and Descendants hold node pointers into that tree,
 * so they are usable only while their Document lives. Every traversal follows first-child, sibling
 * and parent links instead of recursing, so tree depth costs no stack.
 */
#include "common/html/html.hpp"

#include <lexbor/dom/interfaces/attr.h>
#include <lexbor/dom/interfaces/character_data.h>
#include <lexbor/dom/interfaces/element.h>
#include <lexbor/html/interfaces/document.h>

#include "common/html/detail/lexbor_parse.hpp"
#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::html {
namespace {

bool is_element(const lxb_dom_node_t* node) { return node->type == LXB_DOM_NODE_TYPE_ELEMENT; }

bool is_text(const lxb_dom_node_t* node) {
  // CDATA sections count as text, so their content reaches text_nodes and walk like ordinary text.
  return node->type == LXB_DOM_NODE_TYPE_TEXT || node->type == LXB_DOM_NODE_TYPE_CDATA_SECTION;
}

// Elements whose text is code or markup for the browser rather than words
// for the reader.
bool is_page_code(const lxb_dom_node_t* node) {
  // Only elements can be page code; lexbor stores the tag id in local_name, so a switch on tag
  // constants suffices.
  if (!is_element(node)) return false;
  switch (node->local_name) {
    case LXB_TAG_SCRIPT:
    case LXB_TAG_STYLE:
    case LXB_TAG_NOSCRIPT:
    case LXB_TAG_TEMPLATE:
      return true;
    default:
      return false;
  }
}

// These are the five characters HTML splits class lists on; vertical tab is not among them.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view as_view(const lxb_char_t* data, std::size_t length) {
  // A null name or value becomes an empty view, so callers never dereference a missing buffer.
  if (data == nullptr) return {};
  return {reinterpret_cast<const char*>(data), length};
}

// The node after `node` in document order within the subtree of `root`, or
// nullptr; `descend` false skips the children of `node`. Walks with parent
// links, so it needs no stack however deep the tree is. Template contents are
// not children of their template in lexbor's tree either.
const lxb_dom_node_t* next_node(const lxb_dom_node_t* node, const lxb_dom_node_t* root,
                                bool descend) {
  if (descend && node->first_child != nullptr) return node->first_child;
  // Climbs until some ancestor has a next sibling, stopping at root so root's own siblings are
  // never visited: from a last grandchild of root with no uncle, this returns nullptr.
  while (node != root) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

const lxb_dom_node_t* next_element(const lxb_dom_node_t* node, const lxb_dom_node_t* root) {
  // The do-while moves before testing, so the starting node itself is never returned.
  do {
    node = next_node(node, root, true);
  } while (node != nullptr && !is_element(node));
  return node;
}

lxb_dom_element_t* as_element(const lxb_dom_node_t* node) {
  return lxb_dom_interface_element(const_cast<lxb_dom_node_t*>(node));
}

struct ParserInput {
  std::string_view text;
  bool cut = false;  // the page was longer than the limit
};

// The input as the parser takes it: at most `limit` bytes (cut at a
// character boundary), valid UTF-8, without a leading byte order mark (which
// a decoder would have consumed). Copies into `storage` only to repair bytes.
ParserInput prepare_input(std::string_view html, std::size_t limit, std::string& storage) {
  // The limit applies before the byte order mark is stripped, so a mark counts toward
  // max_input_bytes, and stripping it alone never sets cut.
  std::string_view input = text::cut_to_bytes(html, limit);
  const bool cut = input.size() < html.size();
  input = text::without_byte_order_mark(input);
  // Valid input stays a view into the caller's html; on repair the result views `storage`, which
  // the caller must keep alive while the text is used.
  if (text::is_valid_utf8(input)) return {input, cut};
  storage = text::to_valid_utf8(input);
  return {storage, cut};
}

}  // namespace

// ---- Element

std::string_view Element::local_name() const {
  std::size_t length = 0;
  const lxb_char_t* name = lxb_dom_element_local_name(as_element(node_), &length);
  return as_view(name, length);
}

std::optional<std::string_view> Element::attribute(std::string_view name) const {
  // Names compare case-insensitively, and the first match wins.
  for (const lxb_dom_attr_t* attribute = as_element(node_)->first_attr; attribute != nullptr;
       attribute = attribute->next) {
    std::size_t length = 0;
    const lxb_char_t* attribute_name = lxb_dom_attr_qualified_name(attribute, &length);
    if (!ascii::iequals(as_view(attribute_name, length), name)) continue;
    // A present attribute with no value record reads as an empty value, unlike an absent one,
    // which gives nullopt.
    if (attribute->value == nullptr) return std::string_view();
    return as_view(attribute->value->data, attribute->value->length);
  }
  return std::nullopt;
}

std::vector<Attribute> Element::attributes() const {
  std::vector<Attribute> attributes;
  for (const lxb_dom_attr_t* attribute = as_element(node_)->first_attr; attribute != nullptr;
       attribute = attribute->next) {
    std::size_t length = 0;
    const lxb_char_t* name = lxb_dom_attr_qualified_name(attribute, &length);
    const std::string_view value = attribute->value == nullptr
                                       ? std::string_view()
                                       : as_view(attribute->value->data, attribute->value->length);
    attributes.push_back({.name = as_view(name, length), .value = value});
  }
  return attributes;
}

bool Element::has_class(std::string_view class_name) const {
  const lxb_dom_attr_t* attribute = as_element(node_)->attr_class;  // the DOM keeps it at hand
  // An empty class_name is refused here because a token is empty when only spaces remain, and that
  // would otherwise match.
  if (attribute == nullptr || attribute->value == nullptr || class_name.empty()) return false;
  const std::string_view classes = as_view(attribute->value->data, attribute->value->length);
  std::size_t i = 0;
  // Example: in "  a  b", spaces are skipped to index 2, "a" spans 2 to 3, then "b" spans 5 to 6
  // and matches.
  while (i < classes.size()) {
    while (i < classes.size() && is_html_space(classes[i])) ++i;
    std::size_t end = i;
    while (end < classes.size() && !is_html_space(classes[end])) ++end;
    if (classes.substr(i, end - i) == class_name) return true;
    i = end;
  }
  return false;
}

std::optional<Element> Element::parent() const {
  const lxb_dom_node_t* parent = node_->parent;
  // The html element's parent is the document node, not an element, so it reports no parent.
  if (parent == nullptr || !is_element(parent)) return std::nullopt;
  return Element(parent);
}

std::vector<Element> Element::children() const {
  std::vector<Element> out;
  for (const lxb_dom_node_t* child = node_->first_child; child != nullptr; child = child->next) {
    if (is_element(child)) out.push_back(Element(child));
  }
  return out;
}

Descendants Element::descendants() const { return Descendants(node_); }

std::vector<std::string_view> Element::text_nodes(TextFilter filter) const {
  std::vector<std::string_view> out;
  // Starting from node_ with node_ as root keeps the walk inside this element and skips the
  // element itself.
  const lxb_dom_node_t* node = next_node(node_, node_, true);
  while (node != nullptr) {
    if (is_text(node)) {
      const lexbor_str_t& data = lxb_dom_interface_character_data(node)->data;
      out.push_back(as_view(data.data, data.length));
    }
    // Under TextFilter::all, the text inside script, style, noscript and template elements is
    // collected too; otherwise their subtrees are skipped whole.
    const bool descend = filter == TextFilter::all || !is_page_code(node);
    node = next_node(node, node_, descend);
  }
  return out;
}

std::string Element::text(std::string_view separator, TextFilter filter) const {
  std::string out;
  bool first = true;
  for (const std::string_view piece : text_nodes(filter)) {
    if (!first) out += separator;
    out += piece;
    first = false;
  }
  return out;
}

void Element::walk(NodeVisitor& visitor, TextFilter filter) const {
  const lxb_dom_node_t* node = node_->first_child;
  while (node != nullptr) {
    bool entered = false;
    if (is_text(node)) {
      const lexbor_str_t& data = lxb_dom_interface_character_data(node)->data;
      visitor.text(as_view(data.data, data.length));
    } else if (is_element(node) && (filter == TextFilter::all || !is_page_code(node))) {
      // enter decides whether the walk goes into this element; leave is called only for elements
      // that were entered.
      entered = visitor.enter(Element(node));
    }
    if (entered && node->first_child != nullptr) {
      node = node->first_child;
      continue;
    }
    // An entered element with no children is left at once.
    if (entered) visitor.leave(Element(node));
    // On to the next sibling, leaving every element whose last child this was.
    while (node != node_ && node->next == nullptr) {
      node = node->parent;
      if (node != node_) visitor.leave(Element(node));
    }
    node = node == node_ ? nullptr : node->next;
  }
}

// ---- Descendants

Descendants::iterator& Descendants::iterator::operator++() {
  // The walk is stack-free and excludes root; it ends when next_element returns nullptr.
  node_ = next_element(node_, root_);
  return *this;
}

Descendants::iterator Descendants::begin() const {
  // The first element after root starts the range, so root is not among its own descendants.
  return iterator(next_element(root_, root_), root_);
}

// ---- Document

struct Document::State {
  LexborDocument document;
  bool truncated = false;
  std::size_t dropped_start_tags = 0;
};

Document Document::parse(std::string_view html, const ParseLimits& limits) {
  // `repaired` must outlive parse_within_budget, because input.text may view it.
  std::string repaired;
  const ParserInput input = prepare_input(html, limits.max_input_bytes, repaired);
  BudgetedParse parsed = parse_within_budget(input.text, limits);
  auto state = std::make_unique<State>();
  state->document = std::move(parsed.document);
  // The document counts as truncated if either the input limit or a parse budget cut the page.
  state->truncated = parsed.truncated || input.cut;
  state->dropped_start_tags = parsed.dropped_start_tags;
  return Document(std::move(state));
}

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Element Document::root() const {
  return Element(lxb_dom_interface_node(lxb_dom_document_element(&state_->document->dom_document)));
}

bool Document::truncated() const { return state_->truncated; }

std::size_t Document::dropped_start_tags() const { return state_->dropped_start_tags; }

}  // namespace zelvo::html
