// zelvo-ti-ui-testbuild: zelvo-ti-ui with the environment's setting overrides.
#include "desktop/desktop_main.hpp"

#include "seams/environment_overrides.hpp"

int main() {
  zelvo::test::install_environment_overrides();
  return zelvo::desktop::run_desktop_main();
}
