#pragma once
// Frames of the console drawn without a window: the toolkit runs headless
// (its own font, a fixed screen size) over a fresh console database, and a
// test clicks the console's named controls through the toolkit's own input,
// as a user would.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>

#include "console_database.hpp"
#include "desktop/detail/clickable_items.hpp"
#include "desktop/frame_update.hpp"

namespace zelvo::desktop::testing_support {

inline const UtcTime kFrameNow = *parse_rfc3339("2030-06-01T12:00:00Z");

class HeadlessFrames : public ::testing::Test {
 protected:
  HeadlessFrames() {
    detail::forget_items();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1460, 670);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~HeadlessFrames() override {
    ImGui::DestroyContext();
    detail::forget_items();
  }

  // Draws one frame at `at` and returns its requests.
  FrameContext frame(SteadyTime at) {
    FrameContext context;
    context.now = at;
    context.utc_now = kFrameNow;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    app_update(app, context);
    ImGui::Render();
    last_requests = context;
    return context;
  }

  // The next frame, a little after the last.
  FrameContext next_frame() {
    clock += std::chrono::milliseconds(16);
    return frame(clock);
  }

  // Clicks the control drawn under `key` in the last frame: three frames
  // (point at it, press, release). Fails the test when there is no such
  // control.
  void click(const std::string& key) {
    for (int step = 0; step < 3; ++step) {
      const auto target = detail::find_item(key);
      ASSERT_TRUE(target.has_value()) << "no control " << key;
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = target->centre();
      io.MouseDown[0] = step == 1;
      next_frame();
    }
  }

  ConsoleDatabase base;
  ConsoleApp app{db::CachedConnection(db::Connection::open(base.path())), base.path()};
  SteadyTime start = std::chrono::steady_clock::now();
  SteadyTime clock = start;
  FrameContext last_requests;
};

}  // namespace zelvo::desktop::testing_support
