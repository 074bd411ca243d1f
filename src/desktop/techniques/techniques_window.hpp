#pragma once
// The "MITRE Techniques" window: the number of techniques, then the progress
// line while the job runs, else the job's error, else one line per technique
// in a scroll area, else "No techniques found.". Drawn by the frame update
// while `techniques.open` is set.

#include <cstddef>
#include <string>
#include <vector>

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

// The count of the header: the number of lines, but 0 for the single line
// "No techniques found".
std::size_t technique_count(const std::vector<std::string>& lines);

void draw_techniques_window(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
