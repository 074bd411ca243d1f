#pragma once
// What an article writes beside its prose: code blocks, table cells and
// quotations. The stored article text keeps to headings, paragraphs and list
// items; the rule finder and the indicator search also read this text, since
// reports publish their rules in code blocks and their indicators in tables.

#include <string>

#include "common/html/html.hpp"

namespace zelvo::html {

// The text of the pre, code, td, th and blockquote elements below
// `container`, in document order, one block each, blocks separated by an
// empty line. An element inside another of them is read with it, not again.
// Code keeps its text as written (text nodes joined without a separator);
// cells and quotations have their text nodes joined by line breaks, so the
// words of neighbouring paragraphs in a cell stay apart. Only what a reader
// sees is read (TextFilter::skip_page_code); blocks that are blank are left
// out. Empty when there are none.
std::string side_text(Element container);

}  // namespace zelvo::html
