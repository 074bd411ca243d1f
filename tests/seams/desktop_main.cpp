// zelvo-ti-ui-testbuild: zelvo-ti-ui with the environment's setting overrides.
#include "common/platform/allocator_settings.hpp"
#include "desktop/shell/desktop_main.hpp"
#include "seams/environment_overrides.hpp"

int main() {
  zelvo::platform::apply_run_allocator_settings();
  zelvo::test::install_environment_overrides();
  return zelvo::desktop::run_desktop_main();
}
