/*
 * Placeholder launchers: the weekly report only sets the failure status "Weekly Report: not
 * available yet", and the settings menu draws disabled entries that cannot be chosen.
 */
#include "desktop/unbuilt_features.hpp"

#include <imgui.h>

#include <string>

namespace zelvo::desktop {
namespace {

void not_available(ConsoleApp& app, const std::string& feature) {
  app.status = StatusLine::failure(feature + ": not available yet");
}

}  // namespace

void start_weekly_worker(ConsoleApp& app, FrameContext&) { not_available(app, "Weekly Report"); }

void draw_settings_menu(ConsoleApp&, FrameContext&) {
  ImGui::MenuItem("Check for updates", nullptr, false, false);
  ImGui::Separator();
  // A disabled BeginMenu returns false, so EndMenu is never reached here.
  if (ImGui::BeginMenu("Themes", false)) ImGui::EndMenu();
}

}  // namespace zelvo::desktop
