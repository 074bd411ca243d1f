#pragma once
// The one way JSON leaves this program as text: compact (or indented by
// `indent` spaces), non-ASCII characters written as they are, and bytes that
// are not valid UTF-8 written as U+FFFD instead of failing the dump — stored
// texts come from outside and may hold such bytes.

#include <nlohmann/json.hpp>
#include <string>

namespace zelvo {

std::string dump_json(const nlohmann::json& value, int indent = -1);
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace zelvo
