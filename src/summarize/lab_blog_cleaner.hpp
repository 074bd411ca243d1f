#pragma once
// The pre-cleaner of the security vendor's research-lab blog: what
// summarize-one applies to such an item's text before it picks the route.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// The body paragraph of a lab-blog post. Lines are normalised
// (normalize_line, no-break spaces read as spaces); furniture lines ("Posted
// on", "Thanks", "Categories:", "Tags:", "Share on", "Subscribe",
// "Author:") and short heading lines (at most three words, under 30 bytes,
// letters, digits and a little punctuation) are left out without ending a
// paragraph; empty lines end one. The chosen paragraph is the first that
// opens with a date with an abbreviated month ("Mar 5, 2024", "On Jan. 3
// 2024"), else the one with the most alphabetic characters (the last of
// equals); a leading "5 March 2024" (and "minute read") is removed from it.
// With no paragraph at all: the whole text, each run of spaces, tabs and
// carriage returns written as one space, trimmed. Pure; never fails.
std::string clean_lab_blog_text(std::string_view text);

}  // namespace zelvo::summarize
