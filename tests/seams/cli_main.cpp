// zelvo-ti-testbuild: zelvo-ti with the environment's setting overrides.
#include "cli/entry.hpp"
#include "common/platform/allocator_settings.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "seams/environment_overrides.hpp"

int main(int argc, char** argv) {
  // Before anything is opened: the descriptors the caller gave are recorded.
  zelvo::platform::begin_program();
  zelvo::platform::apply_run_allocator_settings();
  zelvo::test::install_environment_overrides();
  return zelvo::cli::program_main(argc, argv);
}
