#include "cli/entry.hpp"
#include "common/platform/allocator_settings.hpp"

int main(int argc, char** argv) {
  zelvo::platform::apply_run_allocator_settings();
  return zelvo::cli::program_main(argc, argv);
}
