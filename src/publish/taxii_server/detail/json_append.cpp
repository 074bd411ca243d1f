#include "publish/taxii_server/detail/json_append.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/json/json_dump.hpp"

namespace zelvo::publish::detail {
namespace {

// Bytes the JSON library may write differently from themselves: quotes,
// backslashes, control characters and every byte of a multi-byte character
// (which must be checked for valid UTF-8).
bool needs_care(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (std::none_of(text.begin(), text.end(), needs_care)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += dump_json(nlohmann::json(text));
}

}  // namespace zelvo::publish::detail
