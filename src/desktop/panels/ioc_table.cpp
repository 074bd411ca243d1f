/*
 * Draws the IOC table. It first collects the indices of the rows that pass the filter, then lets a
 * list clipper draw only the visible ones. Each row is a set of cells: the indicator is a link
 * when vt_report_link gives one, and the hit count is coloured above the alarm threshold.
 */
#include "desktop/panels/ioc_table.hpp"

#include <imgui.h>

#include <exception>
#include <string>
#include <vector>

#include "desktop/look/theme_style.hpp"
#include "desktop/panels/ioc_filter.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

void cell_text(std::string_view text) {
  ImGui::TableNextColumn();
  // The end pointer is passed because a string_view need not end in a terminator.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void draw_indicator(const IocRow& row, const Opener& open) {
  ImGui::TableNextColumn();
  const auto link = vt_report_link(row.type, row.value);
  // An indicator without a report page is drawn as plain text, cut to the column width.
  if (!link) {
    text_cut_to_width(row.value, ImGui::GetContentRegionAvail().x);
    return;
  }
  if (link_text_cut(row.value, ImGui::GetContentRegionAvail().x)) {
    try {
      open_url(*link, open);
    } catch (const std::exception&) {
      // A report that cannot be shown is not worth a message.
    }
  }
}

void draw_vt_hits(const IocRow& row) {
  ImGui::TableNextColumn();
  // A missing count shows "-", so it stays distinct from a real count of 0.
  if (!row.vt_hits) {
    ImGui::TextUnformatted("-");
    return;
  }
  const std::string hits = std::to_string(*row.vt_hits);
  // The comparison is strictly greater, so a count equal to kVtHitsAlarm is drawn plain.
  if (*row.vt_hits > kVtHitsAlarm) {
    ImGui::TextColored(to_imvec4(kAlarmColour), "%s", hits.c_str());
  } else {
    ImGui::TextUnformatted(hits.c_str());
  }
}

void draw_row(const IocRow& row, int index, const Opener& open) {
  ImGui::TableNextRow();
  // The ID is the row's index in app.iocs.rows, not its position among the filtered rows. Links in
  // different rows therefore get distinct IDs even when their values are equal.
  ImGui::PushID(index);
  cell_text(std::to_string(row.item_id));
  draw_indicator(row, open);
  cell_text(row.type);
  draw_vt_hits(row);
  cell_text(row.first_seen ? std::string_view(*row.first_seen) : std::string_view("-"));
  cell_text(row.enriched_at ? std::string_view(*row.enriched_at)
                            : std::string_view("Not enriched"));
  ImGui::PopID();
}

}  // namespace

void draw_ioc_table(const ConsoleApp& app, FrameContext& frame, std::string_view filter,
                    const Opener& open) {
  // Rebuilt every frame from the current rows and filter; it maps a filtered position to a row
  // index.
  std::vector<int> shown;
  for (std::size_t i = 0; i < app.iocs.rows.size(); ++i) {
    if (ioc_matches_filter(app.iocs.rows[i], filter)) shown.push_back(static_cast<int>(i));
  }
  if (!begin_striped_grid(frame, "ioc_table",
                          {{"item_id"},
                           {"IOC", 0.0f, true},
                           {"Type"},
                           {"VT Hits"},
                           {"First Seen"},
                           {"Enriched At"}})) {
    // EndTable is reached only when the grid began, so this early return ends nothing.
    return;
  }
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(shown.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // Example: with five rows and a filter matching rows 1 and 3, shown is {1, 3}, and clipper
      // position 1 draws row 3.
      const int index = shown[static_cast<std::size_t>(i)];
      draw_row(app.iocs.rows[static_cast<std::size_t>(index)], index, open);
    }
  }
  ImGui::EndTable();
}

}  // namespace zelvo::desktop
