#pragma once
// Random identifiers from the system's random source.

#include <string>

namespace zelvo::platform {

// A version 4 (random) UUID as lower-case hexadecimal with hyphens:
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b.
std::string random_uuid_v4();

}  // namespace zelvo::platform
