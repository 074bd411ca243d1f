#pragma once
// Keys under which texts that differ only in case and spacing compare equal.

#include <string>
#include <string_view>

namespace zelvo::summarize {

// `text` trimmed, lower-cased (full Unicode mapping), and with every run of
// white space inside it replaced by one space.
std::string normalize_text_key(std::string_view text);

}  // namespace zelvo::summarize
