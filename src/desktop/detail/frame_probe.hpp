#pragma once
// The window loop's probe for tests (test builds only): with
// ZELVO_UI_SCREENSHOT=<file.png> set, it counts the frames until the loop has
// nothing left to draw, then saves that frame's pixels as a PNG and writes one
// line of figures to standard error:
//
//   [desktop] idle after 3 frames; first frame after 212 ms; resident 61234 KiB; window 1460x670;
//   fonts: DejaVu Sans, Symbola, ...; missing: none
//
// A loop that never becomes idle is caught after a few hundred frames and
// reported as "never idle". Without the variable, or in other builds, the
// probe does nothing.

#include <chrono>
#include <optional>
#include <string>

#include "desktop/fonts.hpp"

namespace zelvo::desktop::detail {

class FrameProbe {
 public:
  FrameProbe(std::chrono::steady_clock::time_point started, const FontReport& fonts);

  bool active() const { return target_.has_value(); }

  // Called after each frame is drawn, before it is shown; `idle` tells that
  // the loop would now wait. True once the picture is taken (the loop ends).
  bool after_frame(bool idle);

 private:
  std::optional<std::string> target_;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::chrono::milliseconds> first_frame_;
  std::string fonts_;
  int frames_ = 0;
};

}  // namespace zelvo::desktop::detail
