#include "common/html/html.hpp"

#include <gumbo.h>

#include <stdexcept>

#include "common/html/detail/gumbo_arena.hpp"
#include "common/html/detail/html_nesting_guard.hpp"
#include "common/html/detail/html_tag_scanner.hpp"

namespace zelvo::html {
namespace {

// The child nodes of `node` that belong to the tree. Template contents do not
// (they form a separate fragment in the DOM).
const GumboVector* child_nodes(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

bool is_element(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool is_text(const GumboNode* node) {
  return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
         node->type == GUMBO_NODE_CDATA;
}

// The node after `node` in document order within the subtree of `root`, or
// nullptr; `descend` false skips the children of `node`. Walks with parent
// links, so it needs no stack however deep the tree is.
const GumboNode* next_node(const GumboNode* node, const GumboNode* root, bool descend) {
  if (descend) {
    const GumboVector* children = child_nodes(node);
    if (children != nullptr && children->length > 0) {
      return static_cast<const GumboNode*>(children->data[0]);
    }
  }
  while (node != root) {
    const GumboNode* parent = node->parent;
    const GumboVector& siblings = *child_nodes(parent);
    const std::size_t next = node->index_within_parent + 1;
    if (next < siblings.length) return static_cast<const GumboNode*>(siblings.data[next]);
    node = parent;
  }
  return nullptr;
}

const GumboNode* next_element(const GumboNode* node, const GumboNode* root) {
  do {
    node = next_node(node, root, true);
  } while (node != nullptr && !is_element(node));
  return node;
}

std::string_view unknown_tag_name(const GumboElement& element) {
  GumboStringPiece piece = element.original_tag;
  gumbo_tag_from_original_text(&piece);
  return {piece.data, piece.length};
}

// Tags gumbo does not know keep their name only as written in the source;
// lower-case it there, so local names are lower case for every element.
void lower_case_unknown_tag_names(const GumboNode* root) {
  for (const GumboNode* node = root; node != nullptr; node = next_element(node, root)) {
    if (!is_element(node) || node->v.element.tag != GUMBO_TAG_UNKNOWN) continue;
    const std::string_view name = unknown_tag_name(node->v.element);
    auto* bytes = const_cast<char*>(name.data());  // points into the document's own source copy
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (bytes[i] >= 'A' && bytes[i] <= 'Z') bytes[i] = static_cast<char>(bytes[i] + 32);
    }
  }
}

bool is_script_or_style(const GumboNode* node) {
  return node->type == GUMBO_NODE_ELEMENT &&
         (node->v.element.tag == GUMBO_TAG_SCRIPT || node->v.element.tag == GUMBO_TAG_STYLE);
}

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary.
std::size_t utf8_prefix_length(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t length = limit;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace

// ---- Element

std::string_view Element::local_name() const {
  const GumboElement& element = node_->v.element;
  if (element.tag == GUMBO_TAG_UNKNOWN) return unknown_tag_name(element);
  return gumbo_normalized_tagname(element.tag);
}

std::optional<std::string_view> Element::attribute(std::string_view name) const {
  const GumboVector& attributes = node_->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
    if (ascii_iequals(attribute->name, name)) return std::string_view(attribute->value);
  }
  return std::nullopt;
}

bool Element::has_class(std::string_view class_name) const {
  const auto classes = attribute("class");
  if (!classes || class_name.empty()) return false;
  std::size_t i = 0;
  while (i < classes->size()) {
    while (i < classes->size() && is_html_space((*classes)[i])) ++i;
    std::size_t end = i;
    while (end < classes->size() && !is_html_space((*classes)[end])) ++end;
    if (classes->substr(i, end - i) == class_name) return true;
    i = end;
  }
  return false;
}

std::optional<Element> Element::parent() const {
  const GumboNode* parent = node_->parent;
  if (parent == nullptr || !is_element(parent)) return std::nullopt;
  return Element(parent);
}

std::vector<Element> Element::children() const {
  std::vector<Element> out;
  const GumboVector* children = child_nodes(node_);
  if (children == nullptr) return out;
  for (unsigned i = 0; i < children->length; ++i) {
    const auto* child = static_cast<const GumboNode*>(children->data[i]);
    if (is_element(child)) out.push_back(Element(child));
  }
  return out;
}

Descendants Element::descendants() const { return Descendants(node_); }

std::vector<std::string_view> Element::text_nodes(TextFilter filter) const {
  std::vector<std::string_view> out;
  const GumboNode* node = next_node(node_, node_, true);
  while (node != nullptr) {
    if (is_text(node)) out.emplace_back(node->v.text.text);
    const bool descend = filter == TextFilter::all || !is_script_or_style(node);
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

// ---- Descendants

Descendants::iterator& Descendants::iterator::operator++() {
  node_ = next_element(node_, root_);
  return *this;
}

Descendants::iterator Descendants::begin() const {
  return iterator(next_element(root_, root_), root_);
}

// ---- Document

struct Document::State {
  explicit State(std::size_t budget) : arena(budget) {}

  std::string source;  // the text the tree points into
  GumboArena arena;
  GumboOutput* output = nullptr;
  bool truncated = false;
  std::size_t dropped_start_tags = 0;
};

// Guards the input and parses it. Should gumbo still fail an assertion, the
// page is guarded again without its SVG and MathML (where the known failures
// live); a parse that needs more memory than the budget is retried on ever
// shorter prefixes.
Document Document::parse(std::string_view html, const ParseLimits& limits) {
  auto state = std::make_unique<State>(limits.max_tree_bytes);
  const std::string_view input = html.substr(0, utf8_prefix_length(html, limits.max_input_bytes));
  NestingGuardOptions options{limits.max_depth, limits.max_elements, false};
  const auto guard = [&] {
    GuardedHtml guarded = guard_html_nesting(input, options);
    state->source = std::move(guarded.text);
    state->truncated = input.size() < html.size() || guarded.truncated;
    state->dropped_start_tags = guarded.dropped_start_tags;
  };
  guard();
  std::string_view source = state->source;
  while (true) {
    const ArenaParse parsed = state->arena.parse(source);
    if (parsed.failure == ParseFailure::none) {
      state->output = parsed.output;
      break;
    }
    if (parsed.failure == ParseFailure::parser_aborted && !options.drop_foreign_content) {
      options.drop_foreign_content = true;
      guard();
      source = state->source;
      continue;
    }
    if (source.empty()) throw std::invalid_argument("HTML parse limit max_tree_bytes is too small");
    source = source.substr(0, utf8_prefix_length(source, source.size() / 2));
    state->truncated = true;
  }
  lower_case_unknown_tag_names(state->output->root);
  return Document(std::move(state));
}

Document::Document(std::unique_ptr<State> state) : state_(std::move(state)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Element Document::root() const { return Element(state_->output->root); }

bool Document::truncated() const { return state_->truncated; }

std::size_t Document::dropped_start_tags() const { return state_->dropped_start_tags; }

}  // namespace zelvo::html
