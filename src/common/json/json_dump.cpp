#include "common/json/json_dump.hpp"

#include <algorithm>
#include <string_view>

namespace zelvo {
namespace {

template <typename Value>
std::string dump_replacing(const Value& value, int indent) {
  return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

// Bytes the JSON library may write differently from themselves: quotes,
// backslashes, control characters and every byte of a multi-byte character
// (which must be checked for valid UTF-8).
bool needs_care(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\';
}

// The compact text, written as the library writes it: objects, arrays and
// strings that need no escaping are written here, which costs a fraction of
// the library's byte-by-byte string writer; every other value is the
// library's own text.
template <typename Value>
void append_compact(std::string& out, const Value& value) {
  if (value.is_object()) {
    out += '{';
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (member != value.begin()) out += ',';
      append_json_string(out, member.key());
      out += ':';
      append_compact(out, member.value());
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (auto element = value.begin(); element != value.end(); ++element) {
      if (element != value.begin()) out += ',';
      append_compact(out, *element);
    }
    out += ']';
  } else if (value.is_string()) {
    append_json_string(out, value.template get_ref<const std::string&>());
  } else {
    out += dump_replacing(value, -1);
  }
}

template <typename Value>
std::string dump_any(const Value& value, int indent) {
  if (indent >= 0) return dump_replacing(value, indent);
  std::string out;
  append_compact(out, value);
  return out;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  if (std::any_of(text.begin(), text.end(), needs_care)) {
    out += dump_replacing(nlohmann::json(text), -1);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

std::string dump_json(const nlohmann::json& value, int indent) { return dump_any(value, indent); }

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
  return dump_any(value, indent);
}

}  // namespace zelvo
