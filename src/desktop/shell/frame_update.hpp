#pragma once
// One frame of the console. The window loop calls app_update once per frame;
// everything the console does happens in it or in what it calls, in this
// order:
//
//    1. first frame only: reload the items table, ask for another frame
//    2. install the theme's style
//    3. update check: poll its job (another frame after a message)
//    4. top panel
//    5. search: poll the search that runs off this thread (another frame
//       after its result or a closed channel)
//    6. central panel
//    7. ingest and enrichment: poll both jobs; another frame after a message
//       or a closed channel of either
//    8. ingest overlay while it is raised
//    9. enrichment overlay while it is raised (its next frame booked at the
//       animation's pace, not at once)
//   10. weekly report: poll its job, then its window
//   11. statistics: poll its job
//   12. techniques: poll its job (another frame after a message or a closed
//       channel)
//   13. the statistics window
//   14. summary: poll its job
//   15. the About window
//   16. the toast
//   17. the summary window, the three update windows, the techniques window
//       and the status details window
//
// Windows of features not built yet are drawn at their step once they exist.

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

void app_update(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
