#pragma once
// Small PDF documents made on the spot for tests and benchmarks: each page
// shows its lines of ASCII text in Helvetica, one under the other.
//
//   std::string pdf = zelvo::test::text_pdf({{"Page one", "second line"}, {"Page two"}});

#include <cstddef>
#include <string>
#include <vector>

namespace zelvo::test {

// One page's lines, top to bottom.
using PdfPage = std::vector<std::string>;

// A complete PDF 1.4 file (catalog, page tree, one font, one content stream
// per page, cross-reference table) with `pages` in order. A page without
// lines is blank. Parentheses and backslashes in the lines are escaped.
std::string text_pdf(const std::vector<PdfPage>& pages);

// A one-page PDF whose content stream, Flate-compressed, unpacks into
// `operator_bytes` of text operators that show one character "x": a small
// file that keeps a reader busy in proportion to `operator_bytes` (about a
// thousand times its own size).
std::string text_operator_bomb(std::size_t operator_bytes);

}  // namespace zelvo::test
