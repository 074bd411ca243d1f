/*
 * Resolves the update address, letting an UPDATE_ADDRESS setting override replace the built-in
 * one.
 */
#include "desktop/look/settings.hpp"

#include "common/core/setting_override.hpp"

namespace zelvo::desktop::settings {

std::string update_check_address() {
  return setting_override("UPDATE_ADDRESS").value_or(std::string(kUpdateAddress));
}

}  // namespace zelvo::desktop::settings
