#pragma once
// The About window: the product's heading, version, contact and one line of
// description, and the "Close" button that closes it.

#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// Draws the window at the top-right corner, left of the items table's row
// buttons when the frame drew them, while `open` is set.
void draw_about_window(FrameContext& frame, bool& open);

}  // namespace zelvo::desktop
