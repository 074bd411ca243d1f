#include "desktop/unbuilt_features.hpp"

#include <imgui.h>

#include <string>

namespace zelvo::desktop {
namespace {

void not_available(ConsoleApp& app, const std::string& feature) {
  app.status = StatusLine::failure(feature + ": not available yet");
}

}  // namespace

void start_stats_worker(ConsoleApp& app, FrameContext&) { not_available(app, "Show Stats"); }

void start_weekly_worker(ConsoleApp& app, FrameContext&) { not_available(app, "Weekly Report"); }

void start_summary_worker(ConsoleApp& app, FrameContext&) { not_available(app, "View Summary"); }

void start_techniques_worker(ConsoleApp& app, std::int64_t, FrameContext&) {
  not_available(app, "MITRE Techniques");
}

void draw_settings_menu(ConsoleApp&, FrameContext&) {
  ImGui::MenuItem("Check for updates", nullptr, false, false);
  ImGui::Separator();
  if (ImGui::BeginMenu("Themes", false)) ImGui::EndMenu();
}

}  // namespace zelvo::desktop
