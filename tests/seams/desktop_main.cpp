// zelvo-ti-ui-testbuild: zelvo-ti-ui with the environment's setting overrides.
#include "desktop/shell/desktop_main.hpp"

#include "common/platform/allocator_settings.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "seams/environment_overrides.hpp"

int main() {
  // Before anything is opened: the descriptors the caller gave are recorded.
  zelvo::platform::begin_program();
  zelvo::platform::apply_run_allocator_settings();
  zelvo::test::install_environment_overrides();
  return zelvo::desktop::run_desktop_main();
}
