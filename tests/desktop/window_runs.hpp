#pragma once
// The console's test variant in a real window under a virtual X server
// (xvfb-run): a run on a database with the probe's switches, and the
// screenshots it leaves. A run is skipped, with the reason, where no X
// server can be started.

#include <stb_image.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/child_process.hpp"
#include "console_database.hpp"

extern char** environ;

namespace zelvo::desktop::testing_support {

inline constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";

// This process's environment without the product's variables and keys.
inline std::vector<std::string> clean_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    if (text.starts_with("ZELVO_") || text.starts_with("VT_API_KEY=") ||
        text.starts_with("URLHAUS_") || text.starts_with("DISPLAY=") ||
        text.starts_with("ASAN_OPTIONS=")) {
      continue;
    }
    entries.push_back(text);
  }
  return entries;
}

struct Screenshot {
  int width = 0;
  int height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};

  const unsigned char* at(int x, int y) const { return pixels.get() + (y * width + x) * 3; }
  bool is(int x, int y, int r, int g, int b) const {
    const unsigned char* p = at(x, y);
    return p[0] == r && p[1] == g && p[2] == b;
  }
  // Pixels of the rectangle [x0, x1) x [y0, y1) that are (r, g, b).
  int count(int x0, int y0, int x1, int y1, int r, int g, int b) const {
    int found = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) found += is(x, y, r, g, b) ? 1 : 0;
    }
    return found;
  }
  // Pixels of the rectangle that differ from the same pixels of `other`.
  int differences(const Screenshot& other, int x0, int y0, int x1, int y1) const {
    int found = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const unsigned char* a = at(x, y);
        const unsigned char* b = other.at(x, y);
        found += (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ? 1 : 0;
      }
    }
    return found;
  }
};

struct WindowRun {
  platform::ChildResult result;
  bool skipped = false;
  std::string why;
};

// Runs the test variant of zelvo-ti-ui under xvfb-run on `base` with the
// probe's screenshot at `shot` and the extra environment entries. The time
// limit only catches a window that never closes.
inline WindowRun run_window_on(const std::filesystem::path& database,
                               const std::filesystem::path& folder,
                               const std::filesystem::path& shot,
                               const std::vector<std::string>& extra = {}) {
  if (!std::filesystem::exists(kXvfbRun)) {
    return {
        {}, true, "xvfb-run is not installed (Debian package xvfb): no X server for the window"};
  }
  auto environment = clean_environment();
  environment.push_back("ZELVO_TI_DB=" + database.string());
  environment.push_back("ZELVO_TEST_UI_SCREENSHOT=" + shot.string());
  environment.push_back("HOME=" + folder.string());
  environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
  // The OpenGL driver is loaded and unloaded at run time, and its few blocks
  // left at exit cannot be told apart from the program's; the program's own
  // code is leak-checked by the tests that run it without a window.
  environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
  environment.insert(environment.end(), extra.begin(), extra.end());
  auto run =
      platform::run_child({.program = kXvfbRun,
                           .args = {"-a", "-s", "-screen 0 1600x900x24", ZELVO_TI_UI_TEST_BINARY},
                           .work_dir = folder,
                           .environment = environment,
                           .timeout = std::chrono::minutes(10)});
  if (run.status != 0 && run.err.find("xvfb-run: error") != std::string::npos) {
    return {run, true, "no X server could be started: " + run.err};
  }
  return {run, false, ""};
}

inline WindowRun run_window(const ConsoleDatabase& base, const std::filesystem::path& shot,
                            const std::vector<std::string>& extra = {}) {
  return run_window_on(base.path(), base.folder().path(), shot, extra);
}

inline Screenshot load_screenshot(const std::filesystem::path& path) {
  Screenshot image;
  int channels = 0;
  image.pixels.reset(stbi_load(path.c_str(), &image.width, &image.height, &channels, 3));
  return image;
}

}  // namespace zelvo::desktop::testing_support
