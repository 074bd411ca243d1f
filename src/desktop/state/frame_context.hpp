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
  // costs a few frames a second instead of a processor core.
  void request_animation_frame() {
    animating = true;
    request_frame_at(now + kAnimationStep);
  }

  // Time between two frames of an animation: ten frames a second, as many
  // as a spinner needs to be seen turning (a frame drawn by software OpenGL
  // costs tens of milliseconds).
  static constexpr std::chrono::milliseconds kAnimationStep{100};

  // Where this frame drew the items table's row buttons (the left edge of
  // the leftmost, "Copy" included, in screen points) and where the toolbar
  // ends below; windows drawn later in the frame keep clear of both.
  std::optional<float> row_buttons_left;
  float toolbar_bottom = 0.0f;
  // Where the status line's room ends below (0 until a frame drew it): job
  // windows open beneath it, so a status that arrives while one is open is
  // seen.
  float status_line_bottom = 0.0f;
  // The left edge of the rows' job buttons ("View Summary"), which the About
  // window keeps clear of.
  std::optional<float> job_buttons_left;

  bool frame_requested = false;
  bool animating = false;  // this frame asked for an animation step
  std::optional<SteadyTime> frame_due;
};

}  // namespace zelvo::desktop
