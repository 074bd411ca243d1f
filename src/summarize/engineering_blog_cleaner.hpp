#pragma once
// The body of a post on the infrastructure vendor's engineering blog, read
// from its stored text without the post's head.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// `text` without the head of the post: everything up to and including the
// first line equal to the trimmed `title` (nothing when the title is blank
// or no line equals it), then a date line ("2024-05-01"), then every blank
// or author line ("By Jane Doe", up to four capitalised words of letters and
// '-', at most 80 bytes, no ':', ',' or '.'). The non-blank lines that
// remain, trimmed, joined with single line feeds. Pure; never fails.
std::string clean_engineering_blog_text(std::string_view text, std::string_view title);

}  // namespace zelvo::summarize
