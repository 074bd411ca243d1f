#pragma once
// Name-based identifiers: the same name in the same namespace always gives
// the same UUID, on every run and every machine.

#include <string>
#include <string_view>

namespace zelvo::platform {

// The version 5 (SHA-1, name-based) UUID of `name` in the namespace given as
// a UUID text ("xxxxxxxx-xxxx-..."), as lower-case hexadecimal with hyphens.
// Throws std::invalid_argument when `namespace_uuid` is not a UUID text.
std::string name_based_uuid(std::string_view namespace_uuid, std::string_view name);

}  // namespace zelvo::platform
