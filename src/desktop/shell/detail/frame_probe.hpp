#pragma once
// The window loop's probe for tests. Its switches are setting overrides (see
// common/core/setting_override.hpp), which only the program's test variant
// installs. With UI_SCREENSHOT=<file.png> set, it counts the frames until the loop has
// nothing left to draw, then saves that frame's pixels as a PNG and writes
// two lines to standard error, the figures and the console's state:
//
//   [desktop] idle after 3 frames; first frame after 212 ms; resident 61234 KiB; window 1460x670;
//   fonts: DejaVu Sans, Symbola, ...; missing: none
//   [desktop] state: Showing 3 of 3 items; IOC rows 2, enriched 1; status: Enrichment completed
//   (success); overlay frames: ingest 14, enrich 9
//
// UI_CLICKS=<key>,<key>... first clicks the named controls one after
// the other (see clickable_items), with the pointer and button of the
// toolkit's input (a key "type:<text>" types the text into the focused
// field instead, "hover:<key>" only leaves the pointer over the control,
// "hold:<key>" presses the button over it and keeps it down, "release" moves
// the pointer off what it holds and lets go (so nothing is clicked),
// "key:escape" presses and releases Escape, and "shot:<name>" saves
// <name>.png beside the screenshot once the picture has settled, writing
// "[desktop] shot <name>: <key> at <x0>,<y0>,<x1>,<y1>" with the place of the
// control last held or hovered), UI_WINDOW_WIDTH=<points> sets the window's
// width at start, and
// UI_BUSY_SCREENSHOT=<file.png> saves a frame
// that shows a busy overlay (its third). Frames drawn while a job runs do not
// count towards "never idle", which is reported after a few hundred other
// frames or a minute after the first frame. Without the switches, in the programs a user runs
// above all, the probe does nothing.

#include <imgui.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/look/fonts.hpp"
#include "desktop/state/console_app.hpp"

namespace zelvo::desktop::detail {

class FrameProbe {
 public:
  FrameProbe(std::chrono::steady_clock::time_point started, const FontReport& fonts);

  bool active() const { return target_.has_value(); }
  // The window width the test asks for, if any.
  std::optional<int> window_width() const;
  // True while clicks are still to be made: the loop keeps drawing.
  bool wants_frames() const { return !clicks_.empty() || frame_after_shot_; }

  // Called between the backend's new frame and the toolkit's: moves the
  // pointer and presses or releases the button for the click under way.
  void drive_input(ImGuiIO& io);

  // Called after each frame is drawn, before it is shown; `idle` tells that
  // the loop would now wait, `settled` that the frames have stopped
  // changing. True once the picture is taken (the loop ends).
  bool after_frame(bool idle, bool settled, const ConsoleApp& app);
  // The same for the start-up failure's window: once `idle`, saves the
  // picture, writes "[desktop] start-up failure shown" and returns true.
  bool after_failure_frame(bool idle);

 private:
  // Saves the frame as <name>.png beside the screenshot and says where the
  // control last pointed at lies.
  void take_shot(std::string_view name);

  std::optional<std::string> target_;
  std::optional<std::string> busy_target_;
  std::deque<std::string> clicks_;
  std::optional<ImVec2> hover_at_;  // where a "hover:" left the pointer
  bool holding_ = false;            // a "hold:" keeps the button down
  std::string pointed_key_;         // the control last held or hovered
  int key_step_ = 0;
  int shot_waited_ = 0;
  bool frame_after_shot_ = false;  // the loop draws once more after a shot
  int click_step_ = 0;
  int waited_for_target_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::chrono::milliseconds> first_frame_;
  std::string fonts_;
  int frames_ = 0;
  int quiet_frames_ = 0;
  int ingest_overlay_frames_ = 0;
  int enrich_overlay_frames_ = 0;
};

}  // namespace zelvo::desktop::detail
