#pragma once
// The text of one line of prose (a paragraph, a list item, a heading) as the
// indicator search reads it.

#include <string>
#include <string_view>

#include "common/html/html.hpp"

namespace zelvo::html {

// The text nodes of `element` joined by a space, as Element::text gives
// them, except where the element puts the two halves of a SHA-256 (32 hex
// digits each) on lines of their own ("SHA-256:<br>2c26…<br>1342…"): they
// are one digest where the element's text before them, or else
// `label_before` (the line before the element, when it is a label of a
// few words), names SHA-256 and no other
// digest. Elsewhere two such halves stay two MD5 digests.
std::string prose_line_text(Element element, std::string_view label_before);

}  // namespace zelvo::html
