// The program itself in a real window under a virtual X server (xvfb-run):
// it starts on a seeded database, draws until it has nothing left to draw,
// and leaves a screenshot whose size and colours are checked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/child_process.hpp"
#include "console_database.hpp"

extern char** environ;

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing_support::ConsoleDatabase;

constexpr const char* kXvfbRun = "/usr/bin/xvfb-run";

// This process's environment without the product's variables and keys.
std::vector<std::string> clean_environment() {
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
};

TEST(DesktopWindow, StartsOnASeededDatabaseAndDrawsTheStoredTheme) {
  if (!std::filesystem::exists(kXvfbRun)) {
    GTEST_SKIP() << "xvfb-run is not installed (Debian package xvfb): no X server for the window";
  }
  ConsoleDatabase base;
  for (int i = 0; i < 3; ++i) {
    const auto item = base.add_item("https://news.example/" + std::to_string(i),
                                    "2025-01-0" + std::to_string(i + 1) + "T00:00:00Z");
    base.add_ioc(item, "ip", "192.0.2." + std::to_string(i));
  }
  base.db().connection().exec(
      "INSERT INTO app_settings (key, value) VALUES ('theme', 'Terminal Green')");
  const auto shot = base.folder() / "window.png";

  auto environment = clean_environment();
  environment.push_back("ZELVO_TI_DB=" + base.path().string());
  environment.push_back("ZELVO_UI_SCREENSHOT=" + shot.string());
  environment.push_back("HOME=" + base.folder().path().string());
  environment.push_back("XDG_CONFIG_HOME=" + (base.folder() / "config").string());
  // The OpenGL driver is loaded and unloaded at run time, and its few blocks
  // left at exit cannot be told apart from the program's; the program's own
  // code is leak-checked by the tests that run it without a window.
  environment.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
  const auto run =
      platform::run_child({.program = kXvfbRun,
                           .args = {"-a", "-s", "-screen 0 1600x900x24", ZELVO_TI_UI_BINARY},
                           .work_dir = base.folder().path(),
                           .environment = environment,
                           .timeout = std::chrono::seconds(90)});
  if (run.status != 0 && run.err.find("xvfb-run: error") != std::string::npos) {
    GTEST_SKIP() << "no X server could be started: " << run.err;
  }
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::cout << run.err;  // the probe's figures, for the log
  EXPECT_THAT(run.err, MatchesRegex("(.|\n)*\\[desktop\\] idle after [0-9] frames(.|\n)*"));
  EXPECT_THAT(run.err, HasSubstr("window 1460x670"));

  Screenshot image;
  int channels = 0;
  image.pixels.reset(stbi_load(shot.c_str(), &image.width, &image.height, &channels, 3));
  ASSERT_TRUE(image.pixels) << "no screenshot at " << shot;
  EXPECT_EQ(image.width, 1460);
  EXPECT_EQ(image.height, 670);
  // Terminal Green's panel colour fills the empty part of the central panel.
  EXPECT_TRUE(image.is(1000, 600, 12, 18, 12));
  EXPECT_TRUE(image.is(5, 660, 12, 18, 12));
  // The header is drawn in the theme's text colour.
  int text_pixels = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 400; ++x) text_pixels += image.is(x, y, 170, 255, 170) ? 1 : 0;
  }
  EXPECT_GT(text_pixels, 20);
}

}  // namespace
}  // namespace zelvo::desktop
