/*
 * Fills the central panel. Each frame it draws the count line with the row-limit choices, then
 * either the IOC view (status, filter, table) or the items view (status, search bar, table).
 * Clicks in the items table start the summary or techniques workers, and a clicked status line is
 * copied into `status_details`. Each view reads and writes its own part of ConsoleApp (`iocs` or
 * `items`), chosen by `ioc_view`.
 */
#include "desktop/panels/central_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/look/settings.hpp"
#include "desktop/panels/ioc_filter.hpp"
#include "desktop/panels/ioc_table.hpp"
#include "desktop/panels/items_table.hpp"
#include "desktop/state/list_refresh.hpp"
#include "desktop/summary/summary_job.hpp"
#include "desktop/techniques/techniques_job.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

// "Show:" and the view's row limits, smallest first, at the right end of the
// row; a click applies the limit.
void choose_row_limit(ConsoleApp& app, FrameContext& frame) {
  const auto choices = row_limit_choices(app.ioc_view);
  // The limit in force for the view on screen, used to mark the current choice.
  const std::size_t current = app.ioc_view ? app.iocs.limit : app.items.limit;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The group's total width, text plus spacing before each label, is measured first so that
  // `right_aligned_after_last_item` can place it flush with the right edge.
  float width = ImGui::CalcTextSize("Show:").x;
  std::vector<std::string> labels;
  for (const std::size_t limit : choices) {
    labels.push_back(std::to_string(limit));
    width += spacing + ImGui::CalcTextSize(labels.back().c_str()).x;
  }
  right_aligned_after_last_item(width);
  ImGui::TextUnformatted("Show:");
  for (std::size_t i = 0; i < choices.size(); ++i) {
    ImGui::SameLine();
    const char* label = labels[i].c_str();
    // A click applies the new limit at once, with the frame's UTC time for reloading the items.
    if (selectable_label(label, choices[i] == current, true)) {
      apply_row_limit(app, choices[i], frame.utc_now);
    }
    // Each choice is registered under "limit:" followed by its number.
    remember_item("limit:" + labels[i]);
  }
}

void draw_count_line(ConsoleApp& app, FrameContext& frame) {
  ImGui::AlignTextToFramePadding();
  text_in(frame, TextRole::Body, count_line(app));
  choose_row_limit(app, frame);
}

void draw_search_bar(ConsoleApp& app, FrameContext& frame) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Search:");
  ImGui::SameLine();
  // Vertical padding that makes the field `kSearchFieldHeight` tall: a 24-point field with a
  // 12-point font gets (24 - 12) / 2 = 6, and a taller font gets 0 instead of a negative value.
  const float padding_y = (settings::kSearchFieldHeight - ImGui::GetFontSize()) * 0.5f;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(padding_y, 0.0f)));
  ImGui::SetNextItemWidth(settings::kSearchFieldWidth);
  // EnterReturnsTrue makes the call true only when Enter is pressed, so Enter starts a search just
  // as the button does.
  const bool entered = ImGui::InputTextWithHint(
      "##search", "keyword / IOC", &app.items.search_query, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleVar();
  remember_item("search_field");
  ImGui::SameLine();
  const bool clicked = readable_button("Search");
  remember_item("search");
  if (clicked || entered) start_search(app, frame);
  // The spinner shows while `search_running` is not empty.
  if (!app.items.search_running.empty()) {
    ImGui::SameLine();
    spinner(frame, ImGui::GetFrameHeight());
  }
}

void draw_filter_row(ConsoleApp& app) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Filter");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(settings::kSearchFieldWidth);
  ImGui::InputText("##ioc_filter", &app.iocs.filter);
  remember_item("ioc_filter");
}

void draw_ioc_view(ConsoleApp& app, FrameContext& frame) {
  // `draw_status_line` returns true when the status line is clicked, and the status is then copied
  // for the details view.
  if (draw_status_line(frame, app.iocs.status)) app.status_details = app.iocs.status;
  draw_filter_row(app);
  ImGui::Separator();
  // The filter key is derived from the filter text every frame, so the table follows each
  // keystroke.
  draw_ioc_table(app, frame, ioc_filter_key(app.iocs.filter));
}

void draw_items_view(ConsoleApp& app, FrameContext& frame) {
  if (draw_status_line(frame, app.status)) app.status_details = app.status;
  draw_search_bar(app, frame);
  ImGui::Separator();
  const ItemsTableClicks clicks = draw_items_table(app, frame);
  // The previous summary's text and error are cleared before the worker starts, so the window does
  // not show another item's result.
  if (clicks.summary) {
    app.summary.item_id = clicks.summary;
    app.summary.open = true;
    app.summary.text.clear();
    app.summary.error.reset();
    start_summary_worker(app, frame);
  }
  if (clicks.techniques) start_techniques_worker(app, *clicks.techniques, frame);
}

}  // namespace

// For example 20 IOC rows give "Showing 20 IOCs"; a search with 7 hits gives "Showing 7 of 7
// items".
std::string count_line(const ConsoleApp& app) {
  if (app.ioc_view) return "Showing " + std::to_string(app.iocs.rows.size()) + " IOCs";
  if (app.items.search_active) {
    const auto hits = std::to_string(app.items.search_hits.size());
    return "Showing " + hits + " of " + hits + " items";
  }
  return "Showing " + std::to_string(app.items.rows.size()) + " of " +
         std::to_string(app.items.total) + " items";
}

void draw_central_contents(ConsoleApp& app, FrameContext& frame) {
  draw_count_line(app, frame);
  ImGui::Separator();
  // Only one view is drawn per frame, chosen by `ioc_view`.
  if (app.ioc_view) {
    draw_ioc_view(app, frame);
  } else {
    draw_items_view(app, frame);
  }
}

}  // namespace zelvo::desktop
