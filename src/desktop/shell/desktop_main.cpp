#include "desktop/shell/desktop_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/core/console_text.hpp"
#include "common/core/errors.hpp"
#include "common/core/line_writer.hpp"
#include "common/secrets/secrets_store.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/shell/native_window.hpp"
#include "desktop/shell/startup.hpp"

namespace zelvo::desktop {
namespace {

constexpr int kStatusError = 1;
// The start-up failure's window, in points.
constexpr int kFailureWidth = 760;
constexpr int kFailureHeight = 320;

WindowOptions window_options() {
  return {.title = settings::kApplicationName,
          .width = settings::kInitialWidth,
          .height = settings::kInitialHeight,
          .min_width = settings::kMinimumWidth,
          .min_height = settings::kMinimumHeight,
          .icon = load_window_icon()};
}

// The start-up failure in a window as well, for a console started without a
// terminal; without a display there is only standard error.
void show_failure_if_possible(const std::string& message) {
  try {
    show_start_up_failure(message, {.title = settings::kApplicationName,
                                    .width = kFailureWidth,
                                    .height = kFailureHeight,
                                    .icon = {}});
  } catch (const std::exception&) {
    // No window can be opened: the message on standard error stands alone.
  }
}

int start_and_run() {
  store_env_api_keys();
  std::unique_ptr<ConsoleApp> app;
  WindowOptions options;
  try {
    app = build_console_app(process_env, utc_now());
    options = window_options();
  } catch (const std::exception& error) {
    const std::string message = "Error: " + console_safe_lines(render_error(error));
    LineWriter::standard_error().text(message + '\n');
    show_failure_if_possible(message);
    return kStatusError;
  }
  try {
    run_console_window(*app, options);
  } catch (const std::exception& error) {
    LineWriter::standard_error().text("window: " + std::string(error.what()) + '\n');
    return kStatusError;
  }
  return 0;
}

}  // namespace

int run_desktop_main() {
  const int status = start_and_run();
  // Workers are detached and nobody waits for them: a job still running when
  // the window closes must not run on while the program's statics are torn
  // down, so the process ends here at once. Console lines are flushed as they
  // are written; only what a library left in C stdio's buffers is flushed.
  if (running_workers() > 0) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace zelvo::desktop
