/*
 * Reads one variable through getenv, copied into an owned string, or every entry of environ in
 * order.
 */
#include "common/core/environment.hpp"

#include <cstdlib>

extern char** environ;

namespace zelvo {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> process_env_entries() {
  std::vector<std::string> entries;
  // Stops at the terminating null pointer, and a null environ gives no entries.
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace zelvo
