#pragma once
// Keeps hostile HTML from driving the parser into deep trees. gumbo's tree
// builder scans its stack of open elements for most tags, so a page of a few
// hundred thousand unclosed tags costs it quadratic time (10,000 nested divs
// take seconds, 100,000 take minutes), and the formatting elements it re-opens
// after every block can multiply a small page into millions of elements. The
// guard follows the tree builder's stack ahead of the parser and rewrites the
// input so that neither can happen. It also keeps from the parser the few
// constructs on which gumbo 0.10.1 fails an assertion (and would abort the
// process).

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::html {

struct GuardedHtml {
  std::string text;                    // the HTML to hand to the parser
  std::size_t dropped_start_tags = 0;  // start tags removed
  bool truncated = false;              // cut where the element budget ran out
};

struct NestingGuardOptions {
  std::size_t max_depth = 256;
  std::size_t max_elements = 1'000'000;
  bool drop_foreign_content = false;  // also remove every svg and math start tag
};

// Start tags that would nest deeper than `max_depth` open elements (or
// deeper than 32 SVG and MathML elements) are removed, their content staying
// in the enclosing element, and the input is cut before the token that would
// make the parser create more than `max_elements` elements. Elements without
// content (void, self-closing foreign elements) and raw-text elements
// (script, style, textarea, ...) are never removed. Always removed: frameset
// and isindex start tags (a frameset switches the parser to frame rules, and
// frame pages have no content of their own; the obsolete isindex expands into
// a form), SVG and MathML elements named like table and form parts (select,
// td, ...), and CDATA sections inside SVG or MathML elements whose content is
// HTML (desc, mi, ...).
GuardedHtml guard_html_nesting(std::string_view html, const NestingGuardOptions& options);

}  // namespace zelvo::html
