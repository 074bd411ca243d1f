#pragma once
// The one way the process environment is read. Code that reads a variable
// takes an `EnvLookup` and defaults it to `process_env`; tests pass a lookup
// over a map of their own, so no test has to change the real environment.
//
//   std::optional<std::string> headers = env("WEBHOOK_HEADERS");

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zelvo {

// Looks a variable up by name; nothing when it is not set. A set but empty
// variable answers an empty string.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The environment of this process, read at each call.
std::optional<std::string> process_env(const char* name);

// The whole environment of this process as "NAME=value" entries, in the
// order the process holds them: what a child started without an environment
// of its own inherits.
std::vector<std::string> process_env_entries();

}  // namespace zelvo
