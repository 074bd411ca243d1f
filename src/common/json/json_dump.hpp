#pragma once
// The one way JSON leaves this program as text: compact (or indented by
// `indent` spaces), non-ASCII characters written as they are, and bytes that
// are not valid UTF-8 written as U+FFFD instead of failing the dump — stored
// texts come from outside and may hold such bytes. The text is byte for byte
// the library's own dump with replacement; the compact form writes objects,
// arrays and strings without escapes itself, since the library's writer goes
// through every byte of every string (the TAXII server's pages are mostly
// such strings).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo {

std::string dump_json(const nlohmann::json& value, int indent = -1);
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

// Appends `text` as a JSON string, quotes included: the same bytes as
// dump_json of a JSON value holding `text`. For writers that build a known
// shape as text instead of as a JSON value.
void append_json_string(std::string& out, std::string_view text);

}  // namespace zelvo
