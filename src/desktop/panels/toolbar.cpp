#include "desktop/panels/toolbar.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "desktop/exports/rule_export.hpp"
#include "desktop/exports/stix_export.hpp"
#include "desktop/ingest_enrich/cli_jobs.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/panels/settings_menu.hpp"
#include "desktop/state/list_refresh.hpp"
#include "desktop/stats/stats_job.hpp"
#include "desktop/weekly/weekly_window.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

constexpr const char* kSettingsMenu = "settings_menu";

void vertical_separator() {
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y), ImVec2(at.x, at.y + height),
                                      ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(1.0f, height));
  ImGui::SameLine();
}

void view_switch(ConsoleApp& app) {
  for (const bool iocs : {false, true}) {
    const char* label = iocs ? "IOCs" : "Items";
    ImGui::SameLine();
    if (selectable_label(label, app.ioc_view == iocs, true)) {
      app.ioc_view = iocs;
    }
    remember_item(iocs ? "view:iocs" : "view:items");
  }
}

// A toolbar button on the row; true when it was clicked in this frame.
bool toolbar_button(const FrameContext& frame, const char* label, const char* key) {
  ImGui::SameLine();
  const bool clicked = ImGui::Button(drawable_label(frame, label).c_str());
  remember_item(key);
  return clicked;
}

void draw_buttons(ConsoleApp& app, FrameContext& frame) {
  if (toolbar_button(frame, kRefreshLabel, "refresh")) refresh_view(app, frame.utc_now);
  if (toolbar_button(frame, kIngestLabel, "ingest")) start_ingest_job(app, frame);
  if (toolbar_button(frame, kEnrichLabel, "enrich")) start_enrich_job(app, frame);
  if (toolbar_button(frame, kStixLabel, "stix")) export_stix(app);
  if (toolbar_button(frame, kYaraLabel, "yara")) export_rules(app, RuleKind::Yara, frame.utc_now);
  if (toolbar_button(frame, kSnortLabel, "snort")) {
    export_rules(app, RuleKind::Snort, frame.utc_now);
  }
  if (toolbar_button(frame, kStatsLabel, "stats")) show_stats(app, frame);
  if (toolbar_button(frame, kWeeklyLabel, "weekly")) show_weekly_report(app, frame);
}

// The "⚙" menu button and the "?" About button, right-aligned in the row.
void draw_menu_row(ConsoleApp& app, FrameContext& frame) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string gear = drawable_label(frame, "\u2699");
  const float width = ImGui::CalcTextSize(gear.c_str()).x + ImGui::CalcTextSize("?").x +
                      style.FramePadding.x * 4.0f + style.ItemSpacing.x;
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  if (ImGui::Button(gear.c_str())) ImGui::OpenPopup(kSettingsMenu);
  remember_item("settings");
  if (ImGui::BeginPopup(kSettingsMenu)) {
    draw_settings_menu(app, frame);
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button("?")) app.about.open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("About");
  remember_item("about");
}

}  // namespace

void refresh_view(ConsoleApp& app, UtcTime now) {
  app.items.search_query.clear();
  app.items.search_hits.clear();
  app.items.search_active = false;
  if (app.ioc_view) {
    refresh_ioc_list(app);
  } else {
    refresh_items(app, now);
  }
}

void show_stats(ConsoleApp& app, FrameContext& frame) {
  app.stats.open = true;
  app.stats.text.clear();
  app.stats.error.reset();
  start_stats_worker(app, frame);
}

void show_weekly_report(ConsoleApp& app, FrameContext& frame) {
  app.weekly.open = true;
  app.weekly.markdown.clear();
  app.weekly.error.reset();
  start_weekly_worker(app, frame);
}

void draw_toolbar_row(ConsoleApp& app, FrameContext& frame) {
  ImGui::AlignTextToFramePadding();
  text_in(frame, TextRole::Heading, settings::kHeader);
  vertical_separator();
  view_switch(app);
  vertical_separator();
  draw_buttons(app, frame);
  draw_menu_row(app, frame);
}

}  // namespace zelvo::desktop
