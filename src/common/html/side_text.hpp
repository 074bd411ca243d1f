#pragma once
// What an article writes beside its prose: code blocks, table cells and
// quotations. The stored article text keeps to headings, paragraphs and list
// items; the rule finder and the indicator search also read this text, since
// reports publish their rules in code blocks and their indicators in tables.

#include <string>

#include "common/html/html.hpp"

namespace zelvo::html {

// Which side elements side_text reads.
enum class SideParts {
  all,        // code blocks, table cells, quotations and paragraphs in lines
  code_only,  // code blocks (a code highlighter's table among them)
};

// The text of the pre, code, td, th, blockquote and dd elements below
// `container`, of its paragraphs written in lines (a p holding a br: a rule
// or a list that an editor wrote line by line) and divisions written in
// lines, and of its code highlighters' tables, in document order, one
// block each, blocks separated by an empty line. An element inside another
// of them is read with it, not again; a cell holding a table lays the page
// out, and the cells of that table are read instead.
//
// Code keeps its text as written (text nodes joined without a separator),
// with a line break for each br and at the end of each block element inside
// it (a highlighter's div per line), unless the line has ended already, and
// no-break spaces read as spaces. A highlighter's table (each row a cell of
// line numbers and a cell of code) is read row by row without the numbers.
//
// Cells, quotations, paragraphs and descriptions (dd) have their text nodes
// joined by line breaks (SideParts::all only), so the words of neighbouring
// paragraphs in a cell stay apart; a line feed that the markup writes right
// after a br is no empty line; a wbr joins the parts of a word
// (word_break_joins), so do soft hyphens and zero-width characters inside
// it, and a digest or link that the cell wraps over lines is joined again
// (detail/wrapped_values.hpp), two SHA-256 halves when the labels of the
// cell (its row's and column's), the paragraph (the line before it) or the
// description (its term) name SHA-256 alone.
//
// A division written in lines, one division per line as rich editors write
// what is typed (at least three, holding text and inline elements only,
// some lines indented), is read as code (SideParts::all only).
//
// Only what a reader sees is read (TextFilter::skip_page_code); blocks that
// are blank are left out. Empty when there are none.
std::string side_text(Element container, SideParts parts = SideParts::all);

// Whether `element` is a code highlighter's table (rows of a cell of line
// numbers and a cell of code), which side_text reads as code.
bool is_code_table(Element element);

// The text a reader sees below `root` outside the code blocks that
// side_text reads (SideParts::code_only): its text nodes joined by a space,
// or by a line break where a br or the start or end of a block element lies
// between them. The words are those of the text nodes joined by spaces; the
// lines keep a rule written in prose apart from the text around it.
std::string text_beside_code(Element root);

// The element's text nodes joined by one space (Element::text), except
// across a wbr, which breaks no word: a link that a wbr lets wrap is one.
std::string text_joined_at_wbr(Element element);

// Whether a wbr joins the text before it to the text `next` after it: it
// does, unless `next` starts a link of its own ("https://…", "hxxps://…"),
// since a link never runs on into a new scheme.
bool word_break_joins(std::string_view next);

}  // namespace zelvo::html
