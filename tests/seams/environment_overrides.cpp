/*
 * Supplies the process's setting overrides from the environment: a setting named NAME is looked up
 * as the variable ZELVO_TEST_NAME.
 */
#include "seams/environment_overrides.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/setting_override.hpp"

namespace zelvo::test {
namespace {

std::optional<std::string> from_environment(std::string_view name) {
  const std::string variable = "ZELVO_TEST_" + std::string(name);
  // An unset variable yields nullopt, which means no override for that name.
  if (const char* value = std::getenv(variable.c_str())) return std::string(value);
  return std::nullopt;
}

}  // namespace

void install_environment_overrides() { install_setting_override(&from_environment); }

}  // namespace zelvo::test
