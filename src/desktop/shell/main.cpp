#include "common/platform/allocator_settings.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "desktop/shell/desktop_main.hpp"

int main() {
  // Before anything is opened: the descriptors the caller gave are recorded.
  zelvo::platform::begin_program();
  zelvo::platform::apply_run_allocator_settings();
  return zelvo::desktop::run_desktop_main();
}
