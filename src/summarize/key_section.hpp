#pragma once
// The key section of an article page: the prose under its "Executive
// Summary" heading, or failing that its "The takeaway" heading.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// The section under the page's Executive Summary heading (else under The
// takeaway heading) as one line of at most 1200 bytes: the paragraphs after
// the heading, joined by single spaces, up to and including the one that
// brings the count of '.', '!' and '?' above 3, and never from an
// "Additional resources", "About Unit 42" or "Tags" paragraph on. Nothing
// when the page has no such heading or the section is empty.
std::optional<std::string> extract_key_section(std::string_view html);

}  // namespace zelvo
