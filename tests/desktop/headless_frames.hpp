#pragma once
// Frames of the console drawn without a window: the toolkit runs headless
// (its own font, a fixed screen size) over a fresh console database, and a
// test clicks the console's named controls through the toolkit's own input,
// as a user would. Jobs run the command-line program the test names; the
// fixture waits for their workers before it goes.

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console_database.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/shell/frame_update.hpp"
#include "desktop/widgets/clickable_items.hpp"

namespace zelvo::desktop::testing_support {

inline const UtcTime kFrameNow = *parse_rfc3339("2030-06-01T12:00:00Z");

class HeadlessFrames : public ::testing::Test {
 protected:
  HeadlessFrames() {
    forget_items();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1460, 670);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~HeadlessFrames() override {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (running_workers() > 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ImGui::DestroyContext();
    forget_items();
  }

  // Draws one frame at `at` and returns its requests.
  FrameContext frame(SteadyTime at) {
    return frame_with(at, [this](FrameContext& context) { app_update(app, context); });
  }

  // Draws one frame at `at` with `draw(FrameContext&)` alone in place of the
  // console's frame update (a widget on its own) and returns its requests.
  template <class Draw>
  FrameContext frame_with(SteadyTime at, Draw&& draw) {
    FrameContext context;
    context.now = at;
    context.utc_now = kFrameNow;
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw(context);
    ImGui::Render();
    last_requests = context;
    return context;
  }

  // Clicks at `point` over three frames of `draw` (point, press, release),
  // for a control that is not recorded under a key.
  template <class Draw>
  void click_at(ImVec2 point, Draw&& draw) {
    for (int step = 0; step < 3; ++step) {
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = point;
      io.MouseDown[0] = step == 1;
      clock += std::chrono::milliseconds(16);
      frame_with(clock, draw);
    }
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
      const auto target = find_item(key);
      ASSERT_TRUE(target.has_value()) << "no control " << key;
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = target->centre();
      io.MouseDown[0] = step == 1;
      next_frame();
    }
  }

  // The jobs run `program` (as ZELVO_TI_CLI would name it).
  void use(const std::filesystem::path& program) {
    app.cli.env = [path = program.string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "ZELVO_TI_CLI") return path;
      return std::nullopt;
    };
  }

  // Draws frames until `done` holds (the stand-in ends within moments; the
  // limit of a few minutes only catches one that never ends).
  template <class Done>
  void frames_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      next_frame();
    }
    ASSERT_TRUE(done());
  }

  ConsoleDatabase base;
  ConsoleApp app{db::CachedConnection(db::Connection::open(base.path())), base.path()};
  SteadyTime start = std::chrono::steady_clock::now();
  SteadyTime clock = start;
  FrameContext last_requests;
};

}  // namespace zelvo::desktop::testing_support
