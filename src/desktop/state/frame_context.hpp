#pragma once
// What one frame of the console knows besides the state object: its time,
// the fonts, the style the themes start from, the waker handed to workers,
// and the frame's requests for the next frame. The window loop fills it
// before each frame and reads the requests after it; tests fill it by hand.

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/time/time_text.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/look/fonts.hpp"

namespace zelvo::desktop {

using SteadyTime = std::chrono::steady_clock::time_point;

struct FrameContext {
  SteadyTime now{};                     // monotonic time of this frame
  UtcTime utc_now{};                    // wall-clock time of this frame
  Waker wake;                           // wakes the loop; handed to workers
  const ConsoleFonts* fonts = nullptr;  // nullptr: the toolkit's own font everywhere
  ImGuiStyle base_style{};              // sizes chosen at start; themes add colours

  // Draw the next frame at once, without waiting for input.
  void request_frame() { frame_requested = true; }
  // Draw a frame no later than `when`.
  void request_frame_at(SteadyTime when) {
    frame_due = frame_due ? std::min(*frame_due, when) : when;
  }
  // Something on screen moves (a spinner, a busy overlay): draw the next
  // frame one animation step after this one, not at once, so a running job
  // costs a steady few frames a second instead of a processor core.
  void request_animation_frame() {
    animating = true;
    request_frame_at(now + kAnimationStep);
  }

  // Time between two frames of an animation: about 30 frames a second.
  static constexpr std::chrono::milliseconds kAnimationStep{33};

  // Where this frame drew the items table's row buttons (their left edge, in
  // screen points); windows drawn later in the frame keep clear of them.
  std::optional<float> row_buttons_left;

  bool frame_requested = false;
  bool animating = false;  // this frame asked for an animation step
  std::optional<SteadyTime> frame_due;
};

}  // namespace zelvo::desktop
