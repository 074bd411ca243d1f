#pragma once
// One frame of the console. The window loop calls app_update once per frame;
// everything the console does happens in it or in what it calls, in this
// order:
//
//    1. first frame only: reload the items table, ask for another frame
//    2. install the theme's style
//    3. update check: poll its job (another frame after a message)
//    4. top panel
//    5. central panel
//    6. ingest and enrichment: poll both jobs; another frame while the
//       ingest job runs, or after an enrichment message or closed channel
//    7. ingest overlay while it is raised
//    8. enrichment overlay while it is raised (another frame each time)
//    9. weekly report: poll its job, then its window
//   10. statistics: poll its job
//   11. techniques: poll its job (another frame after a message or a closed
//       channel)
//   12. the statistics window
//   13. summary: poll its job
//   14. the About window
//   15. the toast
//   16. the summary window, the three update windows and the techniques window
//
// Windows of features not built yet are drawn at their step once they exist.

#include "desktop/state/console_app.hpp"
#include "desktop/state/frame_context.hpp"

namespace zelvo::desktop {

void app_update(ConsoleApp& app, FrameContext& frame);

}  // namespace zelvo::desktop
