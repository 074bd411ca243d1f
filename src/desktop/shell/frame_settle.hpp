#pragma once
// Whether the picture has caught up with the state. A click, a job's
// message, a window opened or closed, a rebuilt table or reloaded rows often
// show only a frame or two later: the toolkit sizes new windows and table
// columns in the frame after they first appear. The window loop therefore
// keeps drawing after every wake-up until the frames it draws stop changing,
// and then waits again, so an idle console uses no processor time.
//
//   FrameSettle settle;
//   settle.woken();                                  // input or a worker arrived
//   ... draw ...; settle.drawn(fingerprint(*ImGui::GetDrawData()));
//   if (settle.settled()) wait_for_events();

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace zelvo::desktop {

// A digest of everything a frame draws: vertices, indices, clip rectangles
// and textures of every draw command. Two frames with the same digest look
// the same.
std::uint64_t fingerprint(const ImDrawData& draw);

class FrameSettle {
 public:
  // Identical frames in a row after which the picture counts as settled.
  static constexpr int kStableFrames = 2;
  // The most frames drawn after one wake-up, so that something that changes
  // every frame without asking (a blinking caret) cannot keep the loop busy.
  static constexpr int kMostFrames = 24;

  // Something may have changed: draw until the frames settle again.
  void woken();
  // One frame was drawn with this digest.
  void drawn(std::uint64_t digest);
  // True when the loop may wait for the next event.
  bool settled() const;
  // True when the last frames drawn were the same, however many were drawn.
  bool unchanged() const { return stable_ >= kStableFrames; }

 private:
  std::optional<std::uint64_t> last_;
  int stable_ = 0;
  int drawn_since_wake_ = 0;
};

}  // namespace zelvo::desktop
