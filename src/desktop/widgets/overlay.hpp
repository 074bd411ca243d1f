#pragma once
// The busy overlay of a long job: the panels dimmed, and a box with a spinner
// and a text at the centre of the window. Input still reaches the panels.

#include <string_view>

#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Draws the overlay identified by `id` (one per job) with `label` under the
// spinner.
void draw_busy_overlay(FrameContext& frame, std::string_view id, std::string_view label);

}  // namespace zelvo::desktop
