/*
 * Builds the warning shown when a secret did not come from the environment. It names where the
 * secret came from and the variable to use instead, never the value.
 */
#include "common/core/secret_source.hpp"

#include <fmt/format.h>

namespace zelvo {

std::optional<std::string> secret_source_warning(std::string_view tag, std::string_view what,
                                                 std::string_view variable, SecretSource source,
                                                 std::string_view file_name) {
  std::string where;
  switch (source) {
    case SecretSource::command_line:
      where = "was given on the command line";
      break;
    case SecretSource::file:
      where = fmt::format("was read from the {} file", file_name);
      break;
    case SecretSource::environment:
      // The environment is the expected place, so no warning is given.
      return std::nullopt;
  }
  return fmt::format("{}warning: the {} {}; the environment variable {} is the safer place for it",
                     tag, what, where, variable);
}

}  // namespace zelvo
