#pragma once
// Runs lexbor's HTML5 parser on a page within the budget of ParseLimits.
//
// lexbor's tokenizer hands every token to its tree builder through a
// callback; the budget sits in that callback and sees each token first. What
// it keeps from the tree builder, and why (measured on lexbor 3.0.0):
// - start tags nested deeper than max_depth: the tree builder scans its stack
//   of open elements for many tokens, so deep nesting costs quadratic time
//   (20,000 nested divs: 0.4 s; 100,000: 17 s);
// - formatting start tags while kMaxActiveFormatting formatting elements are
//   active: each time a block closes them, the tree builder re-creates every
//   active one, attributes included, for the next text or tag, so 125 KB of
//   "<b x=N><p>" builds 18 GB of elements;
// - attributes after a tag's kMaxAttributes-th: the tree builder compares each
//   attribute of a tag with all the earlier ones (40,000 attributes: 5 s);
// - every token after the tree reaches max_elements elements (counted as the
//   tree builder inserts them, re-opened formatting elements included),
//   passes max_tree_bytes of memory, or after the tree builder has scanned
//   its stack of open elements too long (kMaxStackWork: even within the depth
//   limit, 16 MB of stray end tags under 256 open elements would take
//   seconds): the input is cut there.
// Besides, the page goes to the tokenizer in chunks, between which the
// attributes of a tag that never ends are trimmed the same way; the tables of
// tag and attribute names are sized to the input (lexbor's fixed 128 buckets
// make 200,000 distinct custom tag names take 14 s, and even 65,536 leave two
// million names at 8 s); the tokenizer keeps duplicate attributes (the tree
// builder drops them; the tokenizer's own check is quadratic) and hands back
// each tag's attribute records, which it would otherwise keep to the end of
// the parse; and parse errors are not recorded (lexbor keeps one entry per
// error, and a page can hold millions).

#include <cstddef>
#include <memory>
#include <string_view>

#include "common/html/html.hpp"

struct lxb_html_document;

namespace zelvo::html {

struct LexborDocumentDeleter {
  void operator()(lxb_html_document* document) const;
};
using LexborDocument = std::unique_ptr<lxb_html_document, LexborDocumentDeleter>;

struct BudgetedParse {
  LexborDocument document;
  bool truncated = false;  // a budget cut the input
  std::size_t dropped_start_tags = 0;
};

// Parses `html`, which must be valid UTF-8 (max_input_bytes is the caller's).
// Throws std::invalid_argument when max_tree_bytes is below what an empty
// document takes, std::bad_alloc when lexbor fails for want of memory.
BudgetedParse parse_within_budget(std::string_view html, const ParseLimits& limits);

}  // namespace zelvo::html
