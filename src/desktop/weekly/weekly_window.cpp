/*
 * Builds, shows and exports the weekly report. start_weekly_worker sets app.weekly.busy and starts
 * a worker on the database path and the frame's UTC time. poll_weekly moves the worker's text or
 * error into app.weekly and clears busy. The window draws the action row, a progress line, any
 * error in red, then the report. export_weekly_report writes the current text through an
 * AtomicFile into a "reports" folder beside the database and sets the toast.
 */
#include "desktop/weekly/weekly_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>

#include "common/platform/atomic_file.hpp"
#include "common/platform/posix_file.hpp"
#include "desktop/data/weekly_report.hpp"
#include "desktop/jobs/worker.hpp"
#include "desktop/look/theme_style.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/job_window.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

constexpr float kWidth = 820.0f;
constexpr float kHeight = 520.0f;
// Its place among the job windows (after summary, techniques and statistics).
constexpr int kWeeklySlot = 3;
// The report area is never made shorter than this many text lines.
constexpr int kMinimumTextRows = 22;
constexpr Rgb kErrorRed{255, 0, 0};

// An export needs a finished, non-empty report; the button and export_weekly_report both check
// this.
bool can_export(const ConsoleApp& app) { return !app.weekly.busy && !app.weekly.markdown.empty(); }

void regenerate(ConsoleApp& app, FrameContext& frame) {
  // The text and error are emptied even when a job is already running; start_weekly_worker then
  // returns at once, and the running job's outcome fills them.
  app.weekly.markdown.clear();
  app.weekly.error.reset();
  start_weekly_worker(app, frame);
}

const char* read_only_effect(const ConsoleApp& app) {
  return app.read_only ? kRegenerateReadOnly : nullptr;
}

void weekly_report_actions(ConsoleApp& app, FrameContext& frame) {
  if (regenerate_button("weekly:regenerate", read_only_effect(app))) regenerate(app, frame);
  ImGui::SameLine();
  // Copy stays enabled and copies whatever text is present, an empty string included.
  if (keyed_button("Copy", "weekly:copy")) ImGui::SetClipboardText(app.weekly.markdown.c_str());
  ImGui::SameLine();
  // Only "Export .md" sits inside the disabled block.
  ImGui::BeginDisabled(!can_export(app));
  if (keyed_button("Export .md", "weekly:export")) {
    export_weekly_report(app, frame.utc_now, frame.now);
  }
  ImGui::EndDisabled();
  read_only_regenerate_note("weekly:read_only_note", read_only_effect(app), app.theme.text_color);
}

// The report as plain text in a framed scroll area that fills the width and
// the height left above the "Close" row, and is never shorter than 22 rows.
// Lines longer than the area is wide wrap, so a narrow window cuts none.
void report_text(const ConsoleApp& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Below the area: spacing, the separator and its spacing, the button.
  const float footer = ImGui::GetFrameHeight() + style.ItemSpacing.y * 2.0f + 1.0f;
  // Minimum height is 22 text lines plus the child's top and bottom padding; with 16-pixel lines
  // and 8-pixel padding that is 22*16 + 16 = 368.
  const float rows = ImGui::GetTextLineHeight() * kMinimumTextRows + style.WindowPadding.y * 2.0f;
  // When the space left is below that minimum, the larger value wins and the window scrolls
  // instead of the area shrinking.
  const float height = std::max(rows, ImGui::GetContentRegionAvail().y - footer);
  // The pushed frame colour gives the child a field-like background; it must be popped after
  // EndChild.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
  ImGui::BeginChild("weekly_text", ImVec2(0.0f, height), true);
  remember_window("weekly:text");
  // A wrap position of 0 wraps at the right edge of the child.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(app.weekly.markdown.data(),
                         app.weekly.markdown.data() + app.weekly.markdown.size());
  ImGui::PopTextWrapPos();
  remember_item("weekly:report");
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

void window_contents(ConsoleApp& app, FrameContext& frame, bool& close) {
  weekly_report_actions(app, frame);
  ImGui::Separator();
  if (app.weekly.busy) {
    ImGui::TextUnformatted("Calculating weekly report\u2026");
    ImGui::SameLine();
    // The spinner is sized to one text line so it fits the progress row.
    spinner(frame, ImGui::GetTextLineHeight());
  }
  if (app.weekly.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(kErrorRed));
    ImGui::TextWrapped("%s", app.weekly.error->c_str());
    ImGui::PopStyleColor();
  }
  report_text(app);
  ImGui::Separator();
  // The button only reports the click; the caller clears `open` after End.
  close = keyed_button("Close", "weekly:close");
}

}  // namespace

void start_weekly_worker(ConsoleApp& app, FrameContext& frame) {
  // Only one job runs at a time; app.weekly.rx is not replaced while busy.
  if (app.weekly.busy) return;
  app.weekly.busy = true;
  app.weekly.rx = start_worker<TextOutcome>(
      "Weekly",
      [path = app.db_path, now = frame.utc_now] { return build_weekly_report(path, now); },
      frame.wake);
}

std::string weekly_report_file_name(UtcTime now) {
  const IsoWeek week = iso_week(now);
  char name[48];
  // %02u pads the week, so week 1 of 2026 gives "weekly-2026-W01.md".
  std::snprintf(name, sizeof name, "weekly-%d-W%02u.md", week.year, week.week);
  return name;
}

std::filesystem::path weekly_report_path(const std::filesystem::path& db_path, UtcTime now) {
  return platform::folder_of(db_path) / "reports" / weekly_report_file_name(now);
}

void export_weekly_report(ConsoleApp& app, UtcTime now, SteadyTime steady_now) {
  // This repeats the button's check, so a direct call never writes an empty report.
  if (!can_export(app)) return;
  const auto path = weekly_report_path(app.db_path, now);
  try {
    // A failure to make the folder stops the export before any file is touched.
    platform::create_output_folders(path.parent_path());
  } catch (const std::system_error& failure) {
    app.weekly.error = "mkdir reports: " + failure.code().message();
    return;
  }
  try {
    // The file is committed only after the whole text has been written.
    platform::AtomicFile file(path);
    file.write(app.weekly.markdown);
    file.commit();
  } catch (const std::system_error& failure) {
    app.weekly.error = "write " + path.string() + ": " + failure.code().message();
    return;
  } catch (const std::exception& failure) {
    app.weekly.error = "write " + path.string() + ": " + failure.what();
    return;
  }
  // The toast is set only when the write and commit succeeded.
  app.toast.text = "Export completed";
  app.toast.since = steady_now;
}

void draw_weekly_report_window(ConsoleApp& app, FrameContext& frame) {
  if (!app.weekly.open) return;
  // Size and place are set before Begin so they apply to this window.
  place_job_window(frame, ImVec2(kWidth, kHeight), kWeeklySlot);
  bool close = false;
  // The title bar's close box writes false into app.weekly.open itself.
  if (ImGui::Begin("Weekly Report", &app.weekly.open, ImGuiWindowFlags_NoCollapse)) {
    remember_window("weekly:window");
    window_contents(app, frame, close);
  }
  ImGui::End();
  // Applied after End, so this frame's Begin/End pair is complete before the window closes.
  if (close) app.weekly.open = false;
}

PollResult poll_weekly(ConsoleApp& app) {
  // busy, markdown and error are passed by reference for the poll to set; a worker that ended
  // without sending leaves kWeeklyDisconnected as the error.
  return poll_text_job(app.weekly.rx, app.weekly.busy, app.weekly.markdown, app.weekly.error,
                       kWeeklyDisconnected);
}

}  // namespace zelvo::desktop
