/*
 * Runs one frame by calling each feature's poll function and then its drawing function against the
 * shared ConsoleApp and the frame's FrameContext. A poll that yields PollResult::Message or
 * PollResult::Closed becomes frame.request_frame(), which the window loop reads after the frame so
 * it draws again without waiting. The enrichment overlay instead books a frame one animation step
 * later. Each job's poll runs before its window, so a result that arrives is drawn in that same
 * frame.
 */
#include "desktop/shell/frame_update.hpp"

#include <imgui.h>

#include "desktop/about/about_window.hpp"
#include "desktop/ingest_enrich/cli_jobs.hpp"
#include "desktop/look/theme_style.hpp"
#include "desktop/panels/panels.hpp"
#include "desktop/state/list_refresh.hpp"
#include "desktop/stats/stats_job.hpp"
#include "desktop/stats/stats_window.hpp"
#include "desktop/summary/summary_job.hpp"
#include "desktop/summary/summary_window.hpp"
#include "desktop/techniques/techniques_job.hpp"
#include "desktop/techniques/techniques_window.hpp"
#include "desktop/update/update_check.hpp"
#include "desktop/update/update_windows.hpp"
#include "desktop/weekly/weekly_window.hpp"
#include "desktop/widgets/overlay.hpp"
#include "desktop/widgets/status_details.hpp"
#include "desktop/widgets/toast.hpp"

namespace zelvo::desktop {
namespace {

void first_frame(ConsoleApp& app, FrameContext& frame) {
  // The flag makes the items reload happen on the first frame only, using that frame's wall-clock
  // time.
  if (app.first_frame_done) return;
  app.first_frame_done = true;
  refresh_items(app, frame.utc_now);
  // Asks the loop for another frame at once, without waiting for input or a worker's wake.
  frame.request_frame();
}

void ingest_and_enrichment_results(ConsoleApp& app, FrameContext& frame) {
  // Both jobs are polled before the test below, so one job's arrival never leaves the other
  // unpolled.
  const PollResult ingest = poll_ingest(app, frame.utc_now);
  const PollResult enrich = poll_enrich(app);
  // A job's outcome changes the picture at once; while it runs, its overlay
  // keeps the frames coming at the animation's pace.
  const auto arrived = [](PollResult poll) {
    return poll == PollResult::Message || poll == PollResult::Closed;
  };
  if (arrived(ingest) || arrived(enrich)) frame.request_frame();
}

}  // namespace

void app_update(ConsoleApp& app, FrameContext& frame) {
  first_frame(app, frame);
  // The style is rebuilt each frame from the base sizes and the current theme, so a theme stored
  // during one frame applies from the next.
  ImGui::GetStyle() = console_style(app.theme, frame.base_style);
  if (poll_update_check(app) == PollResult::Message) frame.request_frame();
  draw_top_panel(app, frame);
  const PollResult search = poll_search(app);
  if (search == PollResult::Message || search == PollResult::Closed) frame.request_frame();
  draw_central_panel(app, frame);
  ingest_and_enrichment_results(app, frame);
  // Unlike enrichment below, the ingest overlay books no animation step here.
  if (app.ingest.overlay) draw_busy_overlay(frame, "ingest", "Ingesting\u2026");
  if (app.enrich.overlay) {
    draw_busy_overlay(frame, "enrich", "Enriching\u2026");
    frame.request_animation_frame();
  }
  poll_weekly(app);
  draw_weekly_report_window(app, frame);
  poll_stats(app);
  const PollResult techniques = poll_techniques(app);
  if (techniques == PollResult::Message || techniques == PollResult::Closed) {
    frame.request_frame();
  }
  draw_stats_window(app, frame);
  poll_summary(app);
  draw_about_window(frame, app.about.open);
  draw_toast(app, frame);
  draw_summary_window(app, frame);
  draw_update_windows(app, frame);
  draw_techniques_window(app, frame);
  draw_status_details_window(app, frame);
}

}  // namespace zelvo::desktop
