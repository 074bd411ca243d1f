#pragma once
// Keeps hostile HTML from driving the parser into deep trees. The HTML5 tree
// builder scans its stack of open elements for most tags, so a page of a few
// hundred thousand unclosed tags costs it quadratic time, and the formatting
// elements it re-opens after every block can multiply a small page into
// millions of elements. The guard follows the tree builder's stack ahead of the
// parser and rewrites the input so that neither can happen.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::html {

struct GuardedHtml {
  std::string text;                    // the HTML to hand to the parser
  std::size_t dropped_start_tags = 0;  // start tags removed for nesting too deep
  bool truncated = false;              // cut where the element budget ran out
};

struct NestingGuardOptions {
  std::size_t max_depth = 512;
  std::size_t max_elements = 1'000'000;
  bool drop_foreign_content = false;  // also remove every svg and math start tag
};

// Start tags that would nest deeper than `max_depth` open elements are removed
// (their content stays, joined to the enclosing element), and the input is cut
// before the token that would make the parser create more than `max_elements`
// elements. Elements without content (void, self-closing foreign elements) and
// raw-text elements (script, style, textarea, ...) are never removed;
// frameset and isindex start tags always are (a frameset switches the parser
// to frame rules, and frame pages have no content of their own; the obsolete
// isindex expands into a form). The
// model errs towards deeper estimates, so the parser's real depth stays within
// a few levels of `max_depth`.
GuardedHtml guard_html_nesting(std::string_view html, const NestingGuardOptions& options);

}  // namespace zelvo::html
