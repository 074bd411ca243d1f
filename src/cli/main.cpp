#include "cli/entry.hpp"
#include "common/platform/allocator_settings.hpp"
#include "common/platform/termination_cleanup.hpp"

int main(int argc, char** argv) {
  // Before anything is opened: the descriptors the caller gave are recorded.
  zelvo::platform::begin_program();
  zelvo::platform::apply_run_allocator_settings();
  return zelvo::cli::program_main(argc, argv);
}
