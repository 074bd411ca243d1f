#pragma once
// The article paragraph of a post on the security vendor's news blog, read
// from its stored text, whose pages bring tag-manager, analytics and frame
// snippets, the blog's tagline, name and menus along.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// The best paragraph of `text`. Lines are normalised (normalize_line,
// no-break spaces read as spaces); lines of tag-manager, analytics and frame
// code, the blog's tagline, name, research menu and language menu, and lines
// of at most 40 characters without a letter or digit are left out without
// ending a paragraph; empty lines end one. Of the paragraphs of at least 20
// words that name no page code ("window.", "datalayer", "gtm-", "boomr",
// "<iframe", ...), the one with the most alphabetic characters (the first of
// equals); without one, of all paragraphs the one with the most (the last of
// equals). With no paragraph at all: the whole text, each run of spaces,
// tabs and carriage returns written as one space, trimmed. Pure; never
// fails.
std::string strip_tag_manager_noise(std::string_view text);

}  // namespace zelvo::summarize
