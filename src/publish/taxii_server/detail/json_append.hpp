#pragma once
// Appending JSON text to an output buffer, for answers written straight into
// the buffer they are sent from.

#include <string>
#include <string_view>

namespace zelvo::publish::detail {

// Appends `text` as one JSON string, quoted and escaped exactly as the JSON
// library writes it (control characters escaped, other characters as they
// are, invalid UTF-8 replaced with U+FFFD).
void append_json_string(std::string& out, std::string_view text);

}  // namespace zelvo::publish::detail
