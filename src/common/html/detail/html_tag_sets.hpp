#pragma once
// Groups of HTML tags as the HTML5 tree builder (in gumbo's version of it)
// treats them, for the nesting guard's model of the parser.

#include <gumbo.h>

#include <initializer_list>
#include <string_view>

#include "common/html/detail/html_tag_scanner.hpp"

namespace zelvo::html {

bool tag_in(GumboTag tag, std::initializer_list<GumboTag> tags);

bool is_heading(GumboTag tag);

// Elements without content or end tag (br, img, input, ...).
bool is_void(GumboTag tag);

// How the tokenizer reads what follows the start tag of an HTML element.
ContentMode content_mode(GumboTag tag);

// Start tags that first close an open p element.
bool closes_p(GumboTag tag);

// Elements kept on the list of active formatting elements (a, b, font, ...).
bool is_formatting(GumboTag tag);

// Elements whose start puts a marker on the list of active formatting elements.
bool sets_marker(GumboTag tag);

// caption, col, colgroup, tbody, td, tfoot, th, thead, tr.
bool is_table_part(GumboTag tag);

// HTML elements of the "special" category as gumbo has it (without main).
bool is_special_html(GumboTag tag);

// Start tags that end foreign content (font only with a color, face or size).
bool breaks_out_of_foreign_content(GumboTag tag, std::string_view attributes);

// Start tags before which the parser re-opens closed formatting elements.
bool reconstructs_before(GumboTag tag);

// HTML tag names that gumbo mishandles on SVG or MathML elements.
bool confuses_parser_as_foreign(GumboTag tag);

// Whether an annotation-xml tag's encoding attribute makes its content HTML
// ("text/html" or "application/xhtml+xml", character references decoded).
bool has_html_encoding(std::string_view attributes);

}  // namespace zelvo::html
