#include "common/platform/allocator_settings.hpp"
#include "desktop/shell/desktop_main.hpp"

int main() {
  zelvo::platform::apply_run_allocator_settings();
  return zelvo::desktop::run_desktop_main();
}
