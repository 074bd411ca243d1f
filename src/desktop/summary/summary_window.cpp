#include "desktop/summary/summary_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "desktop/summary/summary_job.hpp"
#include "desktop/widgets/job_window.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

constexpr int kTextRows = 18;
constexpr JobWindow kSummaryWindow{"Item Summary", "summary_window", 700, 420, kTextRows};
// What "Regenerate" does while the database is read-only: the job reads the
// stored summary again and writes nothing.
constexpr const char* kRegenerateReadOnly =
    "Shows the stored summary again. The database is read-only here, so no new summary is "
    "written; it changes only when another program has written one.";

const char* read_only_effect(const ConsoleApp& app) {
  return app.read_only ? kRegenerateReadOnly : nullptr;
}

void summary_window_actions(ConsoleApp& app, FrameContext& frame) {
  if (app.summary.item_id) {
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Item ID: %lld", static_cast<long long>(*app.summary.item_id));
    ImGui::SameLine();
  }
  if (regenerate_button("summary_window:regenerate", read_only_effect(app))) {
    app.summary.text.clear();
    app.summary.error.reset();
    start_summary_worker(app, frame);
  }
  ImGui::SameLine();
  if (keyed_button("Copy", "summary_window:copy")) {
    ImGui::SetClipboardText(app.summary.text.c_str());
  }
  read_only_regenerate_note("summary_window:read_only_note", read_only_effect(app),
                            app.theme.text_color);
}

// The summary in a frame of 10 points left and right and 8 top and bottom,
// wrapped at the frame's width, at least 18 rows high and otherwise as high
// as the window allows; it scrolls when longer than the box.
void summary_text_box(const ConsoleApp& app, const FrameContext& frame) {
  ImGui::PushFont(font_for(frame, TextRole::Body));
  const float below = ImGui::GetStyle().ItemSpacing.y * 2.0f + ImGui::GetFrameHeightWithSpacing();
  const float rows = ImGui::GetTextLineHeightWithSpacing() * kTextRows + 16.0f;
  const float height = std::max(rows, ImGui::GetContentRegionAvail().y - below);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10.0f, 8.0f));
  ImGui::BeginChild("summary_text", ImVec2(0.0f, height), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(app.summary.text.data(),
                         app.summary.text.data() + app.summary.text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  ImGui::PopStyleVar();
  ImGui::PopFont();
}

}  // namespace

void draw_summary_window(ConsoleApp& app, FrameContext& frame) {
  draw_job_window(kSummaryWindow, frame, app.summary.open, [&] {
    summary_window_actions(app, frame);
    ImGui::Separator();
    if (app.summary.busy) busy_line(frame, "Generating summary\u2026", app.theme.text_color);
    if (app.summary.error) wrapped_text_in(app.theme.error_color, *app.summary.error);
    summary_text_box(app, frame);
  });
}

}  // namespace zelvo::desktop
