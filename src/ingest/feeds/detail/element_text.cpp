/*
 * Collects one feed element's text from stream events into one of two buffers. Character data goes
 * to `text_` until the first child element appears; in markup mode that text is then escaped into
 * `markup_`, and every later event is appended there. A start tag is left without its ">" until
 * the next event, so an element that closes at once is written as "/>". For an XHTML body with
 * exactly one direct child div, the byte range between that div's start and end tags is tracked,
 * and take() returns only that range.
 */
#include "ingest/feeds/detail/element_text.hpp"

namespace zelvo::ingest {
namespace {

// Appends `text` with the characters of `specials` written as references.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
  // `start` marks the first character not yet copied, so each run of plain characters goes out in
  // one append.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string_view reference;
    switch (c) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '\r':
        reference = "&#13;";
        break;
      case '"':
        // In text content, quotes, newlines and tabs stay literal (an empty reference means no
        // escape); in an attribute, `a"b` becomes `a&quot;b`.
        reference = attribute ? "&quot;" : "";
        break;
      case '\n':
        reference = attribute ? "&#10;" : "";
        break;
      case '\t':
        reference = attribute ? "&#9;" : "";
        break;
      default:
        break;
    }
    if (reference.empty()) continue;
    // Flushes the plain run before the special character, then skips past it.
    out.append(text.substr(start, i - start));
    out.append(reference);
    start = i + 1;
  }
  out.append(text.substr(start));
}

void append_name(std::string& out, const XmlName& name) {
  if (!name.prefix.empty()) {
    out.append(name.prefix);
    out += ':';
  }
  out.append(name.local);
}

void append_start_tag(std::string& out, const XmlStartTag& tag) {
  out += '<';
  append_name(out, tag.name());
  // Namespace declarations are written before the ordinary attributes, each as xmlns or
  // xmlns:prefix with its URI escaped as an attribute value.
  for (std::size_t i = 0; i < tag.namespace_count(); ++i) {
    const XmlNamespaceDeclaration declaration = tag.declared_namespace(i);
    out += declaration.prefix.empty() ? " xmlns" : " xmlns:";
    out.append(declaration.prefix);
    out += "=\"";
    append_escaped(out, declaration.uri, true);
    out += '"';
  }
  for (std::size_t i = 0; i < tag.attribute_count(); ++i) {
    const XmlAttribute attribute = tag.attribute(i);
    out += ' ';
    append_name(out, attribute.name);
    out += "=\"";
    append_escaped(out, attribute.value, true);
    out += '"';
  }
}

}  // namespace

void ElementText::begin(bool keep_markup, bool xhtml) {
  // Every field is reset, so nothing from the previous element leaks into this one.
  keep_markup_ = keep_markup;
  xhtml_ = xhtml;
  has_elements_ = false;
  text_.clear();
  markup_.clear();
  open_.clear();
  start_tag_pending_ = false;
  direct_children_ = 0;
  first_child_is_div_ = false;
  first_child_inner_begin_ = first_child_inner_end_ = 0;
}

bool ElementText::innermost_is_first_child() const {
  return open_.size() == 1 && direct_children_ == 1;
}

void ElementText::end_pending_start_tag() {
  if (!start_tag_pending_) return;
  markup_ += '>';
  start_tag_pending_ = false;
  // Once the first top-level child's ">" is written, its inner markup starts at this offset.
  if (innermost_is_first_child()) first_child_inner_begin_ = markup_.size();
}

void ElementText::open_child(const XmlStartTag& tag) {
  if (!keep_markup_) {
    // Outside markup mode, empty names only track depth; `has_elements_` stays false, so the text
    // of every descendant keeps joining `text_`.
    open_.emplace_back();
    return;
  }
  if (!has_elements_) {
    has_elements_ = true;
    // The text seen before the first child was kept raw, so it is escaped now as it moves into the
    // markup.
    append_escaped(markup_, text_, false);
  }
  end_pending_start_tag();
  // Only top-level children are counted, and only the first is checked for being a div, by local
  // name, whatever its prefix.
  if (open_.empty() && ++direct_children_ == 1) first_child_is_div_ = tag.name().local == "div";
  append_start_tag(markup_, tag);
  start_tag_pending_ = true;
  std::string name;
  append_name(name, tag.name());
  open_.push_back(std::move(name));
}

void ElementText::close_child() {
  // A close with no open child is ignored.
  if (open_.empty()) return;
  if (keep_markup_) {
    const bool first_child = innermost_is_first_child();
    if (start_tag_pending_) {
      markup_ += "/>";
      start_tag_pending_ = false;
      // A first child that closes right away, such as "<div/>", leaves an empty inner range.
      if (first_child) first_child_inner_begin_ = first_child_inner_end_ = markup_.size();
    } else {
      // The inner range ends before the end tag: for `<div><p>x</p></div>` it spans "<p>x</p>".
      if (first_child) first_child_inner_end_ = markup_.size();
      markup_ += "</";
      markup_ += open_.back();
      markup_ += '>';
    }
  }
  open_.pop_back();
}

void ElementText::add_text(std::string_view text) {
  if (!has_elements_) {
    text_.append(text);
    return;
  }
  end_pending_start_tag();
  append_escaped(markup_, text, false);
}

std::string ElementText::take() const {
  if (!has_elements_) return text_;
  // White space around the single div lies outside the tracked range and is dropped; with two
  // children, or one that is not a div, the whole markup is returned.
  if (xhtml_ && direct_children_ == 1 && first_child_is_div_) {
    return markup_.substr(first_child_inner_begin_,
                          first_child_inner_end_ - first_child_inner_begin_);
  }
  return markup_;
}

}  // namespace zelvo::ingest
