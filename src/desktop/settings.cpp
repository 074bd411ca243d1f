/*
 * Returns the update check's address; test builds let the ZELVO_TEST_UPDATE_ADDRESS environment
 * variable replace it.
 */
#include "desktop/settings.hpp"

#include <cstdlib>

namespace zelvo::desktop::settings {

std::string update_check_address() {
#ifdef ZELVO_TEST_BUILD
  if (const char* replaced = std::getenv("ZELVO_TEST_UPDATE_ADDRESS")) return replaced;
#endif
  return std::string(kUpdateAddress);
}

}  // namespace zelvo::desktop::settings
