#pragma once
// The text of one feed element, built from stream events: its character data
// with the tags inside dropped (what a DOM's text content gives) or, for
// summaries and content bodies holding elements, the markup of its children
// serialised back (what an XML serialiser writes: empty elements as "<br/>",
// "&", "<" and ">" escaped in text, quotes and white-space characters too in
// attribute values). Atom's type="xhtml" body gives the markup inside its one
// wrapping div. The buffers are reused from one element to the next.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/feeds/detail/xml_stream.hpp"

namespace zelvo::ingest {

class ElementText {
 public:
  // Starts an element. `keep_markup`: a body that gives its markup when it
  // holds elements; `xhtml`: its type attribute is "xhtml".
  void begin(bool keep_markup, bool xhtml);

  // Events inside the element.
  void open_child(const XmlStartTag& tag);
  void close_child();
  void add_text(std::string_view text);

  // The element's text, as said above.
  std::string take() const;

 private:
  void end_pending_start_tag();
  bool innermost_is_first_child() const;

  bool keep_markup_ = false;
  bool xhtml_ = false;
  bool has_elements_ = false;
  std::string text_;
  std::string markup_;
  std::vector<std::string> open_;   // qualified names of the open children
  bool start_tag_pending_ = false;  // the innermost start tag still lacks its ">"
  std::size_t direct_children_ = 0;
  bool first_child_is_div_ = false;
  std::size_t first_child_inner_begin_ = 0;
  std::size_t first_child_inner_end_ = 0;
};

}  // namespace zelvo::ingest
