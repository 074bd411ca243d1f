#pragma once
// The main text of a web page: the readable article without navigation,
// scripts, style sheets, cookie banners and teasers.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::summarize {

// Takes the page's article element (else main, role=main, a common content
// class or id, else body), and gives the text of its paragraphs, list items,
// text-only divisions and code blocks as blocks separated by an empty line.
// A paragraph, list item or division gives one line: lines that look like
// script, style rules or crumbs are dropped, as are blocks under 40 bytes
// and short blocks before the first one of seven or more words. A code block
// (a pre element, or a code element of several lines outside a pre) keeps
// its lines as written and is never dropped for its length. Repeated blocks
// come once; a first sentence repeated right after itself comes once. Never
// fails; a page without usable text gives the empty text.
std::string html_to_main_text(std::string_view html);

// html_to_main_text, with the side text (html::side_text: code blocks,
// table cells, quotations) of the same article element, only its code
// blocks when the text came from the body, the last resort; and the main
// text as a reader sees the page, which the finders of indicators and rules
// read in place of the text, before the side text.
struct MainText {
  std::string text;
  std::string side_text;
  // The same blocks built from what a reader sees: without the text of
  // script, style, noscript and template elements and of media players
  // (html::is_media_player: "jwplayer", "video-player", "player-container",
  // not "threat-player" or "key-player"), without JSON data for the page's
  // scripts (html::is_script_data: a JSON block that is hidden, or whose
  // attributes say it is data for a script; JSON the page shows stays, in
  // blocks that rich editors stamp with their own data attributes too),
  // and without the code that
  // the side text reads in its lines (code blocks and highlighters' tables,
  // unless they stand in a table cell or quotation the side text reads as
  // such). None when it is `text`.
  std::optional<std::string> reader_text{};
};
MainText html_to_main_text_and_side(std::string_view html);

}  // namespace zelvo::summarize
