/*
 * Draws the statistics window: the settings row, the progress line, the error and the report below
 * them. The day field and the junk checkbox edit app.stats in place, but start_stats_worker reads
 * them only when a job starts, so a change shows only after Refresh. The report area takes what
 * height is left above the window's bottom row, never fewer than 16 text rows.
 */
#include "desktop/stats/stats_window.hpp"

#include <imgui.h>

#include <algorithm>

#include "desktop/stats/stats_job.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/job_window.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

constexpr int kMinTextRows = 16;
constexpr JobWindow kStatsWindow{"TI Stats", "stats_window", 600, 360, kMinTextRows, 2};
// A fixed red for the error line, not a theme colour.
constexpr Rgb kStatsError{255, 0, 0};

void refresh_stats(ConsoleApp& app, FrameContext& frame) {
  // Clearing comes before the start, so during a running job Refresh only blanks the window;
  // start_stats_worker returns early and the job still running delivers its report.
  app.stats.text.clear();
  app.stats.error.reset();
  start_stats_worker(app, frame);
}

void stats_window_actions(ConsoleApp& app, FrameContext& frame) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Days:");
  ImGui::SameLine();
  // Wide enough for three digits and their padding, so "90" fits.
  ImGui::SetNextItemWidth(ImGui::CalcTextSize("000").x + ImGui::GetStyle().FramePadding.x * 4);
  // At a speed of 0.25 a day takes four pixels of drag; AlwaysClamp also keeps typed values within
  // 1 to 90.
  ImGui::DragScalar("##days", ImGuiDataType_U32, &app.stats.days, 0.25f, &kStatsMinDays,
                    &kStatsMaxDays, "%u", ImGuiSliderFlags_AlwaysClamp);
  remember_item("stats_window:days");
  ImGui::SameLine();
  ImGui::Checkbox("Include junk", &app.stats.include_junk);
  remember_item("stats_window:junk");
  ImGui::SameLine();
  if (keyed_button("Refresh", "stats_window:refresh")) refresh_stats(app, frame);
  ImGui::SameLine();
  // Copies whatever text is shown, which is empty right after Refresh until the report arrives.
  if (keyed_button("Copy", "stats_window:copy")) ImGui::SetClipboardText(app.stats.text.c_str());
}

// The report in the monospace font, never wrapped: it scrolls both ways and
// is at least 16 rows high.
void stats_text_area(const ConsoleApp& app, const FrameContext& frame) {
  ImGui::PushFont(font_for(frame, TextRole::Mono));
  // Room kept below the area: two item spacings and one frame-high row.
  const float below = ImGui::GetStyle().ItemSpacing.y * 2.0f + ImGui::GetFrameHeightWithSpacing();
  const float rows = ImGui::GetTextLineHeightWithSpacing() * kMinTextRows;
  // For example, with 500 points free, 40 below and 17-point lines, the area is 460 high; with
  // only 200 free it stays at the 16-row minimum of 272.
  const float height = std::max(rows, ImGui::GetContentRegionAvail().y - below);
  ImGui::BeginChild("stats_text", ImVec2(0.0f, height), false,
                    ImGuiWindowFlags_HorizontalScrollbar);
  // The end pointer bounds the whole string, and no wrap position is pushed, so long lines run on
  // and the horizontal scrollbar reaches them.
  ImGui::TextUnformatted(app.stats.text.data(), app.stats.text.data() + app.stats.text.size());
  ImGui::EndChild();
  ImGui::PopFont();
}

}  // namespace

void draw_stats_window(ConsoleApp& app, FrameContext& frame) {
  draw_job_window(kStatsWindow, frame, app.stats.open, [&] {
    stats_window_actions(app, frame);
    ImGui::Separator();
    if (app.stats.busy) busy_line(frame, "Running stats\u2026");
    if (app.stats.error) wrapped_text_in(kStatsError, *app.stats.error);
    stats_text_area(app, frame);
  });
}

}  // namespace zelvo::desktop
