#pragma once
// Texts from the database written into Markdown so that they stay text: a
// title cannot open a link, an emphasis, inline code or raw HTML, and an
// address becomes a link only when it is a web address.

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::desktop {

// `text` with a backslash before each character that would start inline
// markup (\ ` * _ [ ] < > | ~) and every line break or tab made a space, so
// it stays on its list line.
std::string markdown_inline_text(std::string_view text);

// The link destination for `url` when it is an http or https address: its
// normalised form with "(", ")" and blanks percent-encoded; nothing for any
// other text.
std::optional<std::string> markdown_link_destination(std::string_view url);

}  // namespace zelvo::desktop
