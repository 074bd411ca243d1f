/*
 * Draws the "MITRE Techniques" window through the shared job window, reading the state that
 * poll_techniques fills: open flag, busy flag, error and line list. Busy wins over the error, the
 * error over the list, and an empty list shows a fixed message.
 */
#include "desktop/techniques/techniques_window.hpp"

#include <imgui.h>

#include "desktop/techniques/techniques_job.hpp"
#include "desktop/widgets/job_window.hpp"

namespace zelvo::desktop {
namespace {

constexpr JobWindow kTechniquesWindow{"MITRE Techniques", "techniques_window", 600, 360, 0, 1};
constexpr Rgb kTechniquesError{220, 80, 80};

void technique_list(const std::vector<std::string>& lines) {
  // A negative child height keeps that many pixels free under the scroll area: two item spacings
  // plus one framed row.
  const float below = ImGui::GetStyle().ItemSpacing.y * 2.0f + ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("technique_lines", ImVec2(0.0f, -below));
  // The begin/end form prints the text as is, so a '%' in a technique name is not read as a
  // format.
  for (const auto& line : lines) ImGui::TextUnformatted(line.data(), line.data() + line.size());
  ImGui::EndChild();
}

}  // namespace

std::size_t technique_count(const std::vector<std::string>& lines) {
  // The job's single "No techniques found" line means nothing was found, so the header counts 0,
  // while {"T1566 Phishing"} counts 1.
  if (lines.size() == 1 && lines.front() == kNoTechniquesFound) return 0;
  return lines.size();
}

void draw_techniques_window(ConsoleApp& app, FrameContext& frame) {
  draw_job_window(kTechniquesWindow, frame, app.techniques.open, [&] {
    ImGui::Text("Techniques: %zu", technique_count(app.techniques.list));
    ImGui::Separator();
    if (app.techniques.busy) {
      busy_line(frame, "Fetching techniques\u2026");
    } else if (app.techniques.error) {
      wrapped_text_in(kTechniquesError, *app.techniques.error);
    } else if (!app.techniques.list.empty()) {
      technique_list(app.techniques.list);
    } else {
      ImGui::TextUnformatted("No techniques found.");
    }
  });
}

}  // namespace zelvo::desktop
