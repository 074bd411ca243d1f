#pragma once
// Page HTML read as plain text, the way the key-section and report cleaners
// read it: no HTML parser, only fixed tag texts and markup blocks; and the
// paragraph steps the two report cleaners share.
//
// Every step runs in time linear in the page size, whatever the markup (an
// unclosed script or comment included). Texts are UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::summarize {

// Whether HTML comments are removed as blocks of their own, or left to the
// tag step (which then removes "<!--" up to the first '>').
enum class CommentBlocks { Keep, Remove };

// The text of `html`: every no-break space written as a space; the block tags
// of break_block_tags (written exactly so) as a blank line; then every
// script element ("<script" in any letter case up to the first "</script>"
// after the end of its opening tag), every style element likewise, with
// CommentBlocks::Remove every comment ("<!--" up to the first "-->" after
// it), and finally every tag ('<', one or more characters other than '>',
// '>') replaced by one space. Character references stay as written.
std::string page_markup_text(std::string_view html, CommentBlocks comments);

// A test for paragraphs that a cleaner drops.
using DropTest = bool (*)(std::string_view paragraph);

// The paragraphs that `drop` does not accept, in order, without any whose
// lower-cased form (full Unicode mapping) equals that of one kept earlier.
std::vector<std::string> kept_paragraphs(std::vector<std::string> paragraphs, DropTest drop);

// The paragraph at `start` and at most the next two, joined with "\n\n"; a
// further paragraph is appended only while the joined text is at most 1799
// bytes long. Requires start < paragraphs.size().
std::string join_report_paragraphs(const std::vector<std::string>& paragraphs, std::size_t start);

}  // namespace zelvo::summarize
