#include "desktop/panels/toolbar.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "desktop/exports/rule_export.hpp"
#include "desktop/exports/stix_export.hpp"
#include "desktop/ingest_enrich/cli_jobs.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/look/theme_style.hpp"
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
}

// Keeps the next item, `width` points wide, on the row of the last one when
// it fits there whole; otherwise it starts the next row, so that no label is
// cut at the window's edge.
void same_row_if_it_fits(float width) {
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right) {
    ImGui::SameLine();
  }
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

// A toolbar button on the row; true when it was clicked in this frame. With
// `off_because` it is drawn disabled and tells why under the pointer.
bool toolbar_button(const FrameContext& frame, const char* label, const char* key,
                    const std::optional<std::string>& off_because = std::nullopt) {
  const std::string text = drawable_label(frame, label);
  same_row_if_it_fits(ImGui::CalcTextSize(text.c_str(), nullptr, true).x +
                      ImGui::GetStyle().FramePadding.x * 2.0f);
  ImGui::BeginDisabled(off_because.has_value());
  const bool clicked = readable_button(text.c_str());
  ImGui::EndDisabled();
  remember_item(key);
  if (off_because && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", off_because->c_str());
  }
  return clicked && !off_because;
}

void draw_buttons(ConsoleApp& app, FrameContext& frame) {
  // The jobs and exports that write to the database, or start the
  // command-line program on it, are off while it cannot be written.
  std::optional<std::string> writes_off;
  if (app.read_only) writes_off = "Off: the database is read-only (" + *app.read_only + ")";
  if (toolbar_button(frame, kRefreshLabel, "refresh")) refresh_view(app, frame.utc_now);
  if (toolbar_button(frame, kIngestLabel, "ingest", writes_off)) start_ingest_job(app, frame);
  if (toolbar_button(frame, kEnrichLabel, "enrich", writes_off)) start_enrich_job(app, frame);
  if (toolbar_button(frame, kStixLabel, "stix", writes_off)) export_stix(app);
  if (toolbar_button(frame, kYaraLabel, "yara", writes_off)) {
    export_rules(app, RuleKind::Yara, frame.utc_now);
  }
  if (toolbar_button(frame, kSnortLabel, "snort", writes_off)) {
    export_rules(app, RuleKind::Snort, frame.utc_now);
  }
  if (toolbar_button(frame, kStatsLabel, "stats", writes_off)) show_stats(app, frame);
  if (toolbar_button(frame, kWeeklyLabel, "weekly")) show_weekly_report(app, frame);
}

// "read-only" beside the header, in the failure colour, with the reason
// under the pointer.
void read_only_mark(const ConsoleApp& app) {
  if (!app.read_only) return;
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(kFailureStatus));
  ImGui::TextUnformatted(kReadOnlyMark);
  ImGui::PopStyleColor();
  remember_item("read_only");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.read_only->c_str());
}

// The "⚙" menu button and the "?" About button, right-aligned in the row, or
// right-aligned on a row of their own when the toolbar leaves them no room.
void draw_menu_row(ConsoleApp& app, FrameContext& frame) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string gear = drawable_label(frame, "\u2699");
  const float width = ImGui::CalcTextSize(gear.c_str()).x + ImGui::CalcTextSize("?").x +
                      style.FramePadding.x * 4.0f + style.ItemSpacing.x;
  right_aligned_after_last_item(width);
  if (readable_button(gear.c_str())) ImGui::OpenPopup(kSettingsMenu);
  remember_item("settings");
  if (ImGui::BeginPopup(kSettingsMenu)) {
    draw_settings_menu(app, frame);
    // Escape closes the menu with its open submenu.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::SameLine();
  if (readable_button("?")) app.about.open = true;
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
  read_only_mark(app);
  vertical_separator();
  view_switch(app);
  vertical_separator();
  draw_buttons(app, frame);
  draw_menu_row(app, frame);
}

}  // namespace zelvo::desktop
